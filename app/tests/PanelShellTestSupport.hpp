/*
 * Lets a test drive the panel's views and see what they ask for, with no daemon or system settings
 * behind them. The test sets the model's fields, builds a view over the model, acts on it and
 * compares the list of recorded calls. Most commands are only recorded and leave the readings as
 * they were, so a test that needs the changed state sets the field itself. The page factory is the
 * other half: a callback it stores is empty until the page that takes it has been built.
 */
#pragma once
// A panel model that keeps every reading in a field a test sets and records every call in order, and
// a page factory that shows each page as a labelled text and keeps the callbacks the shell gave it.

#include "app/UI/Panel/ZentrovaPanelViewModel.hpp"
#include "app/UI/Panel/ZentrovaPanelViewPages.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/ui/Views.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app::paneltest {

// Getters read the fields at the moment of the call, so a test may change them between two builds
// of a view. Commands are recorded as text with their arguments, for example
// "signOutThisMac(true)". Clear calls after the view is up if only the calls of a later click
// matter.
class RecordingPanelModel final : public PanelShellModel {
public:
    bool credentials = true;
    bool setupNeeded = false;
    PanelScreen shownScreen = PanelScreen::status;
    PanelPage page{};
    std::string message;
    std::string title = "已连接";
    DaemonState state = DaemonState::running(4242);
    std::optional<std::string> problem;
    bool working = false;
    SettingsFileHealth health = SettingsFileHealth::ok();
    std::size_t needsAction = 0;
    std::optional<std::string> error;
    std::shared_ptr<PhoneFileSendController> sender;
    bool fullDiskAccess = true;
    LoginItemStatus login = LoginItemStatus::disabled();
    bool onboarded = false;
    bool preview = false;
    // Stored negated: offersOnboarding() returns the opposite, so onboarding is offered by
    // default.
    bool onboardingNotOffered = false;
    bool isolated = false;
    bool reporting = true;
    bool projectNames = true;
    // Unset by default, so views see no mirror state until a test supplies one.
    std::optional<PanelMirrorState> mirror;
    // Each model has its own store in memory, so nothing written to the defaults carries over to
    // another test.
    platform::InMemoryDefaultsStore store;
    std::vector<std::string> calls;

    bool credentialsExist() const override { return credentials; }
    bool needsSetup() const override { return setupNeeded; }
    PanelScreen screen() const override { return shownScreen; }
    // Takes effect and is recorded. The text holds the number of the enumerator, so reordering
    // PanelScreen changes what tests must expect.
    void selectScreen(PanelScreen s) override {
        shownScreen = s;
        calls.push_back("selectScreen(" + std::to_string(static_cast<int>(s)) + ")");
    }
    PanelPage panelPage() const override { return page; }
    // Takes effect but is not recorded; a test checks the page field, not calls.
    void setPanelPage(PanelPage p) override { page = std::move(p); }
    std::string statusMessage() const override { return message; }
    std::string statusTitle() const override { return title; }
    DaemonState daemonState() const override { return state; }
    std::optional<std::string> daemonProblem() const override { return problem; }
    bool isWorking() const override { return working; }
    SettingsFileHealth settingsHealth() const override { return health; }
    std::size_t environmentNeedsActionCount() const override { return needsAction; }
    std::optional<std::string> errorMessage() const override { return error; }
    // Unlike the commands that are only recorded, this one also empties the field, so the next
    // errorMessage() returns nothing.
    void clearError() override {
        error.reset();
        calls.push_back("clearError");
    }
    // Removes nothing from the text. The prefix lets a test tell whether a shown message went
    // through this method.
    std::string redactingAddresses(const std::string& text) const override { return "[redacted] " + text; }
    void revealInFileManager(const std::filesystem::path& file) override {
        calls.push_back("reveal(" + file.string() + ")");
    }
    // Null unless a test sets a sender.
    std::shared_ptr<PhoneFileSendController> phoneSender() const override { return sender; }
    void refreshSystemState() override { calls.push_back("refreshSystemState"); }
    void refreshPermissions(bool force) override {
        calls.push_back(std::string("refreshPermissions(") + (force ? "true" : "false") + ")");
    }
    void measureServerLatency() override { calls.push_back("measureServerLatency"); }
    bool fullDiskAccessGranted() const override { return fullDiskAccess; }
    void signOutThisMac(bool revoke) override {
        calls.push_back(std::string("signOutThisMac(") + (revoke ? "true" : "false") + ")");
    }
    void restartDaemon() override { calls.push_back("restartDaemon"); }
    void stopDaemon() override { calls.push_back("stopDaemon"); }
    void purgeTerminalMirrors() override { calls.push_back("purgeTerminalMirrors"); }
    void repairDamagedSettings() override { calls.push_back("repairDamagedSettings"); }
    LoginItemStatus loginItem() const override { return login; }
    void toggleLoginItem() override { calls.push_back("toggleLoginItem"); }
    void openLoginItemSettings() override { calls.push_back("openLoginItemSettings"); }
    bool onboardingCompleted() const override { return onboarded; }
    bool uiPreviewEnabled() const override { return preview; }
    bool offersOnboarding() const override { return !onboardingNotOffered; }
    bool hasIsolatedHome() const override { return isolated; }
    bool usageReportingEnabled() const override { return reporting; }
    // The reporting field stays as it is. With its default of true, a menu item that switches
    // reporting off records "setUsageReportingEnabled(false)", and usageReportingEnabled() still
    // returns true afterwards.
    void setUsageReportingEnabled(bool on) override {
        calls.push_back(std::string("setUsageReportingEnabled(") + (on ? "true" : "false") + ")");
    }
    bool showUsageProjectNames() const override { return projectNames; }
    void setShowUsageProjectNames(bool on) override {
        calls.push_back(std::string("setShowUsageProjectNames(") + (on ? "true" : "false") + ")");
    }
    std::optional<PanelMirrorState> terminalMirror() const override { return mirror; }
    // The text holds path and flag, as in "setMirrorExcluded(/w/b, true)"; the mirror field is not
    // updated.
    void setMirrorExcluded(const std::string& path, bool excluded) override {
        calls.push_back("setMirrorExcluded(" + path + ", " + (excluded ? "true" : "false") + ")");
    }
    void setMirrorDshEnabled(bool on) override {
        calls.push_back(std::string("setMirrorDshEnabled(") + (on ? "true" : "false") + ")");
    }
    // The reference points into this model, so it must not be used after the model is gone.
    platform::DefaultsStore& defaults() override { return store; }
};

