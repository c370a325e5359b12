#pragma once
// The one-click permission setup: a pure planner picks the steps a snapshot still needs, and an
// executor performs them in order through a set of replaceable actions. The live actions of this
// platform do nothing for the privacy steps (there is nothing to ask for) and register the login
// item as an autostart entry.

#include "app/System/LoginItemManager.hpp"
#include "app/System/PermissionModel.hpp"
#include "platform/runtime/Async.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct PermissionSetupStep {
    enum class Kind {
        fullDiskAccessSettings,
        accessibilityPrompt,
        appleEvents,
        automationSettings,
        notificationsPrompt,
        loginItemPrompt,
    };
    Kind kind = Kind::fullDiskAccessSettings;
    /// The application to be controlled (`appleEvents` only).
    std::string bundleID;

    static PermissionSetupStep of(Kind kind) { return {kind, {}}; }
    static PermissionSetupStep appleEvents(std::string bundleID) {
        return {Kind::appleEvents, std::move(bundleID)};
    }
    friend bool operator==(const PermissionSetupStep&, const PermissionSetupStep&) = default;
};

struct PermissionSetupActions {
    std::function<void()> requestAccessibility;
    /// None: the target application does not run.
    std::function<std::optional<std::int32_t>(const std::string& bundleID)> requestAppleEvents;
    std::function<void()> openAutomationSettings;
    std::function<void()> openFullDiskAccess;
    std::function<platform::Async<void>()> requestNotifications;
    std::function<platform::Async<LoginItemStatus>()> registerLoginItem;

    /// The production actions: the privacy steps open nothing (the opener layer answers unavailable),
    /// notifications need no consent, and the login item is registered through `loginItemManager`.
    static PermissionSetupActions live(std::shared_ptr<LoginItemManaging> loginItemManager);
};

struct PermissionSetupPlanner {
    /// Full disk access, accessibility, automation (each requestable target, then one settings step
    /// for the rest), notifications, the login item: each while pending (neither granted nor not needed).
    static std::vector<PermissionSetupStep> steps(const PermissionSnapshot& snapshot);
};

struct PermissionSetupExecutor {
    PermissionSetupActions actions;
    /// Performs `steps` strictly in order, each attempted whatever the others did.
    platform::Async<void> run(std::vector<PermissionSetupStep> steps) const;
};

} // namespace zentrova::app
