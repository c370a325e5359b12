/*
 * Answers the usage window from the central model. Reads and settings changes go straight to the
 * model and no copy is kept, so the window sees the present values at each call. Usage snapshots
 * come from the model's collector, which may be absent, and the database from its store provider.
 */
#include "app/AppMain/ZentrovaUsageWindowSource.hpp"

#include "app/Usage/UsageCollector.hpp"
#include "app/ZentrovaModel.hpp"
#include "store/Conversation/KXStoreProvider.hpp"

namespace zentrova::app {

kit::UsagePanelData
ZentrovaUsageWindowSource::usagePanelData(kit::UsageSpendPeriod period,
                                          std::chrono::system_clock::time_point now) const {
    return model_.usagePanelData(period, now);
}

void ZentrovaUsageWindowSource::refreshUsageNow() {
    model_.refreshUsageNow();
}

std::string ZentrovaUsageWindowSource::menuBarComputerName() const {
    return model_.menuBarComputerName();
}

// Lets the window tell a missing collector from one that has no snapshot to show, which
// `lastUsageSnapshot` alone may not distinguish.
bool ZentrovaUsageWindowSource::hasUsageCollector() const {
    return model_.usageCollector().get() != nullptr;
}

std::optional<kit::UsageSnapshotV2> ZentrovaUsageWindowSource::lastUsageSnapshot() const {
    // Fetched once into a local, so that the null check and the read below concern the same
    // collector.
    const auto collector = model_.usageCollector().get();
    if (!collector)
        return std::nullopt;
    return collector->lastSnapshotV2();
}

bool ZentrovaUsageWindowSource::usageReportingEnabled() const {
    return model_.usageReportingEnabled().get();
}

void ZentrovaUsageWindowSource::setUsageReportingEnabled(bool enabled) {
    model_.setUsageReportingEnabled(enabled);
}

bool ZentrovaUsageWindowSource::showUsageProjectNames() const {
    return model_.showUsageProjectNames().get();
}

void ZentrovaUsageWindowSource::setShowUsageProjectNames(bool show) {
    model_.setShowUsageProjectNames(show);
}

void ZentrovaUsageWindowSource::setUsageAgentEnabled(const std::string& agentID, bool enabled) {
    model_.setUsageAgentEnabled(agentID, enabled);
}

bool ZentrovaUsageWindowSource::isUsageQuotaSourceEnabled(const std::string& agentID) const {
    return model_.isUsageQuotaSourceEnabled(agentID);
}

std::string ZentrovaUsageWindowSource::deleteLocalUsageData() {
    return model_.deleteLocalUsageData();
}

// Const only for the source itself: the returned store is the model's own and can be written
// through.
platform::DefaultsStore& ZentrovaUsageWindowSource::defaults() const {
    return model_.defaults();
}

// Asks the provider anew each time, so a caller that keeps the pointer holds on to the database
// that was current at its call.
std::shared_ptr<db::KXDB> ZentrovaUsageWindowSource::accountDatabase() const {
    return model_.storeProvider().current();
}

std::string ZentrovaUsageWindowSource::machineID() const {
    return model_.machineID().get();
}

} // namespace zentrova::app
