#pragma once
// The small state pieces of the dashboard: the capsule naming the connection, an agent's robot with
// the badge of its state, and the breathing of that badge while the agent waits for the user.

#include "app/Dashboard/MenuBarDashboardData.hpp"
#include "app/UI/Kit/MenuBarPalette.hpp"
#include "app/UI/Robot/AgentBotLook.hpp"
#include "platform/ui/Node.hpp"

#include <memory>
#include <string>

namespace zentrova::app {

struct SessionRobotHold;

struct ConnectionPill {
    MenuBarConnection state = MenuBarConnection::disconnected;
    MenuBarPalette palette{};

    /// "已连接", "连接中", "已断开", localised.
    static std::string title(MenuBarConnection state);
    static MenuBarColorRole role(MenuBarConnection state);

    ui::Node body(const ui::Environment& env) const;
};

/// The content scaled between 1.0 and 1.04 about its centre, one change a second eased in and out,
/// for as long as it is shown and `active`; unchanged otherwise.
struct WaitingBreath {
    static constexpr std::chrono::milliseconds phaseLength{1000};
    bool active = false;

    /// The phase at `now`: 1.0 in even seconds, 1.04 in odd ones.
    static double phase(std::chrono::system_clock::time_point now);
    /// `content` drawn in a square of `side` points, breathing when active.
    ui::Node apply(ui::Node content, double side) const;
};

struct AgentStateIcon {
    static constexpr double width = 34;
    static constexpr double height = 30;
    static constexpr double badgeSide = 16;

    MenuBarAgentRow row{};
    MenuBarPalette palette{};
    bool animated = false;
    /// The robot's place in the animation budget, kept by the owner's robot holds across builds (so
    /// a robot that waits claims again when another gives its place back); a still robot when absent.
    std::shared_ptr<SessionRobotHold> robotHold{};

    /// The robot's look for a row state alone.
    static AgentBotLook look(MenuBarAgentState state);
    static std::string badgeSymbol(MenuBarAgentState state);
    static MenuBarColorRole badgeRole(MenuBarAgentState state);

    ui::Node badge() const;
    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
