#pragma once
// The environment verdict: one pure function from what the application knows of the computer (the
// daemon, pairing, permissions, agent tools, the login item, the developer tools) to three ordered
// lists of items with their fix actions, plus the details a copyable diagnostic text is made of. A
// permission in force (granted, or not needed on this platform) adds nothing.

#include "app/Agents/DependencySnapshot.hpp"
#include "app/Daemon/DaemonState.hpp"
#include "app/System/LoginItemManager.hpp"
#include "app/System/PermissionModel.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct EnvironmentCheckAction {
    enum class Kind {
        openSettings,
        openTerminalLogin,
        restartDaemon,
        pair,
        showAgents,
        installDeveloperTools,
        enableLoginItem,
        authorizeAccessibility,
        authorizeNotifications,
        relaunchApp,
    };
    Kind kind = Kind::pair;
    /// The settings link of `openSettings`, the command line of `openTerminalLogin`.
    std::string payload;

    static EnvironmentCheckAction openSettings(std::string url) {
        return {Kind::openSettings, std::move(url)};
    }
    static EnvironmentCheckAction openTerminalLogin(std::string command) {
        return {Kind::openTerminalLogin, std::move(command)};
    }
    static EnvironmentCheckAction of(Kind kind) { return {kind, {}}; }
    friend bool operator==(const EnvironmentCheckAction&, const EnvironmentCheckAction&) = default;
};

struct EnvironmentHealth {
    struct Button {
        std::string title;
        EnvironmentCheckAction action;
        friend bool operator==(const Button&, const Button&) = default;
    };
    struct Note {
        std::string text;
        std::optional<Button> button;
        friend bool operator==(const Note&, const Note&) = default;
    };
    struct Item {
        std::string id;
        std::string title;
        std::string detail;
        std::optional<Button> button;
        std::optional<Note> note;
        friend bool operator==(const Item&, const Item&) = default;
    };
    struct DetailInfo {
        std::vector<std::string> installedAgents;
        std::string appVersion;
        /// The system line: the distribution's name and the kernel release.
        std::string systemVersion;
        std::optional<std::string> runtimeVersion;
        std::optional<std::string> daemonProblem;
        std::vector<std::string> unverifiable;
        std::optional<std::string> loginItemUnavailable;
        std::vector<std::string> advice;
        friend bool operator==(const DetailInfo&, const DetailInfo&) = default;
    };

    std::vector<Item> needsAction;
    std::vector<Item> transient;
    std::vector<Item> optional;
    DetailInfo details;
    /// Some dependency probe still runs, so the verdict may change.
    bool probing = false;

    /// "n 项需要处理" or "一切正常".
    std::string statusText() const;
    /// "可选功能 · n 项未开启" or "可选功能".
    std::string optionalTitle() const;
    /// The text the copy button puts on the clipboard (lines joined with "\n", no final newline).
    std::string diagnosticText() const;

    friend bool operator==(const EnvironmentHealth&, const EnvironmentHealth&) = default;
};

struct EnvironmentCheckInput {
    struct RuntimeVersions {
        std::string peltoVersion;
        std::string nodeVersion;
        friend bool operator==(const RuntimeVersions&, const RuntimeVersions&) = default;
    };
    /// The operating system's line (`systemVersionString`).
    std::string systemVersion;
    PermissionState fullDiskAccess = PermissionState::unknown;
    std::optional<PermissionDiagnosis> fullDiskAccessDiagnosis;
    std::vector<PermissionSubitem> automationTargets;
    std::optional<PermissionDiagnosis> automationDiagnosis;
    LoginItemStatus loginItem = LoginItemStatus::disabled();
    DaemonState daemonState = DaemonState::stopped();
    bool credentialsExist = false;
    std::optional<RuntimeVersions> bundledRuntime;
    std::optional<std::chrono::system_clock::time_point> daemonDownSince;
    PermissionState accessibility = PermissionState::unknown;
    PermissionState notifications = PermissionState::unknown;
    DependencySnapshot dependencies;
    std::optional<std::string> dshNodeVersionOutput;
    std::string appVersion;

    /// "<PRETTY_NAME> · <kernel release>", either part left out when unknown ("Linux" when both are).
    static std::string systemVersionString(const std::string& prettyName, const std::string& kernelRelease);
    /// This build's version text ("开发构建" when it has none).
    static std::string appVersionText(const std::string& shortVersion, const std::string& buildVersion);
};

struct EnvironmentCheck {
    static constexpr const char* fullDiskAccessSettingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
    static constexpr const char* automationSettingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";
    static constexpr const char* loginItemSettingsURL =
        "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";

    /// Pure: no side effects, no I/O.
    static EnvironmentHealth health(const EnvironmentCheckInput& input,
                                    std::chrono::system_clock::time_point now);
};

} // namespace zentrova::app
