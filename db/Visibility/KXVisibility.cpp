/*
 * Reads the visibility views and maps their rows to plain structs; the rules for what is visible
 * live in the SQL, not here. Lists come back in a fixed order as copies the caller owns. Lookups
 * by id apply no visible filter, so a hidden agent or module can still be found. The two override
 * methods are the writers: they change visibility_override inside a transaction, and since views
 * are evaluated when queried, later reads reflect the change. Clearing an override marks its row
 * deleted instead of removing it.
 */
#include "db/Visibility/KXVisibility.hpp"

#include "db/Core/TableRepository.hpp"
#include "db/KXDB.hpp"

namespace zentrova::db {

namespace {

// Reads columns by the aliases that agentQuery selects, so the two must change together.
KXAgentVisibility agentFrom(const SQLiteRow& row) {
    KXAgentVisibility out;
    out.agentID = row.text("agent_id");
    out.displayName = row.text("display_name");
    out.inCatalog = row.boolean("in_catalog");
    out.defEnabled = row.boolean("def_enabled");
    out.sortOrder = row.int64("sort_order");
    out.installedAny = row.boolean("installed_any");
    out.customConfigured = row.boolean("custom_configured");
    out.usedBefore = row.boolean("used_before");
    out.hasConversation = row.boolean("has_conversation");
    // Optional, because an agent without an override has no mode.
    out.overrideMode = row.optionalEnumeration<VisibilityOverrideMode>("override_mode", "");
    out.visible = row.boolean("visible");
    out.startable = row.boolean("startable");
    return out;
}

// Depends on the column list in moduleQuery in the same way.
KXModuleVisibility moduleFrom(const SQLiteRow& row) {
    KXModuleVisibility out;
    out.moduleID = row.text("module_id");
    out.surfaces = row.text("surfaces");
    out.kind = row.enumeration<ModuleDefKind>("kind", "");
    out.sortOrder = row.int64("sort_order");
    out.hasData = row.boolean("has_data");
    out.visible = row.boolean("visible");
    return out;
}

} // namespace

std::vector<KXVisibleMachine> KXVisibility::visibleMachines() const {
    // NOCASE folds only ASCII letters. The machine id breaks ties, so machines with equal names
    // keep a stable order.
    static const std::string sql =
        "SELECT \"machine_id\", \"display_name\", \"last_seen_ms\", \"monitor_only\", \"connected\", "
        "\"has_conversation\", \"used_before\" FROM \"v_visible_machine\" "
        "ORDER BY \"display_name\" COLLATE NOCASE, \"machine_id\"";
    std::vector<KXVisibleMachine> out;
    database_->forEachRow(sql, {}, [&](const SQLiteRow& row) {
        KXVisibleMachine machine;
        machine.machineID = row.text("machine_id");
        // May be missing, since the view takes the nickname, then the host, and both can be NULL.
        machine.displayName = row.optionalText("display_name");
        machine.lastSeenMs = row.optionalInt64("last_seen_ms");
        machine.monitorOnly = row.boolean("monitor_only");
        machine.connected = row.boolean("connected");
        machine.hasConversation = row.boolean("has_conversation");
        machine.usedBefore = row.boolean("used_before");
        out.push_back(std::move(machine));
    });
    return out;
}

// The condition is pasted as it stands between the join and ORDER BY, so it must start with a
// space and name its columns through v or d. Changing data belongs in the values, bound to its
// placeholders.
std::vector<KXAgentVisibility> KXVisibility::agentQuery(const std::string& condition,
                                                        const std::vector<SQLiteValue>& values) const {
    // The LEFT JOIN keeps agents that have no agent_def row, and COALESCE then shows their id as
    // the name. Agents with the same sort order, such as the 1000 given to those outside the
    // catalog, fall back to name and then id.
    const std::string sql =
        "SELECT v.\"agent_id\" AS \"agent_id\", v.\"in_catalog\" AS \"in_catalog\", "
        "v.\"def_enabled\" AS \"def_enabled\", v.\"sort_order\" AS \"sort_order\", "
        "v.\"installed_any\" AS \"installed_any\", v.\"custom_configured\" AS \"custom_configured\", "
        "v.\"used_before\" AS \"used_before\", v.\"has_conversation\" AS \"has_conversation\", "
        "v.\"override_mode\" AS \"override_mode\", v.\"visible\" AS \"visible\", "
        "v.\"startable\" AS \"startable\", COALESCE(d.\"display_name\", v.\"agent_id\") AS \"display_name\" "
        "FROM \"v_agent_visibility\" v LEFT JOIN \"agent_def\" d ON d.\"agent_id\" = v.\"agent_id\"" +
        condition +
        " ORDER BY v.\"sort_order\", COALESCE(d.\"display_name\", v.\"agent_id\") COLLATE NOCASE, "
        "v.\"agent_id\"";
    std::vector<KXAgentVisibility> out;
    database_->forEachRow(sql, values, [&](const SQLiteRow& row) { out.push_back(agentFrom(row)); });
    return out;
}

std::vector<KXAgentVisibility> KXVisibility::agents() const {
    return agentQuery(" WHERE v.\"visible\" = 1", {});
}

std::vector<KXAgentVisibility> KXVisibility::allAgents() const {
    return agentQuery("", {});
}

// Returns nothing for an unknown id, but does return a hidden agent with visible false.
std::optional<KXAgentVisibility> KXVisibility::agent(const std::string& agentID) const {
    auto rows = agentQuery(" WHERE v.\"agent_id\" = ?", {agentID});
    if (rows.empty())
        return std::nullopt;
    // The vector is local and about to go, so its element can be moved out.
    return std::move(rows.front());
}

// The condition follows the view name directly and needs its leading space here too. Sort order
// ranks the modules, with the id as tie-breaker.
std::vector<KXModuleVisibility> KXVisibility::moduleQuery(const std::string& condition,
                                                          const std::vector<SQLiteValue>& values) const {
    const std::string sql = "SELECT \"module_id\", \"surfaces\", \"kind\", \"sort_order\", \"has_data\", "
                            "\"visible\" FROM \"v_module_visibility\"" +
                            condition + " ORDER BY \"sort_order\", \"module_id\"";
    std::vector<KXModuleVisibility> out;
    database_->forEachRow(sql, values, [&](const SQLiteRow& row) { out.push_back(moduleFrom(row)); });
    return out;
}

std::vector<KXModuleVisibility> KXVisibility::modules() const {
    return moduleQuery(" WHERE \"visible\" = 1", {});
}

std::vector<KXModuleVisibility> KXVisibility::allModules() const {
    return moduleQuery("", {});
}

// Finds hidden modules as well. An id that is unregistered or deprecated gives nothing, because
// the view leaves deprecated definitions out.
std::optional<KXModuleVisibility> KXVisibility::module(const std::string& moduleID) const {
    auto rows = moduleQuery(" WHERE \"module_id\" = ?", {moduleID});
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

// The view's UNION already makes the pairs unique, so no DISTINCT is needed.
std::vector<KXUsageScope> KXVisibility::usageScope() const {
    static const std::string sql =
        "SELECT \"machine_id\", \"agent_id\" FROM \"v_usage_scope\" ORDER BY \"machine_id\", \"agent_id\"";
    std::vector<KXUsageScope> out;
    database_->forEachRow(sql, {}, [&](const SQLiteRow& row) {
        out.push_back({row.text("machine_id"), row.text("agent_id")});
    });
    return out;
}

std::vector<KXUsageTier> KXVisibility::usageTiers() const {
    static const std::string sql = "SELECT \"machine_id\", \"agent_id\", \"status\", \"tier\", \"has_quota\" "
                                   "FROM \"v_usage_agent_tier\" ORDER BY \"machine_id\", \"agent_id\"";
    std::vector<KXUsageTier> out;
    database_->forEachRow(sql, {}, [&](const SQLiteRow& row) {
        KXUsageTier tier;
        // The tier first: an unknown tier text is the error to report, whatever else the row holds.
        tier.tier = row.enumeration<KXUsageTier::Tier>("tier", "v_usage_agent_tier");
        tier.machineID = row.text("machine_id");
        tier.agentID = row.text("agent_id");
        // Empty for a pair known only from its usage windows; such a pair can still have tier
        // data.
        tier.status = row.optionalText("status");
        tier.hasQuota = row.boolean("has_quota");
        out.push_back(std::move(tier));
    });
    return out;
}

// An empty result means the view has no row for this surface and key. That differs from a result
// whose valueJSON is empty, where the setting exists but has neither a stored value nor a default.
std::optional<KXEffectiveSetting> KXVisibility::effectiveSetting(SettingSurface surface,
                                                                 const std::string& key) const {
    static const std::string sql =
        "SELECT \"surface\", \"key\", \"scope\", \"backed_by\", \"value_json\", \"is_set\" "
        "FROM \"v_setting_effective\" WHERE \"surface\" = ? AND \"key\" = ? LIMIT 1";
    auto row = database_->queryOne(sql, {std::string(rawValue(surface)), key});
    if (!row)
        return std::nullopt;
    KXEffectiveSetting out;
    out.surface = row->enumeration<SettingSurface>("surface", "");
    out.key = row->text("key");
    out.scope = row->enumeration<SettingScope>("scope", "");
    out.backedBy = row->enumeration<SettingDefBackedBy>("backed_by", "");
    out.valueJSON = row->optionalText("value_json");
    out.isSet = row->boolean("is_set");
    return out;
}

// Without a stored row the override starts at rev 1 with createdMs equal to at. With a stored row
// at rev 4 it becomes rev 5 and keeps its createdMs and v. Setting the same mode again still
// raises rev and updatedMs.
VisibilityOverride KXVisibility::setOverride(VisibilityOverrideEntityType entityType,
                                             const std::string& entityId, VisibilityOverrideMode mode,
                                             std::int64_t at,
                                             const std::optional<std::string>& originDeviceID) const {
    // Read and write in one transaction, so that a change another writer makes in between is never
    // overwritten with a revision counted from before it.
    return database_->transaction([&](KXDB& db) {
        TableRepository<VisibilityOverride> overrides(db);
        std::optional<VisibilityOverride> stored = overrides.get(entityType, entityId);
        VisibilityOverride row;
        row.entityType = entityType;
        row.entityID = entityId;
        row.mode = mode;
        row.createdMs = stored ? stored->createdMs : at;
        row.updatedMs = at;
        row.v = stored ? stored->v : 1;
        row.rev = stored ? stored->rev + 1 : 1;
        // Revives an override that was cleared before. The views skip rows with deleted_ms set, so
        // without this the new mode would have no effect there.
        row.deletedMs = std::nullopt;
        // A given device id wins, then the stored one is kept; with neither, the field stays
        // empty.
        row.originDeviceID =
            originDeviceID ? originDeviceID : (stored ? stored->originDeviceID : std::nullopt);
        overrides.upsert(row);
        return row;
    });
}

// Returns false and writes nothing if there is no override or it is already cleared, so a repeated
// call does not raise rev.
bool KXVisibility::clearOverride(VisibilityOverrideEntityType entityType, const std::string& entityId,
                                 std::int64_t at) const {
    return database_->transaction([&](KXDB& db) {
        TableRepository<VisibilityOverride> overrides(db);
        std::optional<VisibilityOverride> stored = overrides.get(entityType, entityId);
        if (!stored || stored->deletedMs)
            return false;
        // Starts from a copy, so mode, createdMs and origin device survive the clearing.
        VisibilityOverride row = *stored;
        row.updatedMs = at;
        row.deletedMs = at;
        // Clearing counts as a change of its own: rev 5 becomes 6, and a later setOverride that
        // finds this row continues with 7.
        row.rev = stored->rev + 1;
        overrides.upsert(row);
        return true;
    });
}

} // namespace zentrova::db
