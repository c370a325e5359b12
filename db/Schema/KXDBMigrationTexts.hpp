#pragma once
// The SQL text of each embedded migration, one source file per migration under Migrations/.

#include <string_view>

namespace zentrova::db {

struct KXDBMigrationTexts {
    static std::string_view core0001();
    static std::string_view visibilityUsage0002();
    static std::string_view diagTelemetry0003();
    static std::string_view cleanup0004();
    static std::string_view usageMerge0005();
    static std::string_view relayCursor0006();
    static std::string_view needsUser0007();
    static std::string_view dropRelayBackfill0008();

    // Shared by the migrations above (Migrations/MigrationSharedStatements.cpp).
    /// The usage views `v_usage_scope` and `v_usage_agent_tier` (0002, 0004, 0005).
    static std::string_view usageScopeViews();
    /// The view `v_visible_machine` (0002, 0004).
    static std::string_view visibleMachineView();
    /// The last rows of `v_module_has_data`, from "studio" on, and the view `v_module_visibility`
    /// over it (0002, 0004).
    static std::string_view moduleVisibilityTail();
    /// The select list of `v_agent_visibility`, with its visible and startable rules (0002, 0004).
    static std::string_view agentVisibilityColumns();
};

} // namespace zentrova::db
