/*
 * Adapts the central model to the port the panel reads, so the panel can work without knowing the
 * model's own types. Nothing is cached here: a reading goes to the model at the moment of the
 * call, and an action is passed straight on. The adapter's own work is small: it translates the
 * screen enum in both directions, flattens the terminal mirror into a plain value, and picks the
 * object that reveals files. The anonymous namespace keeps the class private, so callers get it
 * through the factory at the end and hold it as the port type.
 */
#include "app/UI/Panel/ZentrovaPanelViewLiveModel.hpp"

#include "app/Mirror/Controller/TerminalMirrorController.hpp"
#include "app/ZentrovaModel.hpp"
#include "platform/desktop/DesktopOpening.hpp"

namespace zentrova::app {

namespace {

// The two enums are mapped name by name and not cast, so reordering either one cannot silently
// change which screen shows. A new screen has to be added here and in the reverse mapping below.
ZentrovaModel::Screen toModel(PanelScreen screen) {
    switch (screen) {
    case PanelScreen::status:
        return ZentrovaModel::Screen::status;
    case PanelScreen::setup:
        return ZentrovaModel::Screen::setup;
    case PanelScreen::agents:
        return ZentrovaModel::Screen::agents;
    case PanelScreen::permissions:
        return ZentrovaModel::Screen::permissions;
    }
    // Reached only when the value matches no enumerator. The switch has no default label, which
    // lets a compiler warn about an enumerator without a case.
    return ZentrovaModel::Screen::status;
}

// The inverse of `toModel`: a screen selected through the port reads back as the same screen once
// the model has taken it over.
PanelScreen fromModel(ZentrovaModel::Screen screen) {
    switch (screen) {
    case ZentrovaModel::Screen::status:
        return PanelScreen::status;
    case ZentrovaModel::Screen::setup:
        return PanelScreen::setup;
    case ZentrovaModel::Screen::agents:
        return PanelScreen::agents;
    case ZentrovaModel::Screen::permissions:
        return PanelScreen::permissions;
    }
    return PanelScreen::status;
}

class LivePanelModel final : public PanelShellModel {
public:
    // `model` must not be null. The initializers run in the order the members are declared, so
    // `m_` already holds the model when the fallback opener is asked of it; the parameter itself
    // has been moved from by then.
    LivePanelModel(std::shared_ptr<ZentrovaModel> model, std::shared_ptr<platform::DesktopOpening> opener)
        : m_(std::move(model))
        , opener_(opener ? std::move(opener) : m_->desktopOpener()) {}

    bool credentialsExist() const override { return m_->credentialsExist().get(); }
    bool needsSetup() const override { return m_->needsSetup(); }
    PanelScreen screen() const override { return fromModel(m_->screen().get()); }
    void selectScreen(PanelScreen screen) override { m_->selectScreen(toModel(screen)); }
    PanelPage panelPage() const override { return m_->panelPage().get(); }
    void setPanelPage(PanelPage page) override { m_->setPanelPage(std::move(page)); }

    std::string statusMessage() const override { return m_->statusMessage().get(); }
    std::string statusTitle() const override { return m_->statusTitle(); }
    DaemonState daemonState() const override { return m_->daemonState().get(); }
    std::optional<std::string> daemonProblem() const override { return m_->daemonProblem(); }
    bool isWorking() const override { return m_->isWorking().get(); }
    SettingsFileHealth settingsHealth() const override { return m_->settingsHealth().get(); }
    // Reduces the environment check to the number of its open items, so the port does not have to
    // expose the check's result type.
    std::size_t environmentNeedsActionCount() const override {
        return m_->environmentHealth().needsAction.size();
    }
    std::optional<std::string> errorMessage() const override { return m_->errorMessage().get(); }
    void clearError() override { m_->clearError(); }
    // A static function of the model does the replacing, so the result does not depend on this
    // instance.
    std::string redactingAddresses(const std::string& text) const override {
        return ZentrovaModel::redactingAddresses(text);
    }
    void revealInFileManager(const std::filesystem::path& file) override { opener_->reveal(file); }

    std::shared_ptr<PhoneFileSendController> phoneSender() const override { return m_->phoneSender().get(); }

    void refreshSystemState() override { m_->refreshSystemState(); }
    void refreshPermissions(bool force) override { m_->refreshPermissions(force); }
    void measureServerLatency() override { m_->measureServerLatency(); }
    bool fullDiskAccessGranted() const override { return isInForce(m_->fullDiskAccessState()); }

    void signOutThisMac(bool revokeToken) override { m_->signOutThisMac(revokeToken); }
    void restartDaemon() override { m_->restartDaemon(); }
    void stopDaemon() override { m_->stopDaemon(); }
    void purgeTerminalMirrors() override { m_->purgeTerminalMirrors(); }
    void repairDamagedSettings() override { m_->repairDamagedSettings(); }

    LoginItemStatus loginItem() const override { return m_->loginItem().get(); }
    void toggleLoginItem() override { m_->toggleLoginItem(); }
    // An autostart entry needs nobody's approval on this desktop, so there is no place to send the
    // user to.
    void openLoginItemSettings() override {}
    bool onboardingCompleted() const override { return m_->onboarding().get().completed; }
    bool uiPreviewEnabled() const override { return m_->uiPreviewEnabled(); }
    bool offersOnboarding() const override { return m_->services().onboarding; }
    bool hasIsolatedHome() const override { return ZentrovaModel::hasIsolatedPeltoHome(); }
    bool usageReportingEnabled() const override { return m_->usageReportingEnabled().get(); }
    void setUsageReportingEnabled(bool enabled) override { m_->setUsageReportingEnabled(enabled); }
    bool showUsageProjectNames() const override { return m_->showUsageProjectNames().get(); }
    void setShowUsageProjectNames(bool show) override { m_->setShowUsageProjectNames(show); }
    // Builds a fresh snapshot at each call; a menu that keeps one does not see later changes of
    // the mirror.
    std::optional<PanelMirrorState> terminalMirror() const override {
        const auto mirror = m_->terminalMirror().get();
        if (!mirror)
            return std::nullopt;
        // The values are matched to the fields of `PanelMirrorState` by position. The two project
        // lists follow one another, so swapping them could go unnoticed by the compiler.
        return PanelMirrorState{mirror->enabled(), mirror->projectChoices(), mirror->excludedProjects(),
                                TerminalMirrorController::dshMirrorLabel(), mirror->dshEnabled()};
    }
    // Without a mirror the request is dropped silently, in line with `terminalMirror()` returning
    // none. The setter below does the same.
    void setMirrorExcluded(const std::string& path, bool excluded) override {
        if (const auto mirror = m_->terminalMirror().get())
            mirror->setExcluded(path, excluded);
    }
    void setMirrorDshEnabled(bool enabled) override {
        if (const auto mirror = m_->terminalMirror().get())
            mirror->setDshEnabled(enabled);
    }

    platform::DefaultsStore& defaults() override { return m_->defaults(); }

private:
    // Declared before `opener_` because the constructor reads it while initializing that member.
    // The shared ownership keeps the model alive as long as the adapter, which also covers the
    // reference returned by `defaults()`.
    std::shared_ptr<ZentrovaModel> m_;
    std::shared_ptr<platform::DesktopOpening> opener_;
};

} // namespace

std::shared_ptr<PanelShellModel> makeLivePanelModel(std::shared_ptr<ZentrovaModel> model,
                                                    std::shared_ptr<platform::DesktopOpening> opener) {
    return std::make_shared<LivePanelModel>(std::move(model), std::move(opener));
}

} // namespace zentrova::app
