#pragma once
// The settings links of the privacy permissions and the requests that would open their panes or ask
// another application for consent. This platform has no privacy settings panes and no inter-
// application consent, so the opener layer answers unavailable and no request prompts; the links
// stay as values so that the setup plan and its recording tests read as they would anywhere.

#include "platform/runtime/Async.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app {

struct FileAccessAuthorization {
    static constexpr const char* fullDiskSettingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
    static constexpr const char* automationSettingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";
    static constexpr const char* accessibilitySettingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
    static constexpr const char* notificationSettingsURL =
        "x-apple.systempreferences:com.apple.preference.notifications";

    /// Opens a settings pane; false: the platform has none to open (always, here).
    static bool openSettingsPane(const std::string& url);
    /// Opens the full disk access pane and reveals `appPath` when it is an application bundle; here
    /// neither exists, so nothing happens.
    static void openFullDiskAccess(const std::string& appPath);
    /// Asks for permission to control the running application `bundleID`; none: no such application
    /// runs (always, here: nothing is controlled that way).
    static std::optional<std::int32_t> requestAutomation(const std::string& bundleID);
    /// The same for the terminal, with the automation pane as the fallback.
    static platform::Async<void> requestTerminalAutomation();
};

} // namespace zentrova::app
