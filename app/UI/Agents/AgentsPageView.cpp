/*
 * Draws the agents page: the user's own agents or an empty message, then a foldable section of
 * agents to add. `AgentsPageView::body` builds a new list from the model's two snapshots and
 * passes it, with the fold states it holds itself, to an `AgentsListContent` that lives for one
 * draw. Rows of all three lists come from `agentRow`, and both fold headers from
 * `agentsDisclosureRow`. A press either writes a fold state or calls `onOpenAgent` with the
 * agent's id.
 */
#include "app/UI/Agents/AgentsPageView.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/UI/Agents/AgentPagesModel.hpp"
#include "app/UI/Kit/MBCard.hpp"
#include "app/UI/Kit/MBGroupLabel.hpp"
#include "app/UI/Kit/MenuBarAgentMark.hpp"
#include "platform/ui/Views.hpp"
#include "store/Visibility/VisibilitySnapshot.hpp"

namespace zentrova::app {

using namespace ui;

namespace {

FlexFrame agentsFullWidth(Alignment alignment = Alignment::leading()) {
    FlexFrame frame;
    frame.maxWidth = infinity;
    frame.alignment = alignment;
    return frame;
}

} // namespace

// The row holds no state: the caller passes whether it is open and what a press does. The chevron
// is hidden from accessibility because the value already says open or closed.
Node agentsDisclosureRow(const std::string& title, bool isOpen, const std::string& id, Action action,
                         const MenuBarPalette& palette) {
    FlexFrame frame = agentsFullWidth();
    frame.minHeight = 34;
    auto label = HStack(VerticalAlignment::center, 10,
                        {Text(title).font(12).foreground(palette.primaryText()), Spacer(8),
                         Symbol(isOpen ? "chevron.up" : "chevron.down")
                             .font(9, FontWeight::semibold)
                             .foreground(palette.secondaryText().opacity(0.7))
                             .accessibilityHidden()})
                     .padding(Edge::horizontal, 10)
                     .frame(frame);
    return Button(std::move(action), std::move(label))
        .accessibilityIdentifier(id)
        .accessibilityValue(AppResources::tr(isOpen ? "已展开" : "已收起"));
}

// Builds the content from a finished list, without a model, and creates new fold states with the
// given starting values. Passing no value for `addStartsOpen` leaves that section to the rule in
// `addOpen`.
AgentsListContent AgentsListContent::make(AgentsPageListModel list,
                                          std::function<void(const std::string&)> onOpenAgent,
                                          std::optional<bool> addStartsOpen, bool moreStartsOpen) {
    AgentsListContent content;
    content.list = std::move(list);
    content.onOpenAgent = std::move(onOpenAgent);
    content.addOpenOverride = State<std::optional<bool>>(addStartsOpen);
    content.moreOpen = State<bool>(moreStartsOpen);
    return content;
}

bool AgentsListContent::addOpen() const {
    const auto& choice = addOpenOverride.get();
    // Until a choice is made, the section is open exactly when the user has no agents, so it folds
    // by itself once the first one appears. A stored choice wins from then on, whatever the list
    // holds.
    return choice ? *choice : list.mine.empty();
}

std::string AgentsListContent::rowLabel(const AgentsPageListModel::Row& row) {
    // Candidates carry no state and are read by name alone; an own agent named Foo that is ready
    // gives "Foo，可用" before translation.
    if (!row.state)
        return row.displayName;
    return AppResources::tr("%@，%@", {row.displayName, AgentsPageRowStates::title(*row.state)});
}

// Combined into one accessibility element, so the heading and the hint are read together.
Node AgentsListContent::emptyState(const MenuBarPalette& palette) const {
    return VStack(HorizontalAlignment::center, 10,
                  {Symbol("cpu")
                       .font(24)
                       .foreground(palette.secondaryText())
                       .frame(60, 60)
                       .background(Circle().fill(palette.cardFill()))
                       .accessibilityHidden(),
                   Text(AppResources::tr("还没有智能体"))
                       .font(14, FontWeight::semibold)
                       .foreground(palette.primaryText()),
                   Text(AppResources::tr("在电脑上装好一个，这里就会出现。"))
                       .font(11)
                       .foreground(palette.secondaryText())
                       .multilineTextAlignment(TextAlignment::center)
                       .lineLimit(std::nullopt)
                       .fixedSize(false, true)})
        .frame(agentsFullWidth(Alignment::center()))
        .padding(Edge::vertical, 20)
        .accessibilityElement(AccessibilityChildren::combine)
        .accessibilityIdentifier(emptyIdentifier);
}

Node AgentsListContent::agentRow(const AgentsPageListModel::Row& row, const MenuBarPalette& palette) const {
    std::vector<Node> items;
    items.push_back(Node(MenuBarAgentMark{row.agentID, row.displayName, 28}));
    items.push_back(Text(row.displayName).font(12).foreground(palette.primaryText()).lineLimit(1));
    items.push_back(Spacer(8));
    if (row.state)
        items.push_back(Node(AgentStatusWord{*row.state, palette, std::nullopt}));
    // The chevron promises a page behind the row, so it appears under the same condition as the
    // button below.
    if (onOpenAgent)
        items.push_back(Symbol("chevron.right")
                            .font(10, FontWeight::semibold)
                            .foreground(palette.secondaryText().opacity(0.7))
                            .accessibilityHidden());
    FlexFrame frame = agentsFullWidth();
    frame.minHeight = 44;
    Node stack =
        HStack(VerticalAlignment::center, 10, std::move(items)).padding(Edge::horizontal, 10).frame(frame);
    if (onOpenAgent) {
        // The callback and the id are copied into the action, because `row` and this content may
        // be gone by the time of the press.
        auto open = onOpenAgent;
        stack = Button([open, id = row.agentID] { open(id); }, std::move(stack));
    }
    // Label and ids are set after the optional wrapping, so they are the same whether or not the
    // row can be pressed.
    return std::move(stack)
        .accessibilityElement(AccessibilityChildren::combine)
        .accessibilityLabel(rowLabel(row))
        .accessibilityIdentifier(rowPrefix + row.agentID)
        .id(row.agentID);
}

Node AgentsListContent::addSection(const MenuBarPalette& palette) const {
    const bool open = addOpen();
    std::vector<Node> rows;
    auto choice = addOpenOverride;
    // The press stores the opposite of what is shown, which turns the automatic rule into a fixed
    // choice: with no agents the section starts open, and the first press stores false.
    rows.push_back(agentsDisclosureRow(
        AppResources::tr("添加智能体"), open, addIdentifier, [choice, open] { choice.set(!open); }, palette));
    if (open) {
        for (const auto& row : list.addPriority)
            rows.push_back(agentRow(row, palette));
        // Without further candidates there is no second fold header, whatever `moreOpen` holds.
        if (!list.addMore.empty()) {
            auto more = moreOpen;
            const bool moreShown = more.get();
            // This action reads the state at the moment of the press, while the header above uses
            // the value captured when drawn.
            rows.push_back(agentsDisclosureRow(
                AppResources::tr("更多"), moreShown, moreIdentifier, [more] { more.set(!more.get()); },
                palette));
            if (moreShown)
                for (const auto& row : list.addMore)
                    rows.push_back(agentRow(row, palette));
        }
    }
    return Node(MBCard{palette, 6, std::move(rows)});
}

Node AgentsListContent::body(const Environment& env) const {
    // Made from the environment on each draw, so the colours follow a change between light and
    // dark.
    const MenuBarPalette palette{env.dark()};
    std::vector<Node> children;
    if (list.mine.empty()) {
        children.push_back(emptyState(palette));
    } else {
        children.push_back(Node(MBGroupLabel{AppResources::tr("我的智能体"), palette}));
        std::vector<Node> rows;
        for (const auto& row : list.mine)
            rows.push_back(agentRow(row, palette));
        children.push_back(Node(MBCard{palette, 6, std::move(rows)}));
    }
    // Added in both cases; beside the empty message it is open by default.
    children.push_back(addSection(palette));
    return VStack(HorizontalAlignment::center, 10, std::move(children)).accessibilityIdentifier(identifier);
}

// The fold states are assigned from the page view rather than created through
// `AgentsListContent::make`, which would start them anew at each draw and lose what the user
// unfolded. `model` is followed without a check, so it must be set before drawing.
Node AgentsPageView::body(const Environment& env) const {
    AgentsListContent content;
    content.list = AgentsPageListModel::make(model->visibility(), model->dependencies());
    content.onOpenAgent = onOpenAgent;
    content.addOpenOverride = addOpenOverride;
    content.moreOpen = moreOpen;
    return content.body(env);
}

} // namespace zentrova::app
