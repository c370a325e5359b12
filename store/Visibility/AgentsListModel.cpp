/*
 * Splits agents into the user's own and those that can be added. Snapshot agents are first reduced
 * to one per id; the visible ones are sorted and given a merged state, and the others join
 * unlisted catalog ids as candidates. Candidates are sorted once, then dealt into the two add
 * groups, so each group keeps that order.
 */
#include "store/Visibility/AgentsListModel.hpp"

#include "kit/Agents/AgentCatalog.hpp"
#include "store/Visibility/AgentRowStateMerge.hpp"
#include "store/Visibility/VisibilityDerivation.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace zentrova::store {

AgentsListModel
AgentsListModel::make(const VisibilitySnapshot& snapshot,
                      const std::function<std::vector<AgentComputerFact>(const std::string&)>& facts,
                      const std::vector<std::string>& catalogIDs) {
    // The first occurrence of an id decides; a repeated one is passed over everywhere below.
    std::vector<const VisibilityAgent*> agents;
    // Doubles as the set of ids already seen and as the position lookup for candidates further
    // down.
    std::map<std::string, std::int64_t> order;
    for (const auto& a : snapshot.allAgents)
        if (order.emplace(a.agentID, a.sortOrder).second)
            agents.push_back(&a);

    AgentsListModel out;
    std::vector<const VisibilityAgent*> visible;
    for (const auto* a : agents)
        if (a->visible())
            visible.push_back(a);
    std::stable_sort(visible.begin(), visible.end(),
                     [](const auto* a, const auto* b) { return VisibilityDerivation::agentOrder(*a, *b); });
    for (const auto* a : visible)
        out.mine.push_back({a->agentID, a->displayName, AgentRowStateMerge::merge(facts(a->agentID), true)});

    std::vector<AgentListItem> candidates;
    // An agent hidden by an override appears in no list: it is skipped here, and its id in `order`
    // keeps the catalog loop from adding it.
    for (const auto* a : agents)
        if (!a->visible() && !a->overrideMode)
            candidates.push_back({a->agentID, a->displayName, std::nullopt});
    std::set<std::string> taken;
    for (const auto& id : catalogIDs)
        if (!order.contains(id) && taken.insert(id).second)
            candidates.push_back({id, kit::AgentCatalog::displayName(id), std::nullopt});

    auto position = [&](const std::string& id) {
        auto found = order.find(id);
        // Catalog ids absent from the snapshot take the largest position, so they land in
        // `addMore`, ordered by name and then id.
        return found == order.end() ? std::numeric_limits<std::int64_t>::max() : found->second;
    };
    std::vector<std::pair<std::tuple<std::int64_t, std::string, std::string>, AgentListItem>> keyed;
    // Braced initialisers are evaluated left to right, so the key has read the item before it is
    // moved from.
    for (auto& c : candidates)
        keyed.push_back({{position(c.agentID), VisibilityDerivation::lowercased(c.displayName), c.agentID},
                         std::move(c)});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [key, item] : keyed)
        (std::get<0>(key) < prioritySortOrderLimit ? out.addPriority : out.addMore)
            .push_back(std::move(item));
    return out;
}

} // namespace zentrova::store
