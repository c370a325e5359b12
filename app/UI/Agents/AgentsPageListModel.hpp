#pragma once
// The agents of this computer in three lists (the user's own with their state, the candidates most
// worth adding, the other candidates), built afresh from the visibility and dependency snapshots on
// every draw of the agents page; the five states an agent shows, with their words and dot colours,
// and the small status word that draws one.

#include "app/Agents/DependencySnapshot.hpp"
#include "app/UI/Kit/MenuBarPalette.hpp"
#include "platform/ui/Node.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::store {
struct VisibilitySnapshot;
}

namespace zentrova::app {

enum class AgentsPageRowState { ready, needsLogin, needsAttention, notInstalled, checking };

struct AgentsPageRowStates {
    /// The state's word ("可用", "需要登录", "需要处理", "未安装", "检查中"), localised.
    static std::string title(AgentsPageRowState state);
    /// The state of a tool the dependency probe looks for.
    static AgentsPageRowState from(const InstallationState& state);
    /// The state of an agent id: `notInstalled` for an id that is no agent tool of this computer.
    static AgentsPageRowState of(const std::string& agentID, const DependencySnapshot& dependencies);
};

struct AgentsPageListModel {
    struct Row {
        std::string agentID;
        std::string displayName;
        /// Present on the user's agents, absent on every candidate.
        std::optional<AgentsPageRowState> state;
        friend bool operator==(const Row&, const Row&) = default;
    };

    std::vector<Row> mine;
    /// Candidates whose sort order is known and below 100.
    std::vector<Row> addPriority;
    std::vector<Row> addMore;

    /// Over the catalog's agents.
    static AgentsPageListModel make(const store::VisibilitySnapshot& snapshot,
                                    const DependencySnapshot& dependencies);
    /// Over the given catalog ids (in catalog order), named by the catalog.
    static AgentsPageListModel make(const store::VisibilitySnapshot& snapshot,
                                    const DependencySnapshot& dependencies,
                                    const std::vector<std::string>& catalogIDs);

    friend bool operator==(const AgentsPageListModel&, const AgentsPageListModel&) = default;
};

/// A dot in the state's colour and the state's word (or `title`), hidden from accessibility: the rows
/// that show it carry the word in their own label.
struct AgentStatusWord {
    AgentsPageRowState state = AgentsPageRowState::checking;
    MenuBarPalette palette{};
    std::optional<std::string> title{};

    static ui::Color tint(AgentsPageRowState state, const MenuBarPalette& palette);

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
