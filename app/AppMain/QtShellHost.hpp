#pragma once
// The shell's surfaces on the desktop: the Qt host's tray icon, popup panel and windows, timers on
// the main queue, and the end of the event loop. The desktop application must exist.

#include "app/AppMain/ShellHost.hpp"
#include "platform/ui/FileSavePanel.hpp"

#include <memory>

namespace zentrova::platform {
class MainQueue;
} // namespace zentrova::platform

namespace zentrova::ui::qt {
class TrayIcon;
} // namespace zentrova::ui::qt

namespace zentrova::app {

class QtShellHost final : public ShellHost {
public:
    /// `mainQueue` runs the timers and outlives the host.
    explicit QtShellHost(platform::MainQueue& mainQueue)
        : mainQueue_(mainQueue) {}

    std::unique_ptr<ShellTray> makeTray() override;
    std::unique_ptr<ShellPanel> makePanel(ViewBody body) override;
    std::unique_ptr<ShellWindow> makeWindow(WindowSpec spec, ViewBody body) override;
    ui::Environment environment() const override;
    std::vector<ui::Rect> screens() const override;
    void activate() override;
    void after(std::chrono::milliseconds delay, std::function<void()> work) override;
    void terminate(int code) override;
    ui::FileSavePanel* fileSavePanel() override;

private:
    platform::MainQueue& mainQueue_;
    std::unique_ptr<ui::FileSavePanel> savePanel_;
    /// The tray icon made last while it lives, for the panels: a secondary press on it that closed
    /// the panel opens its menu.
    std::shared_ptr<ui::qt::TrayIcon*> tray_ = std::make_shared<ui::qt::TrayIcon*>(nullptr);
};

} // namespace zentrova::app
