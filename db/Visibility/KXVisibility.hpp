#pragma once
// The typed reader of the visibility views (which computers, agents, modules, usage pairs and
// setting values the surfaces show) and the writer of the user's visibility overrides. Each read runs
// one query on one view in a fixed order and returns every row or fails whole; each write reads the
// stored override and upserts the new row in one facade transaction (a savepoint inside a caller's),
// so a concurrent change is never lost. A value over the facade; it keeps no state of its own.

#include "db/Models/SettingSurface.hpp"
#include "db/Models/VisibilityOverride.hpp"
#include "db/Visibility/KXAgentVisibility.hpp"
#include "db/Visibility/KXEffectiveSetting.hpp"
#include "db/Visibility/KXModuleVisibility.hpp"
#include "db/Visibility/KXUsageScope.hpp"
#include "db/Visibility/KXUsageTier.hpp"
#include "db/Visibility/KXVisibleMachine.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::db {

class KXDB;

class KXVisibility {
public:
    explicit KXVisibility(KXDB& database)
        : database_(&database) {}

    KXDB& database() const { return *database_; }

    /// By display name without ASCII case (a nameless computer first), then id.
    std::vector<KXVisibleMachine> visibleMachines() const;
    /// The visible agents; allAgents every known one. By catalog order, display name without ASCII
    /// case, then id.
    std::vector<KXAgentVisibility> agents() const;
    std::vector<KXAgentVisibility> allAgents() const;
    std::optional<KXAgentVisibility> agent(const std::string& agentID) const;
    /// The visible modules; allModules every registered one that is not deprecated. By sort order,
    /// then id.
    std::vector<KXModuleVisibility> modules() const;
    std::vector<KXModuleVisibility> allModules() const;
    std::optional<KXModuleVisibility> module(const std::string& moduleID) const;
    /// By computer, then agent.
    std::vector<KXUsageScope> usageScope() const;
    std::vector<KXUsageTier> usageTiers() const;
    /// Nothing for a key without a live definition whose value lives in the setting table.
    std::optional<KXEffectiveSetting> effectiveSetting(SettingSurface surface, const std::string& key) const;

    /// Sets the mode as a local change: a new row has createdMs = updatedMs = `at`, v 1, rev 1; a
    /// stored one (also a withdrawn one, which this revives) keeps createdMs and v, gets rev + 1 and
    /// keeps its origin device unless one is given. Returns the row as written.
    VisibilityOverride setOverride(VisibilityOverrideEntityType entityType, const std::string& entityId,
                                   VisibilityOverrideMode mode, std::int64_t at,
                                   const std::optional<std::string>& originDeviceID = std::nullopt) const;
    /// Withdraws a live override (deleted_ms and updated_ms = `at`, rev + 1); false, writing nothing,
    /// when there is none or it is withdrawn already.
    bool clearOverride(VisibilityOverrideEntityType entityType, const std::string& entityId,
                       std::int64_t at) const;

private:
    std::vector<KXAgentVisibility> agentQuery(const std::string& condition,
                                              const std::vector<SQLiteValue>& values) const;
    std::vector<KXModuleVisibility> moduleQuery(const std::string& condition,
                                                const std::vector<SQLiteValue>& values) const;

    KXDB* database_;
};

} // namespace zentrova::db
