/*
 * Sorts agents into the lists of the agents page and gives their states words and colours. `make`
 * divides the snapshot's agents by visibility, adds the catalog ids the snapshot does not know,
 * drops hidden candidates, and only then sorts and splits them. For the user's own agents `of`
 * finds the probe result of an id and `from` reduces it to a row state, which `title` and `tint`
 * turn into what `AgentStatusWord` draws. The functions keep nothing between calls, so equal input
 * gives equal lists.
 */
#include "app/UI/Agents/AgentsPageListModel.hpp"

#include "app/Localization/AppResources.hpp"
#include "kit/Agents/AgentCatalog.hpp"
#include "platform/text/Text.hpp"
#include "platform/ui/Views.hpp"
#include "store/Visibility/VisibilitySnapshot.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <set>

namespace zentrova::app {

using namespace ui;

std::string AgentsPageRowStates::title(AgentsPageRowState state) {
    switch (state) {
    case AgentsPageRowState::ready:
        return AppResources::tr("可用");
    case AgentsPageRowState::needsLogin:
        return AppResources::tr("需要登录");
    case AgentsPageRowState::needsAttention:
        return AppResources::tr("需要处理");
    case AgentsPageRowState::notInstalled:
        return AppResources::tr("未安装");
    // Leaves the switch for the shared return, which also answers for a value without a case.
    case AgentsPageRowState::checking:
        break;
    }
    return AppResources::tr("检查中");
}

AgentsPageRowState AgentsPageRowStates::from(const InstallationState& state) {
    switch (state.kind) {
    case InstallationState::Kind::available:
        return AgentsPageRowState::ready;
    // A tool that is present but too old is shown as needing attention, not as missing.
    case InstallationState::Kind::upgradeRequired:
        return AgentsPageRowState::needsAttention;
    case InstallationState::Kind::checking:
        return AgentsPageRowState::checking;
    case InstallationState::Kind::missing:
        return AgentsPageRowState::notInstalled;
    case InstallationState::Kind::loginMissing:
        break;
    }
    return AgentsPageRowState::needsLogin;
}

AgentsPageRowState AgentsPageRowStates::of(const std::string& agentID,
                                           const DependencySnapshot& dependencies) {
    const auto tool = AgentCLIs::parse(agentID);
    // An id that does not parse to a tool has no entry to look up, so the snapshot is not
    // consulted.
    return tool ? from(dependencies[*tool]) : AgentsPageRowState::notInstalled;
}

namespace {

using Row = AgentsPageListModel::Row;
using SortOrders = std::map<std::string, std::int64_t>;

/// Sort order, then the lower-cased name, then the id, each in code-point order (byte order of
/// UTF-8); an id without a sort order counts as the largest.
bool agentRowBefore(const SortOrders& orders, const Row& a, const Row& b) {
    auto orderOf = [&](const std::string& id) {
        auto it = orders.find(id);
        // The largest value puts agents without an order behind those with a smaller one; among
        // themselves they go by name.
        return it == orders.end() ? std::numeric_limits<std::int64_t>::max() : it->second;
    };
    const auto oa = orderOf(a.agentID);
    const auto ob = orderOf(b.agentID);
    if (oa != ob)
        return oa < ob;
    // Lower-casing puts "alpha" before "Beta"; by raw bytes the capital B would come first.
    const auto na = platform::text::lowercased(a.displayName);
    const auto nb = platform::text::lowercased(b.displayName);
    if (na != nb)
        return na < nb;
    // The id settles equal names, so distinct agents never tie and the result does not depend on
    // `std::sort`, which does not keep the order of ties.
    return a.agentID < b.agentID;
}

// One fact is enough to keep an agent that is not visible out of the candidates; it then appears
// in no list.
bool hasAnyFact(const store::VisibilityAgent& agent) {
    return agent.installedAny || agent.customConfigured || agent.usedBefore || agent.hasConversation;
}

} // namespace

AgentsPageListModel AgentsPageListModel::make(const store::VisibilitySnapshot& snapshot,
                                              const DependencySnapshot& dependencies) {
    std::vector<std::string> ids;
    for (const auto& entry : kit::AgentCatalog::entries())
        ids.push_back(entry.id);
    return make(snapshot, dependencies, ids);
}

AgentsPageListModel AgentsPageListModel::make(const store::VisibilitySnapshot& snapshot,
                                              const DependencySnapshot& dependencies,
                                              const std::vector<std::string>& catalogIDs) {
    // An id the snapshot lists twice counts by its first row, as everywhere an agent is looked up.
    SortOrders orders;
    // Gathered from every row, including repeated ids, unlike `agents`, which takes the first row
    // of an id.
    std::set<std::string> hidden;
    std::vector<const store::VisibilityAgent*> agents;
    for (const auto& agent : snapshot.allAgents) {
        if (agent.overrideMode == db::VisibilityOverrideMode::hide)
            hidden.insert(agent.agentID);
        // `emplace` reports true only for an id's first row. The stored pointers refer into
        // `snapshot`, which must stay unchanged until the loop below is done.
        if (orders.emplace(agent.agentID, agent.sortOrder).second)
            agents.push_back(&agent);
    }
    auto before = [&orders](const Row& a, const Row& b) { return agentRowBefore(orders, a, b); };

    AgentsPageListModel list;
    std::vector<Row> candidates;
    for (const auto* agent : agents) {
        if (agent->visible())
            list.mine.push_back(
                {agent->agentID, agent->displayName, AgentsPageRowStates::of(agent->agentID, dependencies)});
        else if (!agent->overrideMode && !hasAnyFact(*agent))
            candidates.push_back({agent->agentID, agent->displayName, std::nullopt});
    }
    std::set<std::string> offered;
    // An id the snapshot knows is skipped even if it ended up in no list, so the catalog cannot
    // bring it back. `offered` drops repeats within the catalog ids.
    for (const auto& id : catalogIDs)
        if (!orders.count(id) && offered.insert(id).second)
            candidates.push_back({id, kit::AgentCatalog::displayName(id), std::nullopt});
    // A snapshot candidate has no override in its first row, so what goes here is an agent that a
    // later row of the same id hides.
    std::erase_if(candidates, [&](const Row& row) { return hidden.count(row.agentID) > 0; });

    std::sort(list.mine.begin(), list.mine.end(), before);
    std::sort(candidates.begin(), candidates.end(), before);
    for (auto& row : candidates) {
        // Order 99 goes to `addPriority`; order 100, or no known order, goes to `addMore`. Walking
        // the sorted candidates leaves both lists sorted, and the lookup must come before the row
        // is moved from.
        auto it = orders.find(row.agentID);
        (it != orders.end() && it->second < 100 ? list.addPriority : list.addMore).push_back(std::move(row));
    }
    return list;
}

Color AgentStatusWord::tint(AgentsPageRowState state, const MenuBarPalette& palette) {
    switch (state) {
    case AgentsPageRowState::ready:
        return palette.positive();
    case AgentsPageRowState::needsLogin:
    case AgentsPageRowState::needsAttention:
        return palette.caution();
    case AgentsPageRowState::notInstalled:
    case AgentsPageRowState::checking:
        break;
    }
    return palette.neutral();
}

Node AgentStatusWord::body(const Environment&) const {
    return HStack(VerticalAlignment::center, 4,
                  {Circle().fill(tint(state, palette)).frame(6, 6),
                   Text(title ? *title : AgentsPageRowStates::title(state))
                       .font(11)
                       .foreground(palette.secondaryText())
                       .lineLimit(1)})
        .accessibilityHidden();
}

} // namespace zentrova::app
