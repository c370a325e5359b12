/*
 * Stores reported facts with upserts that merge into the existing row instead of replacing it, so
 * reports may arrive late, repeated or incomplete. A write handles computers first and then
 * installations, recording "seen" facts through the same transaction, so a report and its
 * sightings are kept or lost together. Override rows take a separate path: they are read as plain
 * text fields and converted to typed records before they are written back.
 */
#include "store/Visibility/VisibilityWriteThrough.hpp"

#include "db/KXDB.hpp"
#include "db/Models/VisibilityOverride.hpp"
#include "db/Repositories/STRepository.hpp"

#include <algorithm>

namespace zentrova::store {

using db::SQLiteValue;

namespace {

// An absent value has to arrive as NULL, since the COALESCE calls in upsertMachine fall back to
// the stored column only for NULL; an empty text would overwrite it.
SQLiteValue optionalText(const std::optional<std::string>& value) {
    return value ? SQLiteValue(*value) : SQLiteValue::null();
}

// A field the report lacks keeps its stored value. SQLite's two-argument MAX yields NULL if either
// side is NULL, hence the CASE for last_seen_ms: stored 500 with none reported stays 500, none
// stored with 300 reported gives 300, and 500 with 300 stays 500. Once confirmed_by_server is 1,
// this statement cannot set it back to 0, whereas monitor_only follows the current report.
void upsertMachine(const VisibilityMachineWrite& m, db::KXDB& database, std::int64_t now) {
    database.execute(
        "INSERT INTO machine (machine_id, host, nickname, home_dir, platform, last_seen_ms, "
        "confirmed_by_server,\n"
        "  monitor_only, v)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1)\n"
        "ON CONFLICT(machine_id) DO UPDATE SET\n"
        "  host = COALESCE(excluded.host, machine.host),\n"
        "  nickname = COALESCE(excluded.nickname, machine.nickname),\n"
        "  home_dir = COALESCE(excluded.home_dir, machine.home_dir),\n"
        "  platform = COALESCE(excluded.platform, machine.platform),\n"
        "  last_seen_ms = CASE WHEN excluded.last_seen_ms IS NULL THEN machine.last_seen_ms\n"
        "    WHEN machine.last_seen_ms IS NULL THEN excluded.last_seen_ms\n"
        "    ELSE MAX(machine.last_seen_ms, excluded.last_seen_ms) END,\n"
        "  confirmed_by_server = MAX(machine.confirmed_by_server, excluded.confirmed_by_server),\n"
        "  monitor_only = excluded.monitor_only",
        {SQLiteValue(m.machineID), optionalText(m.host), optionalText(m.nickname), optionalText(m.homeDir),
         optionalText(m.platform), m.lastSeenMs ? SQLiteValue(*m.lastSeenMs) : SQLiteValue::null(),
         SQLiteValue(std::int64_t{m.confirmedByServer ? 1 : 0}),
         SQLiteValue(std::int64_t{m.monitorOnly ? 1 : 0})});
    // A computer with neither a last-seen time nor a confirmation gets its row but no "seen" fact.
    // The fact is stamped with now, not with the reported time.
    if (m.lastSeenMs || m.confirmedByServer)
        VisibilityWriteThrough::recordSeen("machine", m.machineID, "installed", now, database);
}

} // namespace

void VisibilityWriteThrough::recordSeen(const std::string& entityType, const std::string& entityID,
                                        const std::string& via, std::int64_t at, db::KXDB& database) {
    // The one time fills all four time columns on insert. On conflict they part: with first 100
    // and last 200 stored, a sighting at 50 gives first 50 and last 200. created_ms is not in the
    // update list, so it keeps the value of the first insert.
    database.execute("INSERT INTO entity_seen (entity_type, entity_id, first_seen_ms, last_seen_ms, "
                     "seen_via, created_ms,\n"
                     "  updated_ms, v)\n"
                     "VALUES (?, ?, ?, ?, ?, ?, ?, 1)\n"
                     "ON CONFLICT(entity_type, entity_id) DO UPDATE SET\n"
                     "  first_seen_ms = MIN(entity_seen.first_seen_ms, excluded.first_seen_ms),\n"
                     "  last_seen_ms = MAX(entity_seen.last_seen_ms, excluded.last_seen_ms),\n"
                     "  updated_ms = MAX(entity_seen.updated_ms, excluded.updated_ms),\n"
                     "  seen_via = CASE WHEN entity_seen.seen_via = 'installed' THEN entity_seen.seen_via\n"
                     "    ELSE excluded.seen_via END",
                     {SQLiteValue(entityType), SQLiteValue(entityID), SQLiteValue(at), SQLiteValue(at),
                      SQLiteValue(via), SQLiteValue(at), SQLiteValue(at)});
}

void VisibilityWriteThrough::write(const std::vector<VisibilityMachineWrite>& machines,
                                   const std::vector<VisibilityAgentInstallWrite>& installs,
                                   db::KXDB& database, std::int64_t now) {
    if (machines.empty() && installs.empty())
        return;
    database.transaction([&](db::KXDB& db) {
        for (const auto& m : machines)
            if (!m.machineID.empty())
                upsertMachine(m, db, now);
        for (const auto& i : installs) {
            if (i.machineID.empty() || i.agentID.empty())
                continue;
            // The installed flag takes the value of the current call, while detected_ms only
            // grows: stored 900 and reported 700 stays 900.
            db.execute("INSERT INTO machine_agent (machine_id, agent_id, installed, detected_ms)\n"
                       "VALUES (?, ?, ?, ?)\n"
                       "ON CONFLICT(machine_id, agent_id) DO UPDATE SET installed = excluded.installed,\n"
                       "  detected_ms = MAX(machine_agent.detected_ms, excluded.detected_ms)",
                       {SQLiteValue(i.machineID), SQLiteValue(i.agentID),
                        SQLiteValue(std::int64_t{i.installed ? 1 : 0}), SQLiteValue(i.detectedMs)});
            // Only an installation is recorded as a sighting. A report that the agent is gone
            // clears the flag above but leaves the earlier "seen" fact in place.
            if (i.installed)
                recordSeen("agent", i.agentID, "installed", i.detectedMs, db);
        }
    });
}

std::vector<VisibilityOverrideRow> VisibilityWriteThrough::readOverrideRows(db::KXDB& database) {
    std::vector<VisibilityOverrideRow> out;
    for (const auto& row :
         database.query("SELECT entity_type, entity_id, mode, created_ms, updated_ms, deleted_ms,\n"
                        "  origin_device_id, v, rev FROM visibility_override\n"
                        "ORDER BY entity_type, entity_id")) {
        // Type and mode stay as text, so a row with a value this program does not know is still
        // returned; the filter for those is in applyOverrides.
        VisibilityOverrideRow r;
        r.entityType = row.text("entity_type");
        r.entityID = row.text("entity_id");
        r.mode = row.text("mode");
        r.createdMs = row.int64("created_ms");
        r.updatedMs = row.int64("updated_ms");
        r.deletedMs = row.optionalInt64("deleted_ms");
        r.originDeviceID = row.optionalText("origin_device_id").value_or("");
        r.v = row.int64("v");
        r.rev = row.int64("rev");
        out.push_back(std::move(r));
    }
    return out;
}

void VisibilityWriteThrough::applyOverrides(const std::vector<VisibilityOverrideRow>& rows,
                                            db::KXDB& database) {
    database.transaction([&](db::KXDB& db) {
        const auto table = db.st().visibilityOverrides();
        for (const auto& row : rows) {
            const auto type = row.entityTypeValue();
            const auto mode = row.modeValue();
            // An unknown type or mode skips just this row; the others in the transaction are still
            // written.
            if (!type || !mode)
                continue;
            // The lambda's parameter is also called db, but a name before :: is looked up only
            // among namespaces, types and templates, so this still means the namespace.
            db::VisibilityOverride record;
            record.entityType = *type;
            record.entityID = row.entityID;
            record.mode = *mode;
            record.createdMs = row.createdMs;
            record.updatedMs = row.updatedMs;
            // The row version is raised to at least 1: 0 is written as 1, and 3 stays 3.
            record.v = std::max<std::int64_t>(row.v, 1);
            record.rev = row.rev;
            // Carrying the deletion time over is what lets a withdrawal reach the table; without
            // it the override would come back as active.
            record.deletedMs = row.deletedMs;
            record.originDeviceID = row.originDeviceID;
            table.upsert(record);
        }
    });
}

} // namespace zentrova::store
