#pragma once
// What the usage window reads and calls of the central model, as a port: the application adapts
// the central model to it, tests give a fake. Main queue only.

#include "kit/Usage/UsagePanelData.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"
#include "kit/Usage/UsageSpendPeriod.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::db {
class KXDB;
}
namespace zentrova::platform {
class DefaultsStore;
}

namespace zentrova::app {

class UsageWindowSource {
public:
    virtual ~UsageWindowSource() = default;

    /// Fresh panel data for the period at `now`; never fails.
    virtual kit::UsagePanelData usagePanelData(kit::UsageSpendPeriod period,
                                               std::chrono::system_clock::time_point now) const = 0;
    /// Asks for a collection now; returns at once.
    virtual void refreshUsageNow() = 0;
    virtual std::string menuBarComputerName() const = 0;
    /// Whether a usage collector exists.
    virtual bool hasUsageCollector() const = 0;
    /// The collector's last snapshot; none without collector or before its first run.
    virtual std::optional<kit::UsageSnapshotV2> lastUsageSnapshot() const = 0;

    // The settings page.
    virtual bool usageReportingEnabled() const = 0;
    virtual void setUsageReportingEnabled(bool enabled) = 0;
    virtual bool showUsageProjectNames() const = 0;
    virtual void setShowUsageProjectNames(bool show) = 0;
    /// Stores an agent's switch (defaults and, with a database, the settings row) and notes it.
    virtual void setUsageAgentEnabled(const std::string& agentID, bool enabled) = 0;
    virtual bool isUsageQuotaSourceEnabled(const std::string& agentID) const = 0;
    /// Empties the local usage data; the line that says how it went.
    virtual std::string deleteLocalUsageData() = 0;
    /// The defaults holding the usage switches.
    virtual platform::DefaultsStore& defaults() const = 0;
    /// The account database open now; none when no account is open.
    virtual std::shared_ptr<db::KXDB> accountDatabase() const = 0;
    /// This computer's machine id (the alert settings' owner); empty before pairing.
    virtual std::string machineID() const = 0;
};

} // namespace zentrova::app
