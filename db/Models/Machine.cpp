/*
 * Carries a Machine to and from a row of the machine table. The static schema describes the
 * columns, fromRow builds a struct from one row, and storedValues lists the same seventeen columns
 * for writing. Names tie the three together, not positions in the struct, so a misspelt column is
 * not caught by the compiler. No step here checks one field against another; the values pass
 * through as they are.
 */
#include "db/Models/Machine.hpp"

namespace zentrova::db {

const KXDBTableSchema& Machine::table() {
    using Kind = KXDBColumnSchema::Kind;
    // A function-local static is initialised on the first call, safely even when threads race, and
    // the reference stays valid until static objects are destroyed at exit. In each row the first
    // flag is true just where fromRow uses an optional getter, so a column made nullable needs its
    // field and getter changed too. Of merged_into, retired_ms and deleted_ms, only the last is
    // named as the soft-delete column: a machine with retired_ms set and deleted_ms null is
    // retired but not soft-deleted.
    static const KXDBTableSchema schema{"machine",
                                        {
                                            {"machine_id", Kind::text, false, false},
                                            {"host", Kind::text, true, false},
                                            {"nickname", Kind::text, true, false},
                                            {"platform", Kind::text, true, false},
                                            {"os_version", Kind::text, true, false},
                                            {"home_dir", Kind::text, true, false},
                                            {"daemon_version", Kind::text, true, false},
                                            {"app_version", Kind::text, true, false},
                                            {"color_index", Kind::integer, true, false},
                                            {"monitor_only", Kind::integer, false, true},
                                            {"confirmed_by_server", Kind::integer, false, true},
                                            {"last_seen_ms", Kind::integer, true, false},
                                            {"daemon_state_json", Kind::text, true, false},
                                            {"merged_into", Kind::text, true, false},
                                            {"retired_ms", Kind::integer, true, false},
                                            {"v", Kind::integer, false, true},
                                            {"deleted_ms", Kind::integer, true, false},
                                        },
                                        {"machine_id"},
                                        std::string("deleted_ms")};
    return schema;
}

// The struct is filled field by field, and a getter that throws ends the read, so a caller never
// receives a half-filled Machine.
Machine Machine::fromRow(const SQLiteRow& row) {
    Machine out;
    out.machineID = row.text("machine_id");
    out.host = row.optionalText("host");
    out.nickname = row.optionalText("nickname");
    out.platform = row.optionalText("platform");
    out.osVersion = row.optionalText("os_version");
    out.homeDir = row.optionalText("home_dir");
    out.daemonVersion = row.optionalText("daemon_version");
    out.appVersion = row.optionalText("app_version");
    // Optional because 0 is a possible index: a machine without a colour stays distinct from one
    // with colour 0.
    out.colorIndex = row.optionalInt64("color_index");
    out.monitorOnly = row.boolean("monitor_only");
    out.confirmedByServer = row.boolean("confirmed_by_server");
    out.lastSeenMs = row.optionalInt64("last_seen_ms");
    out.daemonStateJSON = row.optionalText("daemon_state_json");
    out.mergedInto = row.optionalText("merged_into");
    out.retiredMs = row.optionalInt64("retired_ms");
    out.v = row.int64("v");
    out.deletedMs = row.optionalInt64("deleted_ms");
    return out;
}

// Every column is listed, including those whose field is empty, so the result describes the whole
// row rather than just the fields that changed.
KXDBStoredValues Machine::storedValues() const {
    return {
        {"machine_id", SQLiteValue(machineID)},
        {"host", SQLiteValue(host)},
        {"nickname", SQLiteValue(nickname)},
        {"platform", SQLiteValue(platform)},
        {"os_version", SQLiteValue(osVersion)},
        {"home_dir", SQLiteValue(homeDir)},
        {"daemon_version", SQLiteValue(daemonVersion)},
        {"app_version", SQLiteValue(appVersion)},
        {"color_index", SQLiteValue(colorIndex)},
        {"monitor_only", SQLiteValue(monitorOnly)},
        {"confirmed_by_server", SQLiteValue(confirmedByServer)},
        {"last_seen_ms", SQLiteValue(lastSeenMs)},
        {"daemon_state_json", SQLiteValue(daemonStateJSON)},
        {"merged_into", SQLiteValue(mergedInto)},
        {"retired_ms", SQLiteValue(retiredMs)},
        {"v", SQLiteValue(v)},
        {"deleted_ms", SQLiteValue(deletedMs)},
    };
}

} // namespace zentrova::db
