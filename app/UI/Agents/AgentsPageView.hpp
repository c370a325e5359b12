#pragma once
// The panel's agents page: the user's agents with their states (or, without any, an empty state),
// then a card that folds out the agents worth adding, the others behind a second fold. A row hands
// its id to `onOpenAgent`; the page itself installs, logs in and hides nothing.

#include "app/UI/Agents/AgentsPageListModel.hpp"
#include "platform/ui/Binding.hpp"
#include "platform/ui/Node.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::app {

class AgentPagesModel;

struct AgentsListContent {
    static constexpr const char* identifier = "zentrova.menubar.agents";
    static constexpr const char* emptyIdentifier = "zentrova.agents.empty";
    static constexpr const char* addIdentifier = "zentrova.agents.add";
    static constexpr const char* moreIdentifier = "zentrova.agents.more";
    static constexpr const char* rowPrefix = "zentrova.agents.row.";

    AgentsPageListModel list{};
    /// Without it the rows cannot be tapped and carry no chevron.
    std::function<void(const std::string&)> onOpenAgent{};
    /// The user's choice whether the add section is open; absent, it is open while `mine` is empty.
    ui::State<std::optional<bool>> addOpenOverride{};
    ui::State<bool> moreOpen{false};

    static AgentsListContent make(AgentsPageListModel list,
                                  std::function<void(const std::string&)> onOpenAgent,
                                  std::optional<bool> addStartsOpen = std::nullopt,
                                  bool moreStartsOpen = false);

    bool addOpen() const;
    /// The row's accessibility label: the name alone without a state, else "名字，状态".
    static std::string rowLabel(const AgentsPageListModel::Row& row);

    ui::Node body(const ui::Environment& env) const;

private:
    ui::Node emptyState(const MenuBarPalette& palette) const;
    ui::Node addSection(const MenuBarPalette& palette) const;
    ui::Node agentRow(const AgentsPageListModel::Row& row, const MenuBarPalette& palette) const;
};

/// A fold's button: the title, a chevron up when open and down when closed, "已展开"/"已收起".
ui::Node agentsDisclosureRow(const std::string& title, bool isOpen, const std::string& id, ui::Action action,
                             const MenuBarPalette& palette);

struct AgentsPageView {
    std::shared_ptr<AgentPagesModel> model;
    std::function<void(const std::string&)> onOpenAgent{};
    /// The content's view state, kept by the host while the page is shown.
    ui::State<std::optional<bool>> addOpenOverride{};
    ui::State<bool> moreOpen{false};

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
