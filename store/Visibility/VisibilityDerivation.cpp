/*
 * Derives a visibility snapshot from plain facts in one pass per kind. Computers go first, because
 * an agent counts as installed only on a visible one; usage entries come after both, because they
 * need a visible computer and a visible agent. Agents and modules are all kept with their override
 * attached, while computers and usage entries that fail are dropped. The order functions define
 * the sorting, and two sorts restate it as precomputed keys.
 */
#include "store/Visibility/VisibilityDerivation.hpp"

#include "platform/text/Text.hpp"

#include <algorithm>
#include <unordered_set>

namespace zentrova::store {

using db::VisibilityOverrideMode;

namespace {

// Nothing means no override, which leaves the decision to the facts.
std::optional<VisibilityOverrideMode> lookup(const VisibilityOverrides::Map& map, const std::string& id) {
    auto found = map.find(id);
    if (found == map.end())
        return std::nullopt;
    return found->second;
}

/// Sorts by a key computed once per element (lower-casing inside a comparator would repeat it for
/// every comparison), stably.
template <typename T, typename Key>
void sortByKey(std::vector<T>& items, Key&& key) {
    using K = decltype(key(items.front()));
    // Pairs each key with its element's index. Only keys are compared, so elements with equal keys
    // keep their input order.
    std::vector<std::pair<K, std::size_t>> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        keys.emplace_back(key(items[i]), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    // Each index occurs exactly once, so no element is moved from twice.
    for (auto& [k, i] : keys)
        sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

} // namespace

std::string VisibilityDerivation::lowercased(const std::string& text) {
    // Pure ASCII text is mapped byte by byte; one byte of 0x80 or more sends the whole text
    // through the Unicode mapping.
    if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; })) {
        std::string out = text;
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return platform::text::lowercased(text);
}

bool VisibilityDerivation::machineOrder(const VisibilityMachine& a, const VisibilityMachine& b) {
    const auto ka = lowercased(a.name());
    const auto kb = lowercased(b.name());
    // Names differing only in case, such as "Mac" and "mac", compare equal here and are told apart
    // by id.
    if (ka != kb)
        return ka < kb;
    return a.machineID < b.machineID;
}

// `derive` sorts agents by a key tuple with these same three parts; change both together, or lists
// sorted with this function will disagree with `allAgents`.
bool VisibilityDerivation::agentOrder(const VisibilityAgent& a, const VisibilityAgent& b) {
    if (a.sortOrder != b.sortOrder)
        return a.sortOrder < b.sortOrder;
    const auto ka = lowercased(a.displayName);
    const auto kb = lowercased(b.displayName);
    if (ka != kb)
        return ka < kb;
    return a.agentID < b.agentID;
}

// Compares ids byte by byte with no lower-casing, so `derive` can use it directly as a comparator
// without precomputed keys.
bool VisibilityDerivation::moduleOrder(const VisibilityModule& a, const VisibilityModule& b) {
    if (a.sortOrder != b.sortOrder)
        return a.sortOrder < b.sortOrder;
    return a.moduleID < b.moduleID;
}

bool VisibilityDerivation::usageOrder(const VisibilityUsageRow& a, const VisibilityUsageRow& b) {
    if (a.machineID != b.machineID)
        return a.machineID < b.machineID;
    return a.agentID < b.agentID;
}

VisibilitySnapshot VisibilityDerivation::derive(const VisibilityInput& input) {
    const VisibilityOverrides& overrides = input.overrides;
    VisibilitySnapshot out;
    out.overrides = overrides;

    std::unordered_set<std::string> visibleMachines;
    for (const auto& m : input.machines) {
        // Tested before the override, so a "show" override cannot bring back a deleted, retired or
        // merged computer.
        if (m.isDeleted || m.isRetired || m.isMerged)
            continue;
        const auto mode = lookup(overrides.machines, m.machineID);
        // An override replaces the facts entirely: "hide" drops even a computer with a
        // conversation, and "show" admits one with no facts at all.
        const bool passes = mode ? *mode == VisibilityOverrideMode::show
                                 : (m.lastSeenMs || m.confirmedByServer || m.hasConversation || m.usedBefore);
        if (!passes)
            continue;
        visibleMachines.insert(m.machineID);
        out.machines.push_back({m.machineID, m.displayName, m.lastSeenMs, m.isOnline, m.monitorOnly,
                                m.hasPendingApproval, m.hasRunningSession, mode});
    }

    out.allAgents.reserve(input.agents.size());
    for (const auto& a : input.agents) {
        VisibilityAgent agent;
        agent.agentID = a.agentID;
        // An agent without a display name shows its id, which then also serves as its sorting
        // name.
        agent.displayName = a.displayName.value_or(a.agentID);
        agent.inCatalog = a.inCatalog;
        agent.defEnabled = a.defEnabled;
        agent.sortOrder = a.sortOrder;
        // An agent found only on computers that were dropped above is not installed for this
        // purpose, though another fact may still make it visible.
        agent.installedAny = std::any_of(a.installedMachineIDs.begin(), a.installedMachineIDs.end(),
                                         [&](const auto& id) { return visibleMachines.contains(id); });
        agent.customConfigured = a.customConfigured;
        agent.usedBefore = a.usedBefore;
        agent.hasConversation = a.hasConversation;
        agent.readiness = a.readiness;
        agent.overrideMode = lookup(overrides.agents, a.agentID);
        out.allAgents.push_back(std::move(agent));
    }
    // The same order as `agentOrder`, with each name lower-cased once.
    sortByKey(out.allAgents, [](const VisibilityAgent& a) {
        return std::tuple(a.sortOrder, lowercased(a.displayName), a.agentID);
    });

    out.allModules.reserve(input.modules.size());
    for (const auto& m : input.modules)
        out.allModules.push_back({m.moduleID, m.label, m.surfaces, m.kind, m.sortOrder, m.alwaysVisible,
                                  m.hasData, lookup(overrides.modules, m.moduleID)});
    std::stable_sort(out.allModules.begin(), out.allModules.end(), moduleOrder);

    // Must follow the agent loop, since `visible()` reads the override and installation state set
    // there.
    std::unordered_set<std::string> visibleAgents;
    for (const auto& a : out.allAgents)
        if (a.visible())
            visibleAgents.insert(a.agentID);

    for (const auto& u : input.usage) {
        if (!visibleMachines.contains(u.machineID) || !visibleAgents.contains(u.agentID))
            continue;
        // Only "hide" has an effect here; a "show" in this map cannot restore an entry whose
        // computer or agent is not visible.
        if (lookup(overrides.usageAgents, u.agentID) == VisibilityOverrideMode::hide)
            continue;
        // A data window is enough whatever the status says; without one, only "ok" and "partial"
        // reach the data tier.
        const bool data = u.status == "ok" || u.status == "partial" || u.hasDataWindow;
        out.usage.push_back({u.machineID, u.agentID, u.status,
                             data ? VisibilityUsageRow::Tier::data : VisibilityUsageRow::Tier::statusOnly,
                             u.hasKnownQuotaWindow});
    }
    std::stable_sort(out.usage.begin(), out.usage.end(), usageOrder);

    // The same order as `machineOrder`. Sorting can wait until here because the usage filter works
    // on the id set, not on this list.
    sortByKey(out.machines,
              [](const VisibilityMachine& m) { return std::pair(lowercased(m.name()), m.machineID); });
    return out;
}

} // namespace zentrova::store
