/*
 * Hands tests direct references to a model's members, so a test can arrange a state without
 * running the operations that normally lead to it. The struct keeps no state of its own: each
 * accessor takes the model and returns the member itself, so a change made through the reference
 * is seen at once by the model's own accessors and methods. Nothing here moves to the main queue,
 * so callers wrap their changes in a posted body, as the usage tests do with `onMain`. The
 * references last only as long as the model, which `ModelWorld` releases in its destructor.
 */
#pragma once
// The one way a test reaches the central model's private state: each published value and plain setting
// by its name, to be changed in place where a test arranges a case
// (`ZentrovaModelTestPeer::credentialsExist(model).set(true)`). Main queue only, like the state itself.
// Production code reads through the model's accessors and changes it through the model's operations.

#include "app/ZentrovaModel.hpp"

namespace zentrova::app {

// Return types are deduced as `auto&`, which needs the complete `ZentrovaModel` definition, hence
// the include. The `&` matters: plain `auto` would return a copy of a copyable member, and a
// change to that copy would never reach the model. Renaming a member in the model breaks the build
// here rather than in each test that uses it.
struct ZentrovaModelTestPeer {
    static ObservationRegistrar& observation(ZentrovaModel& model) { return model.observation_; }

    // published values
    static auto& onboardingCompleted(ZentrovaModel& model) { return model.onboardingCompleted_; }
    static auto& onboarding(ZentrovaModel& model) { return model.onboarding_; }
    static auto& screen(ZentrovaModel& model) { return model.screen_; }
    static auto& credentialsExist(ZentrovaModel& model) { return model.credentialsExist_; }
    static auto& accountFingerprint(ZentrovaModel& model) { return model.accountFingerprint_; }
    static auto& errorMessage(ZentrovaModel& model) { return model.errorMessage_; }
    static auto& statusMessage(ZentrovaModel& model) { return model.statusMessage_; }
    static auto& daemonState(ZentrovaModel& model) { return model.daemonState_; }
    static auto& daemonDownSince(ZentrovaModel& model) { return model.daemonDownSince_; }
    static auto& activeSessionCount(ZentrovaModel& model) { return model.activeSessionCount_; }
    static auto& machineID(ZentrovaModel& model) { return model.machineID_; }
    static auto& dependencies(ZentrovaModel& model) { return model.dependencies_; }
    static auto& preventSleep(ZentrovaModel& model) { return model.preventSleep_; }
    static auto& isKeepingAwake(ZentrovaModel& model) { return model.isKeepingAwake_; }
    // The value is a list of text lines; tests search it for a substring rather than compare whole
    // lines, because other work of the model may add lines as well.
    static auto& recentActivity(ZentrovaModel& model) { return model.recentActivity_; }
    static auto& isWorking(ZentrovaModel& model) { return model.isWorking_; }
    static auto& installingComponent(ZentrovaModel& model) { return model.installingComponent_; }
    static auto& boundSince(ZentrovaModel& model) { return model.boundSince_; }
    static auto& popoverOpenGeneration(ZentrovaModel& model) { return model.popoverOpenGeneration_; }
    static auto& serverLatencyMs(ZentrovaModel& model) { return model.serverLatencyMs_; }
    static auto& homeMigrationOutcome(ZentrovaModel& model) { return model.homeMigrationOutcome_; }
    static auto& accountEmailMasked(ZentrovaModel& model) { return model.accountEmailMasked_; }
    static auto& daemon(ZentrovaModel& model) { return model.daemon_; }
    static auto& signOutGeneration(ZentrovaModel& model) { return model.signOutGeneration_; }
    static auto& daemonOwned(ZentrovaModel& model) { return model.daemonOwned_; }
    static auto& daemonUserStopped(ZentrovaModel& model) { return model.daemonUserStopped_; }
    static auto& daemonStartBlock(ZentrovaModel& model) { return model.daemonStartBlock_; }
    static auto& daemonLastExit(ZentrovaModel& model) { return model.daemonLastExit_; }
    static auto& settingsHealth(ZentrovaModel& model) { return model.settingsHealth_; }
    static auto& useOfficialPelto(ZentrovaModel& model) { return model.useOfficialPelto_; }
    static auto& peltoRuntimeProblem(ZentrovaModel& model) { return model.peltoRuntimeProblem_; }
    static auto& setupDeferred(ZentrovaModel& model) { return model.setupDeferred_; }
    static auto& panelPage(ZentrovaModel& model) { return model.panelPage_; }
    static auto& settingsOpenedFor(ZentrovaModel& model) { return model.settingsOpenedFor_; }
    static auto& liveAgentIDs(ZentrovaModel& model) { return model.liveAgentIDs_; }
    // Setting the value here bypasses `setUsageReportingEnabled`, the operation that the usage
    // tests expect to write the default and the settings row. Use it to arrange what is shown, and
    // the operation to test the switch itself.
    static auto& usageReportingEnabled(ZentrovaModel& model) { return model.usageReportingEnabled_; }
    static auto& showUsageProjectNames(ZentrovaModel& model) { return model.showUsageProjectNames_; }
    static auto& menuBarTextMode(ZentrovaModel& model) { return model.menuBarTextMode_; }
    static auto& usageCollector(ZentrovaModel& model) { return model.usageCollector_; }
    static auto& terminalMirror(ZentrovaModel& model) { return model.terminalMirror_; }
    static auto& terminalInject(ZentrovaModel& model) { return model.terminalInject_; }
    static auto& phoneInbox(ZentrovaModel& model) { return model.phoneInbox_; }
    static auto& phoneSender(ZentrovaModel& model) { return model.phoneSender_; }
    static auto& mcpServer(ZentrovaModel& model) { return model.mcpServer_; }
    static auto& terminalClaudeSyncEnabled(ZentrovaModel& model) { return model.terminalClaudeSyncEnabled_; }
    static auto& terminalClaudeSyncProblem(ZentrovaModel& model) { return model.terminalClaudeSyncProblem_; }
    // `TheStatusLine` places made-up statuses here. A test of the version count or the menu bar
    // callback has to go through `noteUsageStatus` instead, since that call is what is expected to
    // raise both.
    static auto& usageStatus(ZentrovaModel& model) { return model.usageStatus_; }
    static auto& usageSnapshotVersion(ZentrovaModel& model) { return model.usageSnapshotVersion_; }
    static auto& permissions(ZentrovaModel& model) { return model.permissions_; }
    static auto& permissionRefreshInFlight(ZentrovaModel& model) { return model.permissionRefreshInFlight_; }
    static auto& permissionRefreshStartedAt(ZentrovaModel& model) {
        return model.permissionRefreshStartedAt_;
    }
    static auto& permissionRefreshGeneration(ZentrovaModel& model) {
        return model.permissionRefreshGeneration_;
    }
    static auto& isAuthorizingAllPermissions(ZentrovaModel& model) {
        return model.isAuthorizingAllPermissions_;
    }
    static auto& loginItem(ZentrovaModel& model) { return model.loginItem_; }
    static auto& dshNodeVersionOutput(ZentrovaModel& model) { return model.dshNodeVersionOutput_; }
    static auto& keepAwake(ZentrovaModel& model) { return model.keepAwake_; }
    static auto& dshNodeNotice(ZentrovaModel& model) { return model.dshNodeNotice_; }
    static auto& installStatusRevision(ZentrovaModel& model) { return model.installStatusRevision_; }
    static auto& connectionRecovery(ZentrovaModel& model) { return model.connectionRecovery_; }

    // plain settings
    static auto& serverURL(ZentrovaModel& model) { return model.serverURL_; }
    // Plain settings are assigned with `=`, not with `set`. `ModelWorld` does so right after
    // `make`, in the same main-queue turn, so that no later turn sees another path.
    static auto& peltoHomeURL(ZentrovaModel& model) { return model.peltoHomeURL_; }
    // `ModelWorld` reads this setting at the end of its constructor to decide whether to wait for
    // the first refresh. A change made through this reference afterwards comes too late to affect
    // that wait; it has to be arranged in the parts.
    static auto& uiPreviewEnabled(ZentrovaModel& model) { return model.uiPreviewEnabled_; }
    static auto& autostartDaemon(ZentrovaModel& model) { return model.autostartDaemon_; }
    static auto& automaticallyRegisterLoginItem(ZentrovaModel& model) {
        return model.automaticallyRegisterLoginItem_;
    }
    static auto& devicesModel(ZentrovaModel& model) { return model.devicesModel_; }
    // This is a shared pointer and may be empty: a bare `ModelWorld` has none, and the terminal
    // sync switch then does nothing.
    static auto& shellIntegration(ZentrovaModel& model) { return model.shellIntegration_; }
};

} // namespace zentrova::app
