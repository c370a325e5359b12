/*
 * Adapts the central model to the interface the application delegate works with. Calls pass
 * straight through to the shared model, which holds the values, so nothing is cached here and each
 * query reads the present state. The adapter's own state is the usage window's source, built on
 * the same model, and the token of the one change observer it registers.
 */
#include "app/AppMain/ZentrovaShellModel.hpp"

#include "app/AppMain/ZentrovaUsageWindowSource.hpp"
#include "app/Transfers/PhoneFileSendController.hpp"
#include "app/UI/Usage/UsageMenuBarButtonRenderer.hpp"
#include "app/ZentrovaModel.hpp"

namespace zentrova::app {

// The usage source is built from `model_`, not from the parameter, which has been moved from by
// then. This relies on `model_` being declared first.
ZentrovaShellModel::ZentrovaShellModel(std::shared_ptr<ZentrovaModel> model)
    : model_(std::move(model))
    , usageSource_(std::make_unique<ZentrovaUsageWindowSource>(*model_)) {}

// The model is shared and can outlive this adapter, so its observer is withdrawn here; otherwise
// the callback could still run after the adapter's owner is done with it.
ZentrovaShellModel::~ZentrovaShellModel() {
    if (observer_)
        model_->observation().cancel(*observer_);
}

std::string ZentrovaShellModel::statusTitle() const {
    return model_->statusTitle();
}

// The model hands out an observable holder here and in the similar getters; `get()` takes its
// value at this moment, and later changes are learned through `setOnChange`.
bool ZentrovaShellModel::credentialsExist() const {
    return model_->credentialsExist().get();
}

bool ZentrovaShellModel::daemonNeedsAttention() const {
    return model_->daemonNeedsAttention();
}

std::optional<std::string> ZentrovaShellModel::daemonProblem() const {
    return model_->daemonProblem();
}

std::vector<std::string> ZentrovaShellModel::recentActivity() const {
    return model_->recentActivity().get();
}

ShellUsagePresentation ZentrovaShellModel::menuBarUsagePresentation() const {
    const auto& clock = model_->parts().clock;
    // The time comes from the clock the model was built with, so the presentation agrees with the
    // model's other times; the system clock stands in only when no clock was given.
    auto presentation =
        model_->menuBarUsagePresentation(clock ? clock->now() : platform::SystemClock().now());
    // Before sign-in the tray shows the robot alone; the tooltip stays the presentation's.
    const auto content = UsageMenuBarButtonContent::make(presentation, model_->credentialsExist().get());
    // Filled by position: text, tooltip, level, bar. A change in the order of the fields of
    // `ShellUsagePresentation` must be followed here.
    return {content.text, content.tooltip, content.level, content.bar};
}

bool ZentrovaShellModel::onboardingCompleted() const {
    return model_->onboardingCompleted().get();
}

bool ZentrovaShellModel::uiPreviewEnabled() const {
    return model_->uiPreviewEnabled();
}

// Asked of the class, not of the instance: the answer does not depend on which model this adapter
// holds.
bool ZentrovaShellModel::hasIsolatedHome() const {
    return ZentrovaModel::hasIsolatedPeltoHome();
}

bool ZentrovaShellModel::offersOnboarding() const {
    return model_->services().onboarding;
}

platform::DefaultsStore& ZentrovaShellModel::defaults() {
    return model_->defaults();
}

// The adapter keeps ownership; the pointer is valid only as long as the adapter lives.
UsageWindowSource* ZentrovaShellModel::usageWindowSource() {
    return usageSource_.get();
}

void ZentrovaShellModel::refreshSystemState() {
    model_->refreshSystemState();
}

void ZentrovaShellModel::refreshPermissions(bool force) {
    model_->refreshPermissions(force);
}

void ZentrovaShellModel::measureServerLatency() {
    model_->measureServerLatency();
}

void ZentrovaShellModel::startLiveSessionPolling() {
    model_->startLiveSessionPolling();
}

// Ends what `startLiveSessionPolling` began; the model calls it cancelling, as it does for the
// quota probing below.
void ZentrovaShellModel::stopLiveSessionPolling() {
    model_->cancelLiveSessionPolling();
}

void ZentrovaShellModel::startPopoverQuotaProbing() {
    model_->startPopoverQuotaProbing();
}

void ZentrovaShellModel::stopPopoverQuotaProbing() {
    model_->cancelPopoverQuotaProbing();
}

void ZentrovaShellModel::refreshUsageNow() {
    model_->refreshUsageNow();
}

void ZentrovaShellModel::recheckEnvironment() {
    model_->recheckEnvironment();
}

void ZentrovaShellModel::notePopoverOpened() {
    model_->notePopoverOpened();
}

void ZentrovaShellModel::setPanelPage(PanelPage page) {
    model_->setPanelPage(std::move(page));
}

void ZentrovaShellModel::applyQAHook(const std::string& value) {
    model_->applyQAHook(value);
}

// The completion is handed to the model together with both time limits; this adapter neither waits
// nor calls it itself.
void ZentrovaShellModel::stopForApplicationTermination(std::chrono::milliseconds timeout,
                                                       std::chrono::milliseconds settleTimeout,
                                                       std::function<void()> completion) {
    model_->stopForApplicationTermination(timeout, settleTimeout, std::move(completion));
}

void ZentrovaShellModel::setOnDaemonNeedsAttention(std::function<void()> callback) {
    model_->setOnDaemonNeedsAttention(std::move(callback));
}

void ZentrovaShellModel::setOnConversationAccountChange(std::function<void()> callback) {
    model_->setOnConversationAccountChange(std::move(callback));
}

void ZentrovaShellModel::setOnMenuBarUsageChanged(std::function<void()> callback) {
    model_->setOnMenuBarUsageChanged(std::move(callback));
}

// Without a phone sender the callback is dropped, not kept for later: a sender that appears
// afterwards does not get it. With one, the new callback replaces the previous one.
void ZentrovaShellModel::setOnPickerVisibilityChange(std::function<void(bool visible)> callback) {
    if (const auto& sender = model_->phoneSender().get())
        sender->onPickerVisibilityChange = std::move(callback);
}

// Keeps at most one observer: a second call cancels the first registration before adding its own,
// so a change is not reported to both callbacks.
void ZentrovaShellModel::setOnChange(std::function<void()> callback) {
    if (observer_)
        model_->observation().cancel(*observer_);
    observer_ = model_->observation().observe(std::move(callback));
}

} // namespace zentrova::app
