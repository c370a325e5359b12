#pragma once
// The dashboard bound to the central model: at every build it reads the model's dashboard data (so it
// is built again whenever the model changes) and binds the dashboard's actions to the model's
// operations and its host's.

#include "app/UI/Dashboard/MenuBarDashboardView.hpp"

#include <memory>
#include <optional>

namespace zentrova::app {

class ZentrovaModel;

struct MenuBarDashboardLiveView {
    std::shared_ptr<ZentrovaModel> model;
    ui::Action onSendFiles{};
    ui::Action onSettings{};
    ui::Action onOpenPanel{};
    ui::Action onAccountLogout{};
    std::optional<ui::Action> onOpenSessions{};
    /// Ends the application (the host's quit sequence).
    ui::Action onQuit{};
    /// The entrance flags, kept by the host across builds; and how the entrance asks for a new build.
    ui::State<MenuBarDashboardView::Entrance> entrance{};
    ui::Action onEntranceChange{};
    /// The agents card's robot places, kept by the host across builds.
    std::shared_ptr<SessionRobotHolds> robots{};

    MenuBarDashboardView dashboard(std::chrono::system_clock::time_point now) const;
    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
