#include "app/ZentrovaModel.hpp"

namespace zentrova::app {

void ZentrovaModel::handleDaemonState(const DaemonState& state) {
    noteDaemonState(state);
}

void ZentrovaModel::noteDaemonState(const DaemonState& state) {
    daemonState.set(state);
}

void ZentrovaModel::noteDaemonExit(const DaemonExitRecord& record) {
    daemonLastExit.set(record);
}

std::optional<std::string> ZentrovaModel::daemonProblem() const {
    return std::nullopt;
}

bool ZentrovaModel::daemonNeedsAttention() const {
    return false;
}

void ZentrovaModel::refreshSettingsHealth() {}

void ZentrovaModel::repairDamagedSettings() {}

platform::Async<void> ZentrovaModel::performSettingsRepair() {
    co_return;
}

void ZentrovaModel::retryPendingRevoke() {}

} // namespace zentrova::app
