#pragma once
// A desktop for the application delegate that records what it is asked to show and lets a test act
// as the user: right and left clicks on the tray icon, choices in its menu, clicks on the panel's
// and windows' content by accessibility identifier (through the toolkit-free inspector), closing a
// window. The tray can be hidden (no tray host answers). Timers run in virtual time: `advance`
// runs what falls due, in order. Header only: it implements the application's host interfaces and
// is used by the binaries that link the application.

#include "app/AppMain/ShellHost.hpp"
#include "platform/ui/ViewInspector.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zentrova::testing {

class RecordingShellHost final : public app::ShellHost {
public:
    struct Tray {
        std::optional<ui::Drawing> image;
        ui::ColorScheme scheme = ui::ColorScheme::light;
        std::string toolTip;
        std::function<void()> onActivate;
        std::function<std::vector<ui::MenuItem>()> menu;
        bool shown = false;
    };
    struct Panel {
        app::ViewBody body;
        app::PanelBehavior behavior = app::PanelBehavior::transient;
        bool animates = true;
        bool shown = false;
        int showings = 0;
        std::optional<ui::Rect> anchor;
        std::function<void()> onClose;
    };
    struct Window {
        app::WindowSpec spec;
        app::ViewBody body;
        bool shown = false;
        bool closed = false;
        int fronts = 0;
        int rebuilds = 0;
        std::function<void()> onClose;
    };

    // ---- What the user does ------------------------------------------------------------------
    /// Hides the icon from the desktop (or shows it again): the tray answers unreachable.
    void setTrayReachable(bool reachable) { reachable_ = reachable; }
    void setTrayGeometry(std::optional<ui::Rect> geometry) { geometry_ = geometry; }
    void setScreens(std::vector<ui::Rect> screens) { screens_ = std::move(screens); }
    void setDark(bool dark) {
        environment_.colorScheme = dark ? ui::ColorScheme::dark : ui::ColorScheme::light;
    }

    /// A right click: the menu as it opens now.
    std::vector<ui::MenuItem> rightClick() {
        menusOpened_++;
        return tray().menu ? tray().menu() : std::vector<ui::MenuItem>{};
    }
    void leftClick() {
        if (auto activate = tray().onActivate)
            activate();
    }
    /// Opens the menu and chooses the item titled `title`; false when it is missing or disabled.
    bool chooseMenuItem(const std::string& title) {
        for (const auto& item : rightClick())
            if (item.kind == ui::MenuItem::Kind::command && item.title == title) {
                if (item.disabled || !item.action)
                    return false;
                item.action();
                return true;
            }
        return false;
    }
    /// Clicks the node with `identifier` in the shown panel.
    bool clickInPanel(const std::string& identifier) { return click(panel().body, identifier); }
    bool clickInWindow(const std::string& title, const std::string& identifier) {
        return click(window(title).body, identifier);
    }
    /// The user closes the panel (clicks elsewhere).
    void dismissPanel() {
        auto& p = panel();
        if (!p.shown)
            return;
        p.shown = false;
        if (auto onClose = p.onClose)
            onClose();
    }
    void closeWindow(const std::string& title) { closeRecord(window(title)); }

    /// Runs the timers due within `duration` of virtual time, in order of their due time.
    void advance(std::chrono::milliseconds duration) {
        const auto end = now_ + duration;
        while (true) {
            auto next = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
                return a.due < b.due || (a.due == b.due && a.order < b.order);
            });
            if (next == timers_.end() || next->due > end)
                break;
            now_ = next->due;
            auto work = std::move(next->work);
            timers_.erase(next);
            if (work)
                work();
        }
        now_ = end;
    }

    // ---- What was shown ----------------------------------------------------------------------
    Tray& tray() {
        if (!tray_)
            throw std::logic_error("no tray icon was made");
        return *tray_;
    }
    bool hasTray() const { return tray_ != nullptr; }
    int traysMade() const { return traysMade_; }
    int menusOpened() const { return menusOpened_; }
    Panel& panel() {
        if (!panel_)
            throw std::logic_error("no panel was made");
        return *panel_;
    }
    /// The open window titled `title`; throws when there is none.
    Window& window(const std::string& title) {
        for (auto& w : windows_)
            if (w->spec.title == title && !w->closed)
                return *w;
        throw std::logic_error("no open window titled " + title);
    }
    bool hasWindow(const std::string& title) const {
        return std::any_of(windows_.begin(), windows_.end(),
                           [&](const auto& w) { return w->spec.title == title && !w->closed; });
    }
    /// Every window made, closed ones included, in order.
    std::vector<std::shared_ptr<Window>> windowsMade() const { return windows_; }
    int activations() const { return activations_; }
    std::optional<int> terminatedWith() const { return terminated_; }
    /// The content of `body` as the inspector reads it, in the host's appearance.
    ui::ViewInspector inspect(const app::ViewBody& body) const {
        return ui::ViewInspector(body(environment_), environment_);
    }

    // ---- ShellHost ---------------------------------------------------------------------------
    std::unique_ptr<app::ShellTray> makeTray() override {
        tray_ = std::make_shared<Tray>();
        traysMade_++;
        return std::make_unique<TrayPort>(tray_, this);
    }
    std::unique_ptr<app::ShellPanel> makePanel(app::ViewBody body) override {
        panel_ = std::make_shared<Panel>();
        panel_->body = std::move(body);
        return std::make_unique<PanelPort>(panel_, this);
    }
    std::unique_ptr<app::ShellWindow> makeWindow(app::WindowSpec spec, app::ViewBody body) override {
        auto w = std::make_shared<Window>();
        w->spec = std::move(spec);
        w->body = std::move(body);
        windows_.push_back(w);
        return std::make_unique<WindowPort>(w, this);
    }
    ui::Environment environment() const override { return environment_; }
    std::vector<ui::Rect> screens() const override { return screens_; }
    void activate() override { activations_++; }
    void after(std::chrono::milliseconds delay, std::function<void()> work) override {
        timers_.push_back({now_ + delay, nextOrder_++, std::move(work)});
    }
    void terminate(int code) override { terminated_ = code; }

