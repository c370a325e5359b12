// The central model's dashboard members: the value the tray panel's home page draws, built afresh from
// the model's state at every call, and the visibility snapshot the panel's pages filter by.

#include "app/Dashboard/MenuBarDashboardBuilder.hpp"
#include "app/Mirror/Controller/TerminalMirrorController.hpp"
#include "app/System/ComputerVisibility.hpp"
#include "app/Usage/UsageCollector.hpp"
#include "app/ZentrovaModel.hpp"

#include <set>

namespace zentrova::app {

// The inputs borrow most of their parts by pointer, including the local snapshot below, so they
// must not outlive this call; the builder runs before the locals go out of scope.
MenuBarDashboardData ZentrovaModel::menuBarDashboardData(platform::Clock::WallTime now) {
    const auto collector = usageCollector_.get();
    const auto shown = visibility();
    MenuBarDashboardInputs in;
    if (collector && collector->lastSnapshotV2())
        in.sections = &collector->lastSnapshotV2()->agents;
    in.visibility = &shown;
    in.dependencies = &dependencies_.get();
    in.liveAgentIDs = &liveAgentIDs_.get();
    in.usageReportingEnabled = usageReportingEnabled_.get();
    // The agent ids are looked up only while usage reporting is on; otherwise the field keeps its
    // default.
    if (in.usageReportingEnabled)
        in.usageInstalledAgentIDs = usageInstalledAgentIDs();
    in.permissions = &permissions_.get();
    in.fullDiskAccess = fullDiskAccessState();
    in.computerName = menuBarComputerName();
    in.latencyMs = serverLatencyMs_.get();
    in.daemonState = daemonState_.get();
    // The pair is ordered decided first, enabled second. Without a mirror the field is left as
    // constructed.
    if (const auto mirror = terminalMirror_.get())
        in.terminalMirror = std::pair{mirror->decided(), mirror->enabled()};
    in.credentialsExist = credentialsExist_.get();
    in.accountEmailMasked = accountEmailMasked_.get();
    return MenuBarDashboardBuilder::build(in, now, domain::AppCalendar::current());
}

// An agent counts as installed when its command line tool was found or the last usage snapshot has
// a section for it. The set merges both sources: a tool found as "a" and sections for "a" and "b"
// give {a, b}.
store::VisibilitySnapshot ZentrovaModel::visibility() {
    std::set<std::string> installed;
    const auto& installs = dependencies_.get();
    for (const auto agent : AgentCLIs::all())
        if (MenuBarDashboardBuilder::isInstalled(installs[agent]))
            installed.insert(AgentCLIs::rawValue(agent));
    const auto collector = usageCollector_.get();
    std::optional<kit::UsageSnapshotV2> last;
    if (collector && collector->lastSnapshotV2()) {
        // Copied, so the loop and the call below read the same snapshot; it stays empty when there
        // is no collector or nothing collected yet.
        last = collector->lastSnapshotV2();
        for (const auto& section : last->agents)
            installed.insert(section.agent);
    }
    return ComputerVisibility::snapshot(machineID_.get(), menuBarComputerName(), installed, last,
                                        usageReportingEnabled_.get(), std::nullopt, storeProvider());
}

} // namespace zentrova::app
