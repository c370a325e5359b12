/*
 * Turns a snapshot of permission states into an ordered list of setup steps and carries them out
 * one by one. The planner only reads the snapshot and has no side effects; the executor walks its
 * list and calls one replaceable action for each step. The live actions open settings panes,
 * request automation, or register the login item through a shared manager. The two asynchronous
 * actions are awaited before the next step begins.
 */
#include "app/System/PermissionSetup.hpp"

#include "app/System/FileAccessAuthorization.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

namespace {

bool pending(PermissionState state) {
    return !isInForce(state);
}

// A coroutine of its own, so that the manager lives in its frame rather than in a lambda's captures.
platform::Async<LoginItemStatus> registerThrough(std::shared_ptr<LoginItemManaging> manager) {
    auto setting = manager->setEnabled(true);
    co_return co_await std::move(setting);
}

// Completes without waiting, which lets the executor await the notification step like one that
// really asks.
platform::Async<void> nothingToAsk() {
    co_return;
}

} // namespace

PermissionSetupActions PermissionSetupActions::live(std::shared_ptr<LoginItemManaging> loginItemManager) {
    PermissionSetupActions actions;
    actions.requestAccessibility = [] {
        FileAccessAuthorization::openSettingsPane(FileAccessAuthorization::accessibilitySettingsURL);
    };
    actions.requestAppleEvents = [](const std::string& bundleID) {
        // Both no result and the value -1743 also open the automation settings pane; any other
        // result is only handed back.
        const auto result = FileAccessAuthorization::requestAutomation(bundleID);
        if (!result || *result == -1743)
            FileAccessAuthorization::openSettingsPane(FileAccessAuthorization::automationSettingsURL);
        return result;
    };
    actions.openAutomationSettings = [] {
        FileAccessAuthorization::openSettingsPane(FileAccessAuthorization::automationSettingsURL);
    };
    actions.openFullDiskAccess = [] { FileAccessAuthorization::openFullDiskAccess({}); };
    actions.requestNotifications = [] { return nothingToAsk(); };
    actions.registerLoginItem = [manager = std::move(loginItemManager)] { return registerThrough(manager); };
    return actions;
}

std::vector<PermissionSetupStep> PermissionSetupPlanner::steps(const PermissionSnapshot& snapshot) {
    using Kind = PermissionSetupStep::Kind;
    std::vector<PermissionSetupStep> steps;
    // An item absent from the snapshot gives a null pointer and therefore no step, just like one
    // that is in force.
    if (const auto* item = snapshot.item("fullDiskAccess"); item && pending(item->state))
        steps.push_back(PermissionSetupStep::of(Kind::fullDiskAccessSettings));
    if (const auto* item = snapshot.item("accessibility"); item && pending(item->state))
        steps.push_back(PermissionSetupStep::of(Kind::accessibilityPrompt));
    if (const auto* item = snapshot.item("automation"); item && pending(item->state)) {
        // Pending targets that can be asked get a step each, and the others share one settings
        // step. With three pending targets, two of them requestable with a bundle identifier, the
        // result is two appleEvents steps and then one automationSettings. A pending item without
        // pending subitems adds nothing.
        bool needsSettings = false;
        for (const auto& sub : item->subitems) {
            if (!pending(sub.state))
                continue;
            if (sub.requestable && sub.bundleIdentifier)
                steps.push_back(PermissionSetupStep::appleEvents(*sub.bundleIdentifier));
            else
                needsSettings = true;
        }
        if (needsSettings)
            steps.push_back(PermissionSetupStep::of(Kind::automationSettings));
    }
    if (const auto* item = snapshot.item("notifications"); item && pending(item->state))
        steps.push_back(PermissionSetupStep::of(Kind::notificationsPrompt));
    if (const auto* item = snapshot.item("loginItem"); item && pending(item->state))
        steps.push_back(PermissionSetupStep::of(Kind::loginItemPrompt));
    return steps;
}

platform::Async<void> PermissionSetupExecutor::run(std::vector<PermissionSetupStep> steps) const {
    // This copy lives in the coroutine frame, so steps after a suspension don't need the executor
    // object to exist still. An action reached by a step must be set, since calling an empty
    // std::function throws.
    const PermissionSetupActions a = actions;
    for (const auto& step : steps) {
        switch (step.kind) {
        case PermissionSetupStep::Kind::accessibilityPrompt:
            a.requestAccessibility();
            break;
        case PermissionSetupStep::Kind::automationSettings:
            a.openAutomationSettings();
            break;
        case PermissionSetupStep::Kind::notificationsPrompt: {
            auto request = a.requestNotifications();
            co_await std::move(request);
            break;
        }
        case PermissionSetupStep::Kind::loginItemPrompt: {
            // The status that comes back is dropped, and the loop goes on whatever it says.
            auto registration = a.registerLoginItem();
            (void)co_await std::move(registration);
            break;
        }
        case PermissionSetupStep::Kind::fullDiskAccessSettings:
            a.openFullDiskAccess();
            break;
        case PermissionSetupStep::Kind::appleEvents:
            (void)a.requestAppleEvents(step.bundleID);
            break;
        }
    }
}

} // namespace zentrova::app