/// Each page is a text "page:<name>" with the identifier "test.page.<name>"; the callbacks the
/// shell handed over are kept for the test to call.
class RecordingPanelPages final : public PanelPageViews {
public:
    // The page methods are const, so the fields they fill have to be mutable. Each build of a page
    // overwrites what the build before it stored.
    mutable PanelHomeActions homeActions;
    // Filled by both settings() and subPage(), as is onboarding, so it belongs to whichever of
    // them was built last.
    mutable PanelConfirmRequest confirm;
    mutable ui::Action onboarding;
    mutable ui::Binding<bool> unbind;
    mutable ui::Action repair;
    mutable ui::Action showAgents;
    // Shared by setupScreen() and permissionsScreen(); the last one built wins.
    mutable ui::Action back;

    static ui::Node shown(const std::string& name) {
        return ui::Text("page:" + name).accessibilityIdentifier("test.page." + name);
    }

    ui::Node home(const PanelHomeActions& actions) const override {
        homeActions = actions;
        return shown("home");
    }
    ui::Node sendFiles() const override { return shown("sendFiles"); }
    ui::Node settings(ui::Action onOpenOnboarding, PanelConfirmRequest c) const override {
        onboarding = std::move(onOpenOnboarding);
        confirm = std::move(c);
        return shown("settings");
    }
    // The lookup returns the id itself, so the agent page "codex" becomes "sub.codex". Other
    // titles follow the resolved language: the devices page is "sub.设备" in Chinese and
    // "sub.Devices" in English, and its identifier changes with it.
    ui::Node subPage(const PanelPage& page, ui::Action onOpenOnboarding,
                     PanelConfirmRequest c) const override {
        onboarding = std::move(onOpenOnboarding);
        confirm = std::move(c);
        return shown("sub." + page.title([](std::string_view id) { return std::string(id); }));
    }
    ui::Node statusScreen(ui::Binding<bool> unbindRequested) const override {
        unbind = std::move(unbindRequested);
        return shown("status");
    }
    ui::Node environmentCheck(ui::Action onRepair, ui::Action onShowAgents) const override {
        repair = std::move(onRepair);
        showAgents = std::move(onShowAgents);
        return shown("environmentCheck");
    }
    ui::Node setupScreen(ui::Action onBack) const override {
        back = std::move(onBack);
        return shown("setupScreen");
    }
    ui::Node permissionsScreen(ui::Action onBack) const override {
        back = std::move(onBack);
        return shown("permissionsScreen");
    }
    // The one view here without a label or identifier, so a test cannot find it by name. The
    // corner radius grows with the size: 50 gives 14.
    ui::Node brandTile(double size) const override {
        return ui::RoundedRectangle(size * 0.28).fill(ui::Color::black()).frame(size, size);
    }
};

} // namespace zentrova::app::paneltest
