/*
 * Compares each seed row with its stored counterpart and writes only on a difference, so an
 * unchanged row keeps its updated_ms. Settings go first, then modules, then agents, all within one
 * transaction and under one timestamp. Settings and modules are replaced whole. Agents are
 * inserted or updated in place, because their rows hold columns that the seed does not govern and
 * may come from another source.
 */
#include "db/Seeds/KXDBSeeder.hpp"

#include "db/Seeds/AgentDefSeed.hpp"
#include "db/Seeds/ModuleRegistrySeed.hpp"
#include "db/Seeds/SettingRegistrySeed.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace zentrova::db {

namespace {

// Copies the characters, so the bound value does not depend on the view.
SQLiteValue text(std::string_view value) {
    return SQLiteValue(std::string(value));
}

// An absent seed value becomes a default SQLiteValue. The comparison on the next run relies on it
// reading back as no value.
SQLiteValue optionalText(const std::optional<std::string_view>& value) {
    return value ? text(*value) : SQLiteValue();
}

// Absent matches only absent, so a stored empty string differs from a missing one. Past the first
// test both sides are set or both are unset, which makes the dereferences valid.
bool sameOptional(const std::optional<std::string>& stored, const std::optional<std::string_view>& seed) {
    if (stored.has_value() != seed.has_value())
        return false;
    return !stored || *stored == *seed;
}

/// The stored setting definition equals the seed row in every compared column, compared in order.
bool settingMatches(SQLiteConnection& connection, const KXSeedSettingDef& seed) {
    auto row = connection.queryOne(
        "SELECT scope, value_type, default_json, enum_json, backed_by, backing_ref, legacy_key, group_key, "
        "ui_visible, requires_module, deprecated_ms FROM setting_def WHERE surface = ? AND key = ?",
        {text(seed.surface), text(seed.key)});
    // A missing row counts as a mismatch, which leads seedSetting to insert it.
    if (!row)
        return false;
    // A deprecation mark alone is a mismatch, so a setting that is listed again gets rewritten
    // without it. The columns updated_ms and v are not compared; a difference there triggers no
    // write.
    return row->text("scope") == seed.scope && row->text("value_type") == seed.valueType &&
           sameOptional(row->optionalText("default_json"), seed.defaultJSON) &&
           sameOptional(row->optionalText("enum_json"), seed.enumJSON) &&
           row->text("backed_by") == seed.backedBy &&
           sameOptional(row->optionalText("backing_ref"), seed.backingRef) &&
           sameOptional(row->optionalText("legacy_key"), seed.legacyKey) &&
           row->text("group_key") == seed.groupKey && row->int64("ui_visible") == seed.uiVisible &&
           sameOptional(row->optionalText("requires_module"), seed.requiresModule) &&
           !row->optionalInt64("deprecated_ms").has_value();
}

bool moduleMatches(SQLiteConnection& connection, const KXSeedModuleDef& seed) {
    auto row = connection.queryOne("SELECT surfaces, kind, always_visible, sort_order, deprecated_ms FROM "
                                   "module_def WHERE module_id = ?",
                                   {text(seed.moduleID)});
    if (!row)
        return false;
    // Follows the same rule as settings: a set deprecated_ms forces a rewrite even if the other
    // columns agree.
    return row->text("surfaces") == seed.surfaces && row->text("kind") == seed.kind &&
           row->int64("always_visible") == seed.alwaysVisible && row->int64("sort_order") == seed.sortOrder &&
           !row->optionalInt64("deprecated_ms").has_value();
}

// The replace relies on surface and key being unique in setting_def. It discards the old row
// entirely, so a column added to the table but not to this statement would fall back to its
// default.
void seedSetting(SQLiteConnection& connection, const KXSeedSettingDef& seed, std::int64_t now) {
    if (settingMatches(connection, seed))
        return;
    connection.execute(
        "INSERT OR REPLACE INTO setting_def (surface, key, scope, value_type, default_json, enum_json, "
        "backed_by, backing_ref, legacy_key, group_key, ui_visible, requires_module, deprecated_ms, "
        "updated_ms, v) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, 1)",
        {text(seed.surface), text(seed.key), text(seed.scope), text(seed.valueType),
         optionalText(seed.defaultJSON), optionalText(seed.enumJSON), text(seed.backedBy),
         optionalText(seed.backingRef), optionalText(seed.legacyKey), text(seed.groupKey),
         SQLiteValue(seed.uiVisible), optionalText(seed.requiresModule), SQLiteValue(now)});
}

void seedModule(SQLiteConnection& connection, const KXSeedModuleDef& seed, std::int64_t now) {
    if (moduleMatches(connection, seed))
        return;
    connection.execute(
        "INSERT OR REPLACE INTO module_def (module_id, surfaces, kind, always_visible, sort_order, "
        "deprecated_ms, updated_ms, v) VALUES (?, ?, ?, ?, ?, NULL, ?, 1)",
        {text(seed.moduleID), text(seed.surfaces), text(seed.kind), SQLiteValue(seed.alwaysVisible),
         SQLiteValue(seed.sortOrder), SQLiteValue(now)});
}

// Avoids INSERT OR REPLACE on purpose of the data: enabled, aliases, support level and
// capabilities get starting values at insertion and are left alone by later updates.
void seedAgent(SQLiteConnection& connection, const KXSeedAgentDef& seed, std::int64_t now) {
    auto row = connection.queryOne(
        "SELECT display_name, vendor, kind, sort_order, source FROM agent_def WHERE agent_id = ?",
        {text(seed.agentID)});
    if (!row) {
        connection.execute(
            "INSERT INTO agent_def (agent_id, display_name, vendor, kind, sort_order, updated_ms, "
            "enabled, aliases_json, support_level, capabilities_json, source) "
            "VALUES (?, ?, ?, ?, ?, ?, 1, '[]', 'full', '{}', 'builtin')",
            {text(seed.agentID), text(seed.displayName), optionalText(seed.vendor), text(seed.kind),
             SQLiteValue(seed.sortOrder), SQLiteValue(now)});
        return;
    }
    // Rows an operations bundle supplied belong to it.
    if (row->text("source") == "ops_bundle")
        return;
    // Only the four columns the update can change are compared. Testing others, such as enabled,
    // would cause a write on every run without ever removing the difference.
    bool same = row->text("display_name") == seed.displayName &&
                sameOptional(row->optionalText("vendor"), seed.vendor) && row->text("kind") == seed.kind &&
                row->int64("sort_order") == seed.sortOrder;
    if (same)
        return;
    connection.execute("UPDATE agent_def SET display_name = ?, vendor = ?, kind = ?, sort_order = ?, "
                       "updated_ms = ? WHERE agent_id = ?",
                       {text(seed.displayName), optionalText(seed.vendor), text(seed.kind),
                        SQLiteValue(seed.sortOrder), SQLiteValue(now), text(seed.agentID)});
}

} // namespace

std::int64_t KXDBSeeder::systemNowMs() {
    using namespace std::chrono;
    // The cast truncates: 1.9999 seconds gives 1999.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void KXDBSeeder::seed(SQLiteConnection& connection, const std::function<std::int64_t()>& nowMs) {
    connection.transaction([&] {
        // Read once, so all rows written in this run carry the same updated_ms. An empty function
        // throws here, before any row is touched.
        const std::int64_t now = nowMs();
        for (const auto& seed : SettingRegistrySeed::rows())
            seedSetting(connection, seed, now);
        for (const auto& seed : ModuleRegistrySeed::rows())
            seedModule(connection, seed, now);
        for (const auto& seed : AgentDefSeed::rows())
            seedAgent(connection, seed, now);
    });
}

} // namespace zentrova::db
