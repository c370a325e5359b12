#pragma once
// What the application delegate asks of the central model, as a port: the few readings its surfaces
// show and the calls its launch, panel, windows and quit make. `ZentrovaShellModel` adapts the
// central model to it; tests give a recording one.

#include "app/Dashboard/PanelPage.hpp"
#include "kit/Usage/UsageMenuBarBar.hpp"
#include "kit/Usage/UsageMenuBarLevel.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::platform {
class DefaultsStore;
}

namespace zentrova::app {

class UsageWindowSource;

/// The tray's usage reading: the text after the robot (empty before sign-in) and the tooltip.
struct ShellUsagePresentation {
    std::string text;
    std::string tooltip;
    /// The status dot and the usage bar; none before sign-in.
    std::optional<kit::UsageMenuBarLevel> level{};
    std::optional<kit::UsageMenuBarBar> bar{};
};

class ShellModel {
public:
    virtual ~ShellModel() = default;

    virtual std::string statusTitle() const = 0;
    virtual bool credentialsExist() const = 0;
    virtual bool daemonNeedsAttention() const = 0;
    /// The daemon's problem as the panel shows it, when there is one.
    virtual std::optional<std::string> daemonProblem() const = 0;
    /// The activity log, newest first.
    virtual std::vector<std::string> recentActivity() const = 0;
    virtual ShellUsagePresentation menuBarUsagePresentation() const = 0;
    virtual bool onboardingCompleted() const = 0;
    virtual bool uiPreviewEnabled() const = 0;
    virtual bool hasIsolatedHome() const = 0;
    /// The first-run setup opens at launch (when it is not done); off in a test binary's own process.
    virtual bool offersOnboarding() const = 0;
    virtual platform::DefaultsStore& defaults() = 0;
    /// What the usage window reads of the model; none where there is no usage window (test models).
    virtual UsageWindowSource* usageWindowSource() { return nullptr; }

    virtual void refreshSystemState() = 0;
    virtual void refreshPermissions(bool force) = 0;
    virtual void measureServerLatency() = 0;
    virtual void startLiveSessionPolling() = 0;
    /// Cancels and clears the live-session task.
    virtual void stopLiveSessionPolling() = 0;
    virtual void startPopoverQuotaProbing() = 0;
    /// Cancels and clears the popover's quota probe.
    virtual void stopPopoverQuotaProbing() = 0;
    virtual void refreshUsageNow() = 0;
    virtual void recheckEnvironment() = 0;
    /// Counts one more opening of the panel (`popoverOpenGeneration`).
    virtual void notePopoverOpened() = 0;
    virtual void setPanelPage(PanelPage page) = 0;
    virtual void applyQAHook(const std::string& value) = 0;
    virtual void stopForApplicationTermination(std::chrono::milliseconds timeout,
                                               std::chrono::milliseconds settleTimeout,
                                               std::function<void()> completion) = 0;

    virtual void setOnDaemonNeedsAttention(std::function<void()> callback) = 0;
    virtual void setOnConversationAccountChange(std::function<void()> callback) = 0;
    virtual void setOnMenuBarUsageChanged(std::function<void()> callback) = 0;
    /// Hands the phone-file sender, when the model has one now, the callback for its file picker's
    /// visibility; nothing without a sender.
    virtual void setOnPickerVisibilityChange(std::function<void(bool visible)> callback) = 0;
    /// Called after any published value changed, so that the views showing the model redraw.
    virtual void setOnChange(std::function<void()> callback) = 0;
};

} // namespace zentrova::app
