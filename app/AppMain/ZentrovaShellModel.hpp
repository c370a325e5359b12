/*
 * Declares the adapter through which the delegate reaches the central model without depending on
 * its full type. It shares ownership of the model and owns the usage window's source, which refers
 * to that same model.
 */
#pragma once
// The central model as the application delegate sees it.

#include "app/AppMain/ShellModel.hpp"

#include <memory>

namespace zentrova::app {

class ZentrovaModel;
class ZentrovaUsageWindowSource;

class ZentrovaShellModel final : public ShellModel {
public:
    explicit ZentrovaShellModel(std::shared_ptr<ZentrovaModel> model);
    // Defined in the source file, where `ZentrovaUsageWindowSource` is complete: the `unique_ptr`
    // to it cannot be destroyed with only the forward declaration above.
    ~ZentrovaShellModel() override;

    // Gives mutable access even from a const adapter; the reference is good while someone still
    // shares the model.
    ZentrovaModel& model() const { return *model_; }

    std::string statusTitle() const override;
    bool credentialsExist() const override;
    bool daemonNeedsAttention() const override;
    std::optional<std::string> daemonProblem() const override;
    std::vector<std::string> recentActivity() const override;
    ShellUsagePresentation menuBarUsagePresentation() const override;
    bool onboardingCompleted() const override;
    bool uiPreviewEnabled() const override;
    bool hasIsolatedHome() const override;
    bool offersOnboarding() const override;
    platform::DefaultsStore& defaults() override;
    UsageWindowSource* usageWindowSource() override;
    void refreshSystemState() override;
    void refreshPermissions(bool force) override;
    void measureServerLatency() override;
    void startLiveSessionPolling() override;
    void stopLiveSessionPolling() override;
    void startPopoverQuotaProbing() override;
    void stopPopoverQuotaProbing() override;
    void refreshUsageNow() override;
    void recheckEnvironment() override;
    void notePopoverOpened() override;
    void setPanelPage(PanelPage page) override;
    void applyQAHook(const std::string& value) override;
    void stopForApplicationTermination(std::chrono::milliseconds timeout,
                                       std::chrono::milliseconds settleTimeout,
                                       std::function<void()> completion) override;
    void setOnDaemonNeedsAttention(std::function<void()> callback) override;
    void setOnConversationAccountChange(std::function<void()> callback) override;
    void setOnMenuBarUsageChanged(std::function<void()> callback) override;
    void setOnPickerVisibilityChange(std::function<void(bool visible)> callback) override;
    void setOnChange(std::function<void()> callback) override;

private:
    // Must stay declared before `usageSource_`: it is initialised first and destroyed last, so the
    // model the source refers to is there for the source's whole life.
    std::shared_ptr<ZentrovaModel> model_;
    std::unique_ptr<ZentrovaUsageWindowSource> usageSource_;
    // Empty until `setOnChange` is first called; then the token needed to cancel that
    // registration.
    std::optional<std::uint64_t> observer_;
};

} // namespace zentrova::app
