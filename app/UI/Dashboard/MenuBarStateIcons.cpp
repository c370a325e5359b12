#include "app/UI/Dashboard/MenuBarStateIcons.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/UI/Robot/AgentBotMark.hpp"
#include "app/UI/SessionsWindow/SessionRowView.hpp"
#include "platform/ui/Views.hpp"

namespace zentrova::app {

using namespace ui;

std::string ConnectionPill::title(MenuBarConnection state) {
    switch (state) {
    case MenuBarConnection::connected:
        return AppResources::tr("已连接");
    case MenuBarConnection::connecting:
        return AppResources::tr("连接中");
    case MenuBarConnection::disconnected:
        break;
    }
    return AppResources::tr("已断开");
}

MenuBarColorRole ConnectionPill::role(MenuBarConnection state) {
    switch (state) {
    case MenuBarConnection::connected:
        return MenuBarColorRole::positive;
    case MenuBarConnection::connecting:
        return MenuBarColorRole::caution;
    case MenuBarConnection::disconnected:
        break;
    }
    return MenuBarColorRole::neutral;
}

Node ConnectionPill::body(const Environment&) const {
    const auto colour = palette.color(role(state));
    const auto text = title(state);
    return Text(text)
        .font(10, FontWeight::semibold)
        .foreground(colour)
        .padding(EdgeInsets{3, 8, 3, 8})
        .background(Capsule().fill(colour.opacity(palette.dark ? 0.22 : 0.14)))
        .accessibilityElement(AccessibilityChildren::ignore)
        .accessibilityLabel(AppResources::tr("连接状态：%@", {text}))
        .accessibilityIdentifier("zentrova.menubar.connection");
}

double WaitingBreath::phase(std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return seconds % 2 == 0 ? 1.0 : 1.04;
}

Node WaitingBreath::apply(Node content, double side) const {
    if (!active)
        return std::move(content).frame(side, side);
    return TimelineView(phaseLength,
                        [content, side](std::chrono::system_clock::time_point now) {
                            const double scaled = side * phase(now);
                            return Node(content).frame(scaled, scaled).frame(side, side);
                        })
        .animation(Animation::easeInOut(phaseLength));
}

AgentBotLook AgentStateIcon::look(MenuBarAgentState state) {
    AgentBotFacts facts{};
    facts.status = static_cast<domain::ConversationStatus>(static_cast<int>(state));
    facts.activity = AgentBotFacts::Activity::plain;
    facts.doneIsFresh = true;
    return AgentBotLooks::derive(facts);
}

std::string AgentStateIcon::badgeSymbol(MenuBarAgentState state) {
    switch (state) {
    case MenuBarAgentState::running:
        return "rays";
    case MenuBarAgentState::waiting:
        return "hand.raised.fill";
    case MenuBarAgentState::done:
        return "checkmark";
    case MenuBarAgentState::idle:
        return "ellipsis";
    case MenuBarAgentState::failed:
        return "exclamationmark";
    case MenuBarAgentState::offline:
        return "wifi.slash";
    case MenuBarAgentState::possiblyStuck:
        return "hourglass";
    }
    return "ellipsis";
}

MenuBarColorRole AgentStateIcon::badgeRole(MenuBarAgentState state) {
    switch (state) {
    case MenuBarAgentState::running:
        return MenuBarColorRole::accent;
    case MenuBarAgentState::done:
        return MenuBarColorRole::positive;
    case MenuBarAgentState::waiting:
    case MenuBarAgentState::failed:
    case MenuBarAgentState::possiblyStuck:
        return MenuBarColorRole::caution;
    case MenuBarAgentState::idle:
    case MenuBarAgentState::offline:
        break;
    }
    return MenuBarColorRole::neutral;
}

Node AgentStateIcon::badge() const {
    auto disc = ZStack({
        Circle().fill(palette.color(badgeRole(row.state))),
        Circle().stroke(palette.cardFill(), 1.5),
        Symbol(badgeSymbol(row.state)).font(8, FontWeight::bold).foreground(Color::white()),
    });
    const bool breathes = row.state == MenuBarAgentState::waiting && animated;
    return WaitingBreath{breathes}
        .apply(std::move(disc), badgeSide)
        .accessibilityIdentifier("zentrova.menubar.badge");
}

Node AgentStateIcon::body(const Environment& env) const {
    AgentBotMark mark;
    mark.id = row.id;
    mark.name = row.name;
    mark.size = 28;
    mark.look = look(row.state);
    mark.ground = palette.dark ? AgentBotGround::dark : AgentBotGround::light;
    mark.placement = AgentBotPlacement::header;
    mark.animated = animated;
    AgentBotConditions conditions;
    conditions.reduceMotion = env.reduceMotion;
    conditions.displayScale = env.displayScale;
    const auto still = robotHold ? nullptr : std::make_shared<AgentBotMarkState>();
    const AgentBotMarkState& state = robotHold ? robotHold->mark : *still;
    auto icon = ZStack(Alignment::topLeading(),
                       {
                           mark.view(state, conditions).offset(1, 1),
                           badge().offset(15, 1),
                       })
                    .frame(width, height, Alignment::topLeading())
                    .accessibilityHidden(true);
    if (!robotHold)
        return icon;
    return holdRobotPlace(std::move(icon), robotHold, mark.look, AgentBotPlacement::header);
}

} // namespace zentrova::app
