#include "app/ZentrovaModel.hpp"

namespace zentrova::app {

bool ZentrovaModel::hasBundledPelto() const {
    return parts_.bundledPelto.has_value() && !parts_.daemonCommandPath;
}

std::optional<PeltoLaunchPlan> ZentrovaModel::launchPlan() const {
    return std::nullopt;
}

platform::Async<bool> ZentrovaModel::startDaemon(bool) {
    co_return false;
}

platform::Async<void> ZentrovaModel::startDaemonReportingFailure(bool) {
    co_return;
}

void ZentrovaModel::stopDaemon() {}

void ZentrovaModel::restartDaemon() {}

std::string ZentrovaModel::daemonPath(const std::string& base, const std::optional<std::string>&) {
    return base;
}

platform::Async<void> ZentrovaModel::runWithTimeout(std::chrono::milliseconds,
                                                    std::function<platform::Async<void>()> work) {
    co_await work();
}

void ZentrovaModel::stopLegacyDaemonSynchronously(const std::filesystem::path&) {}

bool ZentrovaModel::hasIsolatedPeltoHome() {
    return false;
}

std::string ZentrovaModel::peltoSourceText() const {
    return {};
}

DependencySnapshot ZentrovaModel::applyingPeltoSource(DependencySnapshot snapshot) const {
    return snapshot;
}

void ZentrovaModel::openLogs() {}

void ZentrovaModel::openTerminalLogin(const std::string&) {}

} // namespace zentrova::app
