/*
 * Answers display questions by scanning the snapshot's in-memory lists in their stored order. The
 * agent and module lists also hold entries that are not shown, so the methods here test visible()
 * where it matters, while computers and usage entries were filtered before they were stored.
 * Nothing here changes the snapshot; a change of readiness is made on a copy.
 */
#include "store/Visibility/VisibilitySnapshot.hpp"

#include <algorithm>

namespace zentrova::store {

std::vector<VisibilityAgent> VisibilitySnapshot::agents() const {
    std::vector<VisibilityAgent> out;
    std::copy_if(allAgents.begin(), allAgents.end(), std::back_inserter(out),
                 [](const auto& a) { return a.visible(); });
    return out;
}

std::vector<VisibilityAgent> VisibilitySnapshot::startableAgents() const {
    std::vector<VisibilityAgent> out;
    std::copy_if(allAgents.begin(), allAgents.end(), std::back_inserter(out),
                 [](const auto& a) { return a.visible() && a.startable(); });
    return out;
}

std::vector<VisibilityModule> VisibilitySnapshot::modules() const {
    std::vector<VisibilityModule> out;
    std::copy_if(allModules.begin(), allModules.end(), std::back_inserter(out),
                 [](const auto& m) { return m.visible(); });
    return out;
}

std::set<std::string> VisibilitySnapshot::agentIDs() const {
    std::set<std::string> out;
    for (const auto& a : allAgents)
        if (a.visible())
            out.insert(a.agentID);
    return out;
}

std::set<std::string> VisibilitySnapshot::machineIDs() const {
    std::set<std::string> out;
    for (const auto& m : machines)
        out.insert(m.machineID);
    return out;
}

std::set<std::string> VisibilitySnapshot::moduleIDs() const {
    std::set<std::string> out;
    for (const auto& m : allModules)
        if (m.visible())
            out.insert(m.moduleID);
    return out;
}

// Keeps agent order, which the sorted set from agentIDs loses; agentFilterIDs relies on that
// order.
std::vector<std::string> VisibilitySnapshot::visibleAgentIDs() const {
    std::vector<std::string> out;
    for (const auto& a : allAgents)
        if (a.visible())
            out.push_back(a.agentID);
    return out;
}

std::vector<VisibilityAgent> VisibilitySnapshot::hiddenAgents() const {
    std::vector<VisibilityAgent> out;
    std::copy_if(allAgents.begin(), allAgents.end(), std::back_inserter(out),
                 [](const auto& a) { return a.isHidden(); });
    return out;
}

std::vector<VisibilityModule> VisibilitySnapshot::hiddenModules() const {
    std::vector<VisibilityModule> out;
    std::copy_if(allModules.begin(), allModules.end(), std::back_inserter(out),
                 [](const auto& m) { return !m.visible(); });
    return out;
}

std::set<std::string> VisibilitySnapshot::usageAgentIDs() const {
    std::set<std::string> out;
    for (const auto& u : usage)
        out.insert(u.agentID);
    return out;
}

// The first entry with the id decides and the scan ends there, so a later duplicate has no say. An
// unknown id counts as not visible.
bool VisibilitySnapshot::isVisibleAgent(const std::string& agentID) const {
    for (const auto& a : allAgents)
        if (a.agentID == agentID)
            return a.visible();
    return false;
}

bool VisibilitySnapshot::isStartable(const std::string& agentID) const {
    for (const auto& a : allAgents)
        if (a.agentID == agentID)
            return a.startable();
    return false;
}

bool VisibilitySnapshot::isVisibleModule(const std::string& moduleID,
                                         const std::optional<std::string>& forced) const {
    // The forced module wins before the list is read, so it is visible even when an override hides
    // it or the list does not hold it.
    if (forced && *forced == moduleID)
        return true;
    for (const auto& m : allModules)
        if (m.moduleID == moduleID)
            return m.visible();
    return false;
}

bool VisibilitySnapshot::isVisibleMachine(const std::string& machineID) const {
    return std::any_of(machines.begin(), machines.end(),
                       [&](const auto& m) { return m.machineID == machineID; });
}

// A legacy choice is kept, marked true, as long as that agent can still start. Otherwise the first
// visible and startable agent in agent order is taken, marked false: with legacy "a" not startable
// and "b" the first that qualifies, the result is {"b", false}. When none qualifies, the result is
// default-constructed.
VisibilityDefaultAgent VisibilitySnapshot::defaultAgent(const std::optional<std::string>& legacy) const {
    if (legacy && !legacy->empty() && isStartable(*legacy))
        return {*legacy, true};
    for (const auto& a : allAgents)
        if (a.visible() && a.startable())
            return {a.agentID, false};
    return {};
}

const std::vector<std::string>& VisibilitySnapshot::ungatedSettingPrefixes() {
    static const std::vector<std::string> prefixes = {"usage_reporting."};
    return prefixes;
}

bool VisibilitySnapshot::showsSetting(const std::optional<std::string>& requiresModule,
                                      const std::optional<std::string>& forcedModule) const {
    if (!requiresModule)
        return true;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // "usage_reporting.daily" is shown whatever the modules say, while "usage_reporting" without
    // the dot goes on to the module check.
    for (const auto& prefix : ungatedSettingPrefixes())
        if (requiresModule->rfind(prefix, 0) == 0)
            return true;
    return isVisibleModule(*requiresModule, forcedModule);
}

// Each computer lands in exactly one of the two lists, and both keep machine order.
VisibilitySnapshot::HomeMachines VisibilitySnapshot::homeMachines() const {
    HomeMachines out;
    for (const auto& m : machines)
        (m.collapsesOffline() ? out.collapsed : out.shown).push_back(m);
    return out;
}

std::vector<std::string>
VisibilitySnapshot::agentFilterIDs(const std::vector<std::string>& presentInResults) const {
    // Visible agents come first in agent order, then the other ids from the results, sorted and
    // without repeats. With visible b, a and results c, a, c the answer is b, a, c: a is already
    // taken, the first c is inserted, the second is refused.
    std::vector<std::string> out = visibleAgentIDs();
    std::set<std::string> taken(out.begin(), out.end());
    std::vector<std::string> present = presentInResults;
    std::sort(present.begin(), present.end());
    for (const auto& id : present)
        if (taken.insert(id).second)
            out.push_back(id);
    return out;
}

// No value means there is no visible usage entry for the pair, which differs from an entry that
// has only a status.
std::optional<VisibilityUsageRow::Tier> VisibilitySnapshot::usageTier(const std::string& machineID,
                                                                      const std::string& agentID) const {
    for (const auto& u : usage)
        if (u.machineID == machineID && u.agentID == agentID)
            return u.tier;
    return std::nullopt;
}

VisibilitySnapshot
VisibilitySnapshot::applyingReadiness(const std::map<std::string, VisibilityReadiness>& readiness) const {
    VisibilitySnapshot out = *this;
    if (readiness.empty())
        return out;
    // Agents the map does not name keep the readiness they had, and ids in the map that match no
    // agent are ignored.
    for (auto& a : out.allAgents)
        if (auto found = readiness.find(a.agentID); found != readiness.end())
            a.readiness = found->second;
    return out;
}

} // namespace zentrova::store
