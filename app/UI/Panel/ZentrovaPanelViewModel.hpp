#pragma once
// What the panel shell, its footer and the fallback window read of the central model and ask of it,
// as a port: the live adapter (ZentrovaPanelViewLiveModel) forwards to `ZentrovaModel`, tests give a
// recording one. Main thread only.

#include "app/Daemon/DaemonState.hpp"
#include "app/Daemon/SettingsFileHealth.hpp"
#include "app/Dashboard/PanelPage.hpp"
#include "app/System/LoginItemManager.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::platform {
class DefaultsStore;
}

namespace zentrova::app {

class PhoneFileSendController;

/// The first-run screens, as the central model's `Screen`.
enum class PanelScreen { status, setup, agents, permissions };

/// The terminal mirror as the more menu shows it.
struct PanelMirrorState {
    bool enabled = false;
    /// The projects offered for exclusion, in the mirror's order.
    std::vector<std::string> projectChoices;
    std::vector<std::string> excludedProjects;
    /// The dsh agent's name in "同步 … 会话".
    std::string dshLabel;
    bool dshEnabled = false;
};

class PanelShellModel {
public:
    virtual ~PanelShellModel() = default;

    // Routing.
    virtual bool credentialsExist() const = 0;
    virtual bool needsSetup() const = 0;
    virtual PanelScreen screen() const = 0;
    virtual void selectScreen(PanelScreen screen) = 0;
    virtual PanelPage panelPage() const = 0;
    virtual void setPanelPage(PanelPage page) = 0;

    // Header and banners.
    virtual std::string statusMessage() const = 0;
    virtual std::string statusTitle() const = 0;
    virtual DaemonState daemonState() const = 0;
    virtual std::optional<std::string> daemonProblem() const = 0;
    virtual bool isWorking() const = 0;
    virtual SettingsFileHealth settingsHealth() const = 0;
    /// The number of items of the environment check that the user must handle.
    virtual std::size_t environmentNeedsActionCount() const = 0;
    virtual std::optional<std::string> errorMessage() const = 0;
    virtual void clearError() = 0;
    /// `text` with server addresses replaced by the word for server.
    virtual std::string redactingAddresses(const std::string& text) const = 0;
    /// Shows `file` selected in the desktop's file manager.
    virtual void revealInFileManager(const std::filesystem::path& file) = 0;

    // Drops.
    virtual std::shared_ptr<PhoneFileSendController> phoneSender() const = 0;

    // Refreshes.
    virtual void refreshSystemState() = 0;
    virtual void refreshPermissions(bool force) = 0;
    virtual void measureServerLatency() = 0;
    /// Full Disk Access is in force (granted, or not needed on this desktop).
    virtual bool fullDiskAccessGranted() const = 0;

    // The grave actions.
    virtual void signOutThisMac(bool revokeToken) = 0;
    virtual void restartDaemon() = 0;
    virtual void stopDaemon() = 0;
    virtual void purgeTerminalMirrors() = 0;
    virtual void repairDamagedSettings() = 0;

    // Footer and more menu.
    virtual LoginItemStatus loginItem() const = 0;
    virtual void toggleLoginItem() = 0;
    /// Where the desktop asks the user to approve a login item; nothing on a desktop without one.
    virtual void openLoginItemSettings() = 0;
    virtual bool onboardingCompleted() const = 0;
    virtual bool uiPreviewEnabled() const = 0;
    /// The menus offer to continue the first-run setup; off in a test binary's own process.
    virtual bool offersOnboarding() const = 0;
    virtual bool hasIsolatedHome() const = 0;
    virtual bool usageReportingEnabled() const = 0;
    virtual void setUsageReportingEnabled(bool enabled) = 0;
    virtual bool showUsageProjectNames() const = 0;
    virtual void setShowUsageProjectNames(bool show) = 0;
    /// None while the model has no terminal mirror.
    virtual std::optional<PanelMirrorState> terminalMirror() const = 0;
    virtual void setMirrorExcluded(const std::string& path, bool excluded) = 0;
    virtual void setMirrorDshEnabled(bool enabled) = 0;

    // The fallback window.
    virtual platform::DefaultsStore& defaults() = 0;
};

} // namespace zentrova::app
