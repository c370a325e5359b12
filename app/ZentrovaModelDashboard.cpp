// The central model's dashboard members: the value the tray panel's home page draws, built afresh from
// the model's state at every call, and the visibility snapshot the panel's pages filter by.

#include "app/Dashboard/MenuBarDashboardBuilder.hpp"
#include "app/Mirror/Controller/TerminalMirrorController.hpp"
#include "app/System/ComputerVisibility.hpp"
#include "app/Usage/UsageCollector.hpp"
#include "app/ZentrovaModel.hpp"

#include <set>

namespace zentrova::app {

MenuBarDashboardData ZentrovaModel::menuBarDashboardData(platform::Clock::WallTime now) {
    const auto collector = usageCollector.get();
    const auto shown = visibility();
    MenuBarDashboardInputs in;
    if (collector && collector->lastSnapshotV2())
        in.sections = &collector->lastSnapshotV2()->agents;
    in.visibility = &shown;
    in.dependencies = &dependencies.get();
    in.liveAgentIDs = &liveAgentIDs.get();
    in.usageReportingEnabled = usageReportingEnabled.get();
    if (in.usageReportingEnabled)
        in.usageInstalledAgentIDs = usageInstalledAgentIDs();
    in.permissions = &permissions.get();
    in.fullDiskAccess = fullDiskAccessState();
    in.computerName = menuBarComputerName();
    in.latencyMs = serverLatencyMs.get();
    in.daemonState = daemonState.get();
    if (const auto mirror = terminalMirror.get())
        in.terminalMirror = std::pair{mirror->decided(), mirror->enabled()};
    in.credentialsExist = credentialsExist.get();
    in.accountEmailMasked = accountEmailMasked.get();
    return MenuBarDashboardBuilder::build(in, now, domain::AppCalendar::current());
}

store::VisibilitySnapshot ZentrovaModel::visibility() {
    std::set<std::string> installed;
    const auto& installs = dependencies.get();
    for (const auto agent : AgentCLIs::all())
        if (MenuBarDashboardBuilder::isInstalled(installs[agent]))
            installed.insert(AgentCLIs::rawValue(agent));
    const auto collector = usageCollector.get();
    std::optional<kit::UsageSnapshotV2> last;
    if (collector && collector->lastSnapshotV2()) {
        last = collector->lastSnapshotV2();
        for (const auto& section : last->agents)
            installed.insert(section.agent);
    }
    return ComputerVisibility::snapshot(machineID.get(), menuBarComputerName(), installed, last,
                                        usageReportingEnabled.get(), std::nullopt, storeProvider());
}

} // namespace zentrova::app
