#include "app/ZentrovaModel.hpp"

namespace zentrova::app {

bool ZentrovaModel::needsSetup() const {
    return false;
}

void ZentrovaModel::refreshSystemState() {}

void ZentrovaModel::refreshPermissions(bool) {}

void ZentrovaModel::measureServerLatency() {}

void ZentrovaModel::startLiveSessionPolling() {}

void ZentrovaModel::cancelLiveSessionPolling() {
    liveSessionTask_.cancel();
    liveSessionTask_ = {};
}

void ZentrovaModel::startPopoverQuotaProbing() {}

void ZentrovaModel::cancelPopoverQuotaProbing() {
    popoverQuotaProbeTask_.cancel();
    popoverQuotaProbeTask_ = {};
}

void ZentrovaModel::refreshUsageNow() {}

kit::UsageMenuBarPresentation ZentrovaModel::menuBarUsagePresentation(platform::Clock::WallTime) const {
    return {};
}

void ZentrovaModel::syncUsageCollector() {}

void ZentrovaModel::syncTerminalMirror() {}

void ZentrovaModel::refreshHandoffCommand() {}

platform::Async<void> ZentrovaModel::registerLoginItemAutomatically(bool) {
    co_return;
}

void ZentrovaModel::updateSleepAssertion() {}

} // namespace zentrova::app
