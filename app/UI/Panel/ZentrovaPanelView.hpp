#pragma once
// The panel of the application: the content of the tray's popup panel and of the fallback window.
// One column, 360 points wide: the first-run screens (setup mode) or, once this computer is signed in
// and set up, the dashboard pages (dashboard mode), then the banners that concern the whole
// application and, on the first-run screens, the footer. The shell decides what shows, animates the
// changes, asks for confirmation of the grave actions through one alert and runs them, takes files
// dropped onto it for the phone, and refreshes the system state when it is shown or the application
// becomes active.

#include "app/UI/Kit/PanelConfirm.hpp"
#include "app/UI/Panel/ZentrovaPanelViewModel.hpp"
#include "app/UI/Panel/ZentrovaPanelViewPages.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/ui/DroppedItem.hpp"
#include "platform/ui/Node.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::platform {
class NotificationCenter;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::app {

struct ZentrovaPanelView {
    static constexpr const char* identifier = "zentrova.panel";
    static constexpr const char* environmentBannerIdentifier = "zentrova.panel.envcheck-banner";
    static constexpr const char* errorBannerIdentifier = "zentrova.panel.error-banner";
    static constexpr const char* errorCloseIdentifier = "zentrova.panel.error-banner.close";
    static constexpr const char* headerIdentifier = "zentrova.panel.header";
    static constexpr const char* progressIdentifier = "zentrova.panel.header.working";
    static constexpr const char* dropOverlayIdentifier = "zentrova.panel.drop-overlay";
    static constexpr const char* contentIdentifier = "zentrova.panel.content";
    /// Asks the application to open the usage window when the panel's host gave no way to it.
    static constexpr const char* openUsagePanelNotification = "dev.zentrova.mac.openUsagePanel";
    static constexpr std::chrono::seconds permissionPollInterval{3};
    static constexpr double width = 360;
    static constexpr double maximumPageHeight = 600;
    static constexpr double maximumPermissionsHeight = 620;

    std::shared_ptr<PanelShellModel> model;
    std::shared_ptr<const PanelPageViews> pages;
    ui::Action onOpenOnboarding{};
    ui::Action onOpenSessions{};
    ui::Action onOpenUsagePanel{};
    /// The footer's quit: asks the application to end.
    ui::Action onQuit{};
    /// Where the open-usage-panel request goes without `onOpenUsagePanel`; the default centre when none.
    platform::NotificationCenter* notifications = nullptr;
    /// What the Full Disk Access re-check waits on (the model's sleeper); without one the panel does
    /// not re-check.
    platform::Sleeper* sleeper = nullptr;
    /// The main queue's executor (the model's); the sign-out of the account runs there in a turn of
    /// its own. Required for that confirmation.
    std::optional<platform::Executor> mainExecutor;

    /// The confirmation being asked; the alert shows while it is set.
    ui::State<std::optional<PanelConfirm>> pendingConfirm{std::nullopt};
    /// A drag of files hovers over the panel.
    ui::State<bool> dropTargeted{false};

    /// Signed in and set up.
    bool isDashboardMode() const;
    /// Runs the operation `confirm` stands for; only the alert's confirm button calls it.
    void perform(PanelConfirm confirm) const;
    /// A drop onto the panel: handed to the phone sender in dashboard mode, refused otherwise.
    bool takeDrop(std::vector<ui::DroppedItem> items) const;
    /// What the panel does when it is shown and when the application becomes active.
    void refreshForShowing() const;
    /// One turn of the Full Disk Access re-check.
    void pollPermissions(bool applicationActive) const;
    /// The confirmation alert for `confirm`.
    ui::Alert confirmationAlert(PanelConfirm confirm) const;

    ui::Node body(const ui::Environment& env) const;

private:
    static platform::Async<void> pollPermissionsLoop(ZentrovaPanelView view, platform::Sleeper& sleeper);
    ui::Node mainContent(const ui::Environment& env) const;
    ui::Node screenContent(const ui::Environment& env) const;
    ui::Node pageContent(const ui::Environment& env) const;
    ui::Node header(const ui::Environment& env) const;
    ui::Node environmentBanner(std::size_t count) const;
    ui::Node errorBanner(const std::string& message, const ui::Environment& env) const;
    ui::Node dropOverlay(const ui::Environment& env) const;
    PanelConfirmRequest confirmRequest() const;
};

} // namespace zentrova::app
