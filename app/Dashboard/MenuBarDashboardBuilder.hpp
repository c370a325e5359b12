#pragma once
// Builds the dashboard's one value from what the central model holds, as a pure function of those
// inputs: the rows by installation and visibility, today's usage over the allowed sections, the quota
// section, the two permissions, the connection and the account.

#include "app/Agents/DependencySnapshot.hpp"
#include "app/Daemon/DaemonState.hpp"
#include "app/System/PermissionModel.hpp"
#include "app/Dashboard/MenuBarDashboardData.hpp"
#include "store/Visibility/VisibilitySnapshot.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::app {

struct MenuBarDashboardInputs {
    /// The sections of the last usage snapshot, in its order; none before the first snapshot.
    const std::vector<kit::UsageAgentSection>* sections = nullptr;
    const store::VisibilitySnapshot* visibility = nullptr;
    const DependencySnapshot* dependencies = nullptr;
    const std::set<std::string>* liveAgentIDs = nullptr;
    bool usageReportingEnabled = true;
    std::optional<std::set<std::string>> usageInstalledAgentIDs{};
    const PermissionSnapshot* permissions = nullptr;
    PermissionState fullDiskAccess = PermissionState::unknown;
    std::string computerName;
    std::optional<int> latencyMs{};
    DaemonState daemonState = DaemonState::stopped();
    /// The terminal mirror's choice: none without a mirror controller; else decided and on.
    std::optional<std::pair<bool, bool>> terminalMirror{};
    bool credentialsExist = false;
    std::optional<std::string> accountEmailMasked{};
};

struct MenuBarDashboardBuilder {
    /// Only found, outdated and logged-out tools count as installed.
    static bool isInstalled(const InstallationState& state);
    static MenuBarConnection connection(const DaemonState& state);
    static MenuBarDashboardData build(const MenuBarDashboardInputs& inputs, kit::UsageDate now,
                                      const domain::AppCalendar& calendar);
};

} // namespace zentrova::app
