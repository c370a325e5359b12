#pragma once
// The home page of the tray panel: one column of cards that tells whether this computer is connected,
// who is signed in, what was used today, what the quotas and agents are doing, and the panel's
// buttons. A pure view of one MenuBarDashboardData; every action is its host's, and its only state is
// the two flags of its entrance, which its host keeps across builds.

#include "app/Dashboard/MenuBarDashboardData.hpp"
#include "app/UI/Kit/MenuBarPalette.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/ui/Binding.hpp"
#include "platform/ui/Node.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::platform {
class Sleeper;
}

namespace zentrova::app {

class SessionRobotHolds;

struct MenuBarDashboardView {
    /// The entrance: sections revealed, trend bars at full height; `instant` while the entrance puts
    /// both back without animation.
    struct Entrance {
        bool shown = false;
        bool barsGrown = false;
        bool instant = false;
    };

    MenuBarDashboardData data{};
    /// Identity of the current opening of the panel; a new value replays the entrance.
    std::int64_t openGeneration = 0;
    /// Whether the entrance runs at all.
    bool animated = true;
    ui::Action onSendFiles{};
    ui::Action onSettings{};
    /// The sessions button shows only with this action.
    std::optional<ui::Action> onOpenSessions{};
    ui::Action onOpenPanel{};
    ui::Action onRefresh{};
    ui::Action onQuit{};
    std::function<void(MenuBarPermissionKind)> onPermission{};
    ui::Action onTerminalNotifyOn{};
    ui::Action onAccountLogout{};
    /// The entrance's flags; a new view starts with both false.
    ui::State<Entrance> entrance{};
    /// The places of the agents card's robots in the animation budget, by agent id, kept by the host
    /// across builds; a robot that waits claims again when another gives its place back. Without it
    /// the robots are still.
    std::shared_ptr<SessionRobotHolds> robots{};
    /// Asks the host to build the view again after the entrance changed its flags.
    ui::Action onEntranceChange{};
    /// Paces the entrance's 20 ms pause (the model's sleeper); without one the animated entrance
    /// reveals the sections without the pause.
    platform::Sleeper* sleeper = nullptr;

    /// The word for an agent state: the glossary's status words, "空闲" the dashboard's own.
    static std::string stateText(MenuBarAgentState state);

    /// The usage line of the connection card.
    std::string todayHeadline() const;
    ui::Node connectionCard(const MenuBarPalette& palette) const;
    ui::Node accountRow(const std::string& email, const MenuBarPalette& palette) const;
    ui::Node terminalNotifyRow(const MenuBarPalette& palette) const;
    std::vector<ui::Node> buttonsRows(const MenuBarPalette& palette) const;
    static ui::Node pillButton(const std::string& title, ui::Color fill, ui::Color color,
                               const std::string& id, ui::Action action);
    /// One section revealed by the entrance (index `index` sets its delay).
    ui::Node stagger(ui::Node section, int index, bool reduceMotion) const;
    /// Plays the entrance once; the host runs it as the view's task keyed by `openGeneration`.
    platform::Async<void> runOpenAnimation(bool reduceMotion) const;

    ui::Node quotaCard(const MenuBarPalette& palette) const;
    ui::Node quotaAgentBlock(const kit::UsageQuotaCard& card, const MenuBarPalette& palette) const;
    ui::Node quotaWindowRow(const kit::UsageQuotaWindowDisplay& window, const MenuBarPalette& palette) const;
    ui::Node agentsCard(const MenuBarPalette& palette, bool reduceMotion) const;
    ui::Node trendPermissionsCard(const MenuBarPalette& palette, bool reduceMotion) const;
    ui::Node bars(const MenuBarPalette& palette, bool reduceMotion) const;
    /// The share of a quota bar that is filled, 0 to 1: the used percentage limited to 0...100 (absent,
    /// negative or not a number gives 0).
    static double quotaFill(const kit::UsageQuotaWindowDisplay& window);
    /// The heights of the trend bars in points, oldest first.
    std::vector<double> barHeights(bool reduceMotion) const;

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
