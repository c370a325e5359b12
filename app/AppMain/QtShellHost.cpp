#include "app/AppMain/QtShellHost.hpp"

#include "platform/runtime/Async.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/DesktopWindow.hpp"
#include "platform/ui/qt/PopupPanel.hpp"
#include "platform/ui/qt/QtFileSavePanel.hpp"
#include "platform/ui/qt/TrayIcon.hpp"

#include <boost/asio/steady_timer.hpp>

namespace zentrova::app {

namespace {

class QtTray final : public ShellTray {
public:
    explicit QtTray(std::shared_ptr<ui::qt::TrayIcon*> current)
        : current_(std::move(current)) {
        *current_ = &icon_;
    }
    ~QtTray() override {
        if (*current_ == &icon_)
            *current_ = nullptr;
    }
    QtTray(const QtTray&) = delete;
    QtTray& operator=(const QtTray&) = delete;

    void setImage(const ui::Drawing& drawing, ui::ColorScheme scheme) override {
        icon_.setImage(drawing, scheme);
    }
    void setPicture(const ui::RasterImage& image, double scale) override { icon_.setImage(image, scale); }
    void setToolTip(const std::string& toolTip) override { icon_.setToolTip(toolTip); }
    void setOnActivate(std::function<void()> onActivate) override {
        icon_.setOnActivate(std::move(onActivate));
    }
    void setMenuProvider(std::function<std::vector<ui::MenuItem>()> provider) override {
        icon_.setMenuProvider(std::move(provider));
    }
    void show() override { icon_.show(); }
    bool isReachable() const override { return icon_.isReachable(); }
    std::optional<ui::Rect> geometry() const override { return icon_.geometry(); }

private:
    std::shared_ptr<ui::qt::TrayIcon*> current_;
    ui::qt::TrayIcon icon_;
};

class QtPanel final : public ShellPanel {
public:
    QtPanel(ViewBody body, std::shared_ptr<ui::qt::TrayIcon*> tray)
        : panel_(std::move(body)) {
        panel_.setOnSecondaryPressOutside([tray = std::move(tray)](ui::Point at) {
            if (*tray != nullptr)
                (*tray)->showMenuIfOver(at);
        });
    }
    void setBehavior(PanelBehavior behavior) override {
        panel_.setBehavior(behavior == PanelBehavior::transient
                               ? ui::qt::PopupPanel::Behavior::transient
                               : ui::qt::PopupPanel::Behavior::applicationDefined);
    }
    PanelBehavior behavior() const override {
        return panel_.behavior() == ui::qt::PopupPanel::Behavior::transient
                   ? PanelBehavior::transient
                   : PanelBehavior::applicationDefined;
    }
    void setAnimates(bool animates) override { panel_.setAnimates(animates); }
    void show(std::optional<ui::Rect> anchor) override {
        panel_.view().update();
        panel_.show(anchor);
    }
    void close() override { panel_.close(); }
    bool isShown() const override { return panel_.isShown(); }
    void setOnClose(std::function<void()> onClose) override { panel_.setOnClose(std::move(onClose)); }
    void setNeedsUpdate() override { panel_.view().setNeedsUpdate(); }

private:
    ui::qt::PopupPanel panel_;
};

class QtWindow final : public ShellWindow {
public:
    QtWindow(WindowSpec spec, ViewBody body)
        : window_(spec.title, std::move(body), ui::qt::DesktopWindow::Style{true, true, spec.resizable},
                  spec.contentSize, spec.minimumSize) {}
    void front() override { window_.front(); }
    void close() override { window_.close(); }
    void setOnClose(std::function<void()> onClose) override { window_.setOnClose(std::move(onClose)); }
    void rebuild() override { window_.view().update(); }
    void setNeedsUpdate() override { window_.view().setNeedsUpdate(); }
    void setTitle(const std::string& title) override { window_.setTitle(title); }

private:
    ui::qt::DesktopWindow window_;
};

} // namespace

std::unique_ptr<ShellTray> QtShellHost::makeTray() {
    return std::make_unique<QtTray>(tray_);
}

std::unique_ptr<ShellPanel> QtShellHost::makePanel(ViewBody body) {
    return std::make_unique<QtPanel>(std::move(body), tray_);
}

std::unique_ptr<ShellWindow> QtShellHost::makeWindow(WindowSpec spec, ViewBody body) {
    return std::make_unique<QtWindow>(std::move(spec), std::move(body));
}

ui::Environment QtShellHost::environment() const {
    return ui::qt::DesktopApplication::systemEnvironment();
}

std::vector<ui::Rect> QtShellHost::screens() const {
    return ui::qt::DesktopApplication::screenFrames();
}

void QtShellHost::activate() {
    // Windows raise themselves when brought to the front; the desktop has no application activation.
}

void QtShellHost::after(std::chrono::milliseconds delay, std::function<void()> work) {
    auto timer = std::make_shared<boost::asio::steady_timer>(mainQueue_.executor(), delay);
    timer->async_wait([timer, work = std::move(work)](const boost::system::error_code& error) {
        if (!error && work)
            work();
    });
}

void QtShellHost::terminate(int code) {
    ui::qt::DesktopApplication::quit(code);
}

ui::FileSavePanel* QtShellHost::fileSavePanel() {
    if (!savePanel_)
        savePanel_ = std::make_unique<ui::qt::QtFileSavePanel>();
    return savePanel_.get();
}

} // namespace zentrova::app
