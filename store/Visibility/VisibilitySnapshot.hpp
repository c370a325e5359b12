#pragma once
// The answer every surface asks which computers, agents, modules and usage entries to show; derived
// from in-memory facts (VisibilityDerivation) or loaded from the account database's views.

#include "store/Visibility/VisibilityAgent.hpp"
#include "store/Visibility/VisibilityDefaultAgent.hpp"
#include "store/Visibility/VisibilityMachine.hpp"
#include "store/Visibility/VisibilityModule.hpp"
#include "store/Visibility/VisibilityOverrides.hpp"
#include "store/Visibility/VisibilityUsageRow.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

struct VisibilitySnapshot {
    /// The visible computers only, in machine order.
    std::vector<VisibilityMachine> machines{};
    /// Every agent, in agent order.
    std::vector<VisibilityAgent> allAgents{};
    /// Every module, in module order.
    std::vector<VisibilityModule> allModules{};
    /// The visible usage entries, in usage order.
    std::vector<VisibilityUsageRow> usage{};
    VisibilityOverrides overrides{};

    std::vector<VisibilityAgent> agents() const;
    std::vector<VisibilityAgent> startableAgents() const;
    std::vector<VisibilityModule> modules() const;
    std::set<std::string> agentIDs() const;
    std::set<std::string> machineIDs() const;
    std::set<std::string> moduleIDs() const;
    std::vector<std::string> visibleAgentIDs() const;
    /// Hidden by override only.
    std::vector<VisibilityAgent> hiddenAgents() const;
    /// Not visible, by override or for lack of data.
    std::vector<VisibilityModule> hiddenModules() const;
    std::set<std::string> usageAgentIDs() const;

    bool isVisibleAgent(const std::string& agentID) const;
    bool isStartable(const std::string& agentID) const;
    bool isVisibleModule(const std::string& moduleID,
                         const std::optional<std::string>& forced = std::nullopt) const;
    bool isVisibleMachine(const std::string& machineID) const;
    VisibilityDefaultAgent defaultAgent(const std::optional<std::string>& legacy) const;

    static const std::vector<std::string>& ungatedSettingPrefixes();
    bool showsSetting(const std::optional<std::string>& requiresModule,
                      const std::optional<std::string>& forcedModule = std::nullopt) const;
    struct HomeMachines {
        std::vector<VisibilityMachine> shown;
        std::vector<VisibilityMachine> collapsed;
    };
    HomeMachines homeMachines() const;
    std::vector<std::string> agentFilterIDs(const std::vector<std::string>& presentInResults) const;
    std::optional<VisibilityUsageRow::Tier> usageTier(const std::string& machineID,
                                                      const std::string& agentID) const;

    /// A copy with the readiness of the agents the map names replaced.
    VisibilitySnapshot applyingReadiness(const std::map<std::string, VisibilityReadiness>& readiness) const;

    /// The active overrides of the override table. Throws KXDBError.
    static VisibilityOverrides readOverrides(db::KXDB& database);
    /// The snapshot the database's views give, with the caller's live computer state. Throws KXDBError;
    /// `surface` does not change the answer.
    static VisibilitySnapshot load(db::KXDB& database, const std::set<std::string>& onlineMachineIDs,
                                   const std::set<std::string>& pendingApprovalMachineIDs,
                                   const std::set<std::string>& runningMachineIDs,
                                   const std::string& surface);

    friend bool operator==(const VisibilitySnapshot&, const VisibilitySnapshot&) = default;
};

} // namespace zentrova::store
