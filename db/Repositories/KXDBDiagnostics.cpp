/*
 * Writes diagnostic rows with single SQL statements and turns every exception into a false result.
 * An event goes in first and the trim follows as a separate statement, so either can fail without
 * undoing the other. Counters are added up inside SQLite, so no value is read into C++ first.
 */
#include "db/Repositories/KXDBDiagnostics.hpp"

#include "db/KXDB.hpp"
#include "kit/Auth/DeviceIdentity.hpp"

#include <chrono>

namespace zentrova::db {

namespace {

// A version 7 UUID starts with its millisecond time, so generated ids sort roughly in event order.
std::string eventIDAt(std::int64_t atMs) {
    return kit::DeviceIdentity::makeUUIDv7(kit::DeviceIdentity::Date(std::chrono::milliseconds(atMs)))
        .string();
}

} // namespace

// Building the id also happens inside the try, because an exception leaving a noexcept function
// would end the process.
bool KXDBDiagnostics::logEvent(KXDB& database, const Event& event, bool trim) noexcept {
    bool stored = false;
    try {
        database.execute("INSERT INTO \"diag_event\" (\"event_id\", \"at_ms\", \"kind\", \"error_domain\", "
                         "\"raw_reason\", \"v\") VALUES (?, ?, ?, ?, ?, 1)",
                         {event.eventID ? *event.eventID : eventIDAt(event.atMs), event.atMs, event.kind,
                          event.errorDomain, event.rawReason});
        stored = true;
    } catch (...) {
        // The caller learns from the result that the event was not stored.
    }
    if (!trim)
        return stored;
    try {
        // With 203 rows the 3 oldest go. An event with an old at_ms can be trimmed straight away
        // and still be reported as stored.
        database.execute("DELETE FROM \"diag_event\" WHERE \"event_id\" NOT IN (SELECT \"event_id\" FROM "
                         "\"diag_event\" ORDER BY \"at_ms\" DESC, \"event_id\" DESC LIMIT ?)",
                         {ringSize});
    } catch (...) {
        // The ring is trimmed again with the next event; a few extra rows cost nothing.
    }
    return stored;
}

bool KXDBDiagnostics::incrementCounter(KXDB& database, const std::string& key, std::int64_t amount,
                                       std::int64_t atMs) noexcept {
    try {
        // A stored count of 5 and an amount of 3 give 8. The document is rebuilt with count alone,
        // so other keys in it are lost.
        database.execute(
            "INSERT INTO \"diag_stat\" (\"key\", \"value_json\", \"updated_ms\", \"v\") VALUES (?, "
            "json_object('count', ?), ?, 1) ON CONFLICT (\"key\") DO UPDATE SET \"value_json\" = "
            "json_object('count', COALESCE(json_extract(\"diag_stat\".\"value_json\", '$.count'), 0) + "
            "json_extract(excluded.\"value_json\", '$.count')), \"updated_ms\" = excluded.\"updated_ms\"",
            {key, amount, atMs});
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace zentrova::db
