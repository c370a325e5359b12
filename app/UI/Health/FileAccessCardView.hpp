#pragma once
// The file access card: whether the application can read the user's files and, while typing from the
// phone is on, whether it may drive the terminal, with the buttons to grant either. It takes plain
// values and callbacks. A permission in force (granted, or not needed on this platform) needs
// nothing, so here it shows its one-line confirmation.

#include "app/System/PermissionModel.hpp"
#include "platform/ui/Node.hpp"

#include <optional>
#include <string>

namespace zentrova::app {

struct FileAccessCardView {
    static constexpr const char* doneIdentifier = "zentrova.fileaccess.done";
    static constexpr const char* authorizeIdentifier = "zentrova.fileaccess.authorize";
    static constexpr const char* diagnosisIdentifier = "zentrova.fileaccess.diagnosis";
    static constexpr const char* recheckIdentifier = "zentrova.fileaccess.recheck";
    static constexpr const char* relaunchIdentifier = "zentrova.fileaccess.relaunch";
    static constexpr const char* automationIdentifier = "zentrova.fileaccess.automation";

    PermissionState fullDisk = PermissionState::unknown;
    PermissionState terminalAutomation = PermissionState::optional;
    bool injectEnabled = false;
    ui::Action onAuthorizeFiles{};
    ui::Action onAuthorizeAutomation{};
    std::optional<std::string> fullDiskMessage{};
    bool offersRelaunch = false;
    ui::Action onRecheck{};
    ui::Action onRelaunch{};

    /// Something is missing: file access not in force, or typing on and the terminal's permission
    /// neither in force nor `optional` (no terminal target).
    bool needsAttention() const;

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