private:
    struct Timer {
        std::chrono::milliseconds due;
        std::uint64_t order;
        std::function<void()> work;
    };

    static void closeRecord(Window& w) {
        if (w.closed)
            return;
        w.closed = true;
        w.shown = false;
        if (auto onClose = w.onClose)
            onClose();
    }

    bool click(const app::ViewBody& body, const std::string& identifier) {
        auto view = inspect(body);
        auto element = view.root().find(identifier);
        return element && element->tap();
    }

    class TrayPort final : public app::ShellTray {
    public:
        TrayPort(std::shared_ptr<Tray> tray, RecordingShellHost* host)
            : tray_(std::move(tray))
            , host_(host) {}
        void setImage(const ui::Drawing& drawing, ui::ColorScheme scheme) override {
            tray_->image = drawing;
            tray_->scheme = scheme;
        }
        void setToolTip(const std::string& toolTip) override { tray_->toolTip = toolTip; }
        void setOnActivate(std::function<void()> onActivate) override {
            tray_->onActivate = std::move(onActivate);
        }
        void setMenuProvider(std::function<std::vector<ui::MenuItem>()> provider) override {
            tray_->menu = std::move(provider);
        }
        void show() override { tray_->shown = true; }
        bool isReachable() const override { return tray_->shown && host_->reachable_; }
        std::optional<ui::Rect> geometry() const override { return host_->geometry_; }

    private:
        std::shared_ptr<Tray> tray_;
        RecordingShellHost* host_;
    };

    class PanelPort final : public app::ShellPanel {
    public:
        PanelPort(std::shared_ptr<Panel> panel, RecordingShellHost* host)
            : panel_(std::move(panel))
            , host_(host) {}
        void setBehavior(app::PanelBehavior behavior) override { panel_->behavior = behavior; }
        app::PanelBehavior behavior() const override { return panel_->behavior; }
        void setAnimates(bool animates) override { panel_->animates = animates; }
        void show(std::optional<ui::Rect> anchor) override {
            panel_->shown = true;
            panel_->showings++;
            panel_->anchor = anchor;
        }
        void close() override { host_->dismissPanel(); }
        bool isShown() const override { return panel_->shown; }
        void setOnClose(std::function<void()> onClose) override { panel_->onClose = std::move(onClose); }
        void setNeedsUpdate() override {}

    private:
        std::shared_ptr<Panel> panel_;
        RecordingShellHost* host_;
    };

    class WindowPort final : public app::ShellWindow {
    public:
        WindowPort(std::shared_ptr<Window> window, RecordingShellHost*)
            : window_(std::move(window)) {}
        ~WindowPort() override { window_->closed = true; }
        void front() override {
            window_->shown = true;
            window_->fronts++;
        }
        void close() override { closeRecord(*window_); }
        void setOnClose(std::function<void()> onClose) override { window_->onClose = std::move(onClose); }
        void rebuild() override { window_->rebuilds++; }
        void setNeedsUpdate() override {}

    private:
        std::shared_ptr<Window> window_;
    };

    ui::Environment environment_{};
    bool reachable_ = true;
    std::optional<ui::Rect> geometry_;
    std::vector<ui::Rect> screens_{{0, 0, 1920, 1080}};
    std::shared_ptr<Tray> tray_;
    int traysMade_ = 0;
    int menusOpened_ = 0;
    std::shared_ptr<Panel> panel_;
    std::vector<std::shared_ptr<Window>> windows_;
    int activations_ = 0;
    std::optional<int> terminated_;
    std::chrono::milliseconds now_{0};
    std::uint64_t nextOrder_ = 0;
    std::vector<Timer> timers_;
};

} // namespace zentrova::testing
