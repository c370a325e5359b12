#pragma once
// The central model's usage members: the values of the menu bar and the usage panel from the
// collector's last snapshot, refreshes and the popover's quota probing, budget alerts as desktop
// notifications, the per-agent switches and the deletion of local usage data. Lives on the main queue;
// its tasks hold it weakly (make it with std::make_shared).

#include "kit/Usage/UsageDate.hpp"
#include "kit/Usage/UsageMenuBarPresentation.hpp"
#include "kit/Usage/UsagePanelData.hpp"
#include "kit/Usage/UsageSpendPeriod.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zentrova::kit {
struct UsageSnapshotV2;
}

namespace zentrova::app {

class UsageAlertNotifying;
class UsageSurfaceHost;

class UsageSurface : public std::enable_shared_from_this<UsageSurface> {
public:
    static constexpr const char* alertIdentifierPrefix = "zentrova.usage.";

    /// `host` and `sleeper` outlive the surface; `sleeper` paces the popover's probing.
    UsageSurface(UsageSurfaceHost& host, std::shared_ptr<UsageAlertNotifying> notifier,
                 platform::Executor executor, platform::Sleeper& sleeper);
    ~UsageSurface();

    /// The agents of the usage settings page, in order.
    static const std::vector<std::string>& usageAdapterAgents();

    kit::UsageMenuBarPresentation menuBarUsagePresentation(kit::UsageDate now) const;
    /// A quota pass, then a full run; returns at once.
    void refreshUsageNow();
    /// Probes quotas now and every 60 s until stopped or replaced.
    void startPopoverQuotaProbing();
    void stopPopoverQuotaProbing();
    bool isPopoverProbing() const;
    void deliverUsageAlerts(const kit::UsageSnapshotV2& snapshot);
    std::set<std::string> usageInstalledAgentIDs() const;
    kit::UsagePanelData usagePanelData(kit::UsageSpendPeriod spendPeriod, kit::UsageDate now) const;
    void setUsageAgentEnabled(const std::string& agentID, bool enabled);
    bool isUsageQuotaSourceEnabled(const std::string& agentID) const;
    /// Empties the local usage tables, then withdraws the published snapshots in a task of its own;
    /// the activity line it added, which says whether the tables were emptied.
    std::string deleteLocalUsageData();

private:
    static platform::Async<void> probeLoop(std::weak_ptr<UsageSurface> weak, platform::Sleeper* sleeper);
    static platform::Async<void> retractAfterDeletion(std::weak_ptr<UsageSurface> weak);

    UsageSurfaceHost& host_;
    std::shared_ptr<UsageAlertNotifying> notifier_;
    platform::Executor executor_;
    platform::Sleeper* sleeper_;
    platform::TaskHandle popoverQuotaProbeTask_;
};

} // namespace zentrova::app
