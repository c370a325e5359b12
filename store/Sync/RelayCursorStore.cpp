/*
 * Keeps, per session, how far the relay was acknowledged and where paging back through its history
 * stands, both in one relay_cursor row. The operations ask for the database anew and return early
 * when there is none, and writes report their outcome to a shared failure log. Acknowledgement and
 * history saves update separate columns, so neither disturbs the other's values. An exhausted
 * history is stored as an empty cursor string, which the loader turns back into the flag.
 */
#include "store/Sync/RelayCursorStore.hpp"

#include "db/KXDB.hpp"
#include "db/Visibility/KXDBClock.hpp"
#include "platform/RepeatedFailureLog.hpp"

#include <set>

namespace zentrova::store {

using db::SQLiteValue;

namespace {

// Each text serves both the success and the failure call of its operation, so that the two refer
// to the same thing.
constexpr std::string_view savingAck = "saving a relay acknowledgement";
constexpr std::string_view savingHistory = "saving the relay history cursors";

/// Saves that follow every change; a database that refuses them is logged once, until they work again.
platform::RepeatedFailureLog& failures() {
    // Built on first use and shared by all stores in the process, so repeated failures are tracked
    // across instances.
    static platform::RepeatedFailureLog log(platform::Logger(platform::logSubsystem, "relay-cursors"));
    return log;
}

// MAX keeps the mark from going back: with 12 stored, a save of 9 leaves 12 and a save of 15 makes
// it 15. updated_ms moves either way. The history columns are not named, so an existing row keeps
// them.
const std::string ackStatement =
    "INSERT INTO relay_cursor (session_id, acked_seq, updated_ms) VALUES (?, ?, ?)\n"
    "ON CONFLICT(session_id) DO UPDATE SET\n"
    "  acked_seq = MAX(relay_cursor.acked_seq, excluded.acked_seq),\n"
    "  updated_ms = excluded.updated_ms";

// False when cursor, flag and floor all have their default values. Saving then treats the session
// as if it were not in the state at all.
bool carriesHistory(const kit::PersistedRelayHistoryState::Session& s) {
    return s.beforeCursor || s.exhausted || s.seqFloor != 0;
}

// One nullable column holds three states: an empty string for exhausted, the text for a cursor,
// NULL for neither. Exhausted wins when a cursor is set as well.
SQLiteValue cursorValue(const kit::PersistedRelayHistoryState::Session& s) {
    if (s.exhausted)
        return SQLiteValue(std::string());
    return s.beforeCursor ? SQLiteValue(*s.beforeCursor) : SQLiteValue::null();
}

// A floor of 0 is stored as NULL so that the IS NOT NULL filters pass over rows without history;
// loading turns NULL back into 0.
SQLiteValue floorValue(const kit::PersistedRelayHistoryState::Session& s) {
    return s.seqFloor == 0 ? SQLiteValue::null() : SQLiteValue(s.seqFloor);
}

} // namespace

RelayCursorStore::RelayCursorStore(DatabaseProvider databaseProvider, Clock now)
    : databaseProvider_(std::move(databaseProvider))
    , now_(now ? std::move(now) : Clock([] { return db::KXDBClock::nowMs(); })) {}

// The pointer is captured, not owned, so the database must outlive this store's use of it.
RelayCursorStore::RelayCursorStore(db::KXDB* database, Clock now)
    : RelayCursorStore(DatabaseProvider([database] { return database; }), std::move(now)) {}

// An empty provider counts as no open database; calling an empty std::function would throw.
db::KXDB* RelayCursorStore::database() const {
    return databaseProvider_ ? databaseProvider_() : nullptr;
}

std::map<std::string, std::int64_t> RelayCursorStore::loadAckHighWater() {
    std::map<std::string, std::int64_t> out;
    db::KXDB* db = database();
    if (db == nullptr)
        return out;
    try {
        for (const auto& row :
             db->query("SELECT session_id, acked_seq FROM relay_cursor WHERE acked_seq > 0")) {
            std::string id;
            try {
                id = row.text("session_id");
            } catch (const std::exception&) {
                // Without its id the row cannot be filed under a session, so it alone is skipped
                // and the others still load.
                continue;
            }
            std::int64_t seq = 0;
            try {
                seq = row.int64("acked_seq");
            } catch (const std::exception&) {
                // A sequence that cannot be read counts as nothing acknowledged for the session.
            }
            out[id] = seq;
        }
    } catch (const std::exception&) {
        // A failure of the query itself discards what was collected, so the caller does not take a
        // partial map for the full one.
        return {};
    }
    return out;
}

void RelayCursorStore::saveAck(const std::string& sessionId, std::int64_t seq) {
    db::KXDB* db = database();
    // A negative sequence is dropped without a write. 0 is saved and can create a row, which
    // loadAckHighWater then passes over.
    if (db == nullptr || seq < 0)
        return;
    try {
        db->execute(ackStatement, {SQLiteValue(sessionId), SQLiteValue(seq), SQLiteValue(now_())});
        failures().succeeded(savingAck);
    } catch (const std::exception&) {
        // The relay sends from the older acknowledgement again; the next save catches up.
        failures().failedWithCurrent(savingAck);
    }
}

kit::PersistedRelayHistoryState RelayCursorStore::loadHistoryState() {
    kit::PersistedRelayHistoryState out;
    db::KXDB* db = database();
    if (db == nullptr)
        return out;
    try {
        for (const auto& row :
             db->query("SELECT session_id, history_before_cursor, seq_floor FROM relay_cursor\n"
                       "WHERE history_before_cursor IS NOT NULL OR seq_floor IS NOT NULL")) {
            std::string id;
            try {
                id = row.text("session_id");
            } catch (const std::exception&) {
                continue;
            }
            std::optional<std::string> cursor;
            try {
                cursor = row.optionalText("history_before_cursor");
            } catch (const std::exception&) {
                // A cursor that cannot be read counts as none: the history is paged again from the newest
                // end.
            }
            kit::PersistedRelayHistoryState::Session session;
            // An empty string is the exhausted mark written by cursorValue, not a cursor to page
            // from. NULL gives neither, as in a row kept only for its floor.
            if (cursor && cursor->empty())
                session.exhausted = true;
            else
                session.beforeCursor = cursor;
            try {
                session.seqFloor = row.optionalInt64("seq_floor").value_or(0);
            } catch (const std::exception&) {
                // A floor that cannot be read counts as none.
            }
            out.sessions[id] = std::move(session);
        }
    } catch (const std::exception&) {
        return {};
    }
    return out;
}

// The given state replaces the stored history as a whole: its sessions are written and stored ones
// missing from it are cleared. One transaction keeps a failure from leaving a mixture of old and
// new.
void RelayCursorStore::saveHistoryState(const kit::PersistedRelayHistoryState& state) {
    db::KXDB* db = database();
    if (db == nullptr)
        return;
    const std::int64_t now = now_();
    try {
        db->transaction([&](db::KXDB& d) {
            // The sessions that have history before this save. With A and B stored and B and C
            // given, B and C are written and A is cleared. An id that cannot be read throws here
            // and rolls the save back, unlike in the loaders, which skip it.
            std::vector<std::string> held;
            for (const auto& row :
                 d.query("SELECT session_id FROM relay_cursor\n"
                         "WHERE history_before_cursor IS NOT NULL OR seq_floor IS NOT NULL"))
                held.push_back(row.text("session_id"));
            std::set<std::string> kept;
            for (const auto& [id, session] : state.sessions) {
                if (!carriesHistory(session))
                    continue;
                kept.insert(id);
                // acked_seq is not named, so an existing row keeps its mark and a new one gets the
                // column's default.
                d.execute(
                    "INSERT INTO relay_cursor (session_id, history_before_cursor, seq_floor, updated_ms)\n"
                    "VALUES (?, ?, ?, ?)\n"
                    "ON CONFLICT(session_id) DO UPDATE SET\n"
                    "  history_before_cursor = excluded.history_before_cursor,\n"
                    "  seq_floor = excluded.seq_floor, updated_ms = excluded.updated_ms",
                    {SQLiteValue(id), cursorValue(session), floorValue(session), SQLiteValue(now)});
            }
            for (const auto& id : held) {
                if (kept.contains(id))
                    continue;
                // Only the history columns are cleared, because the row may still hold an
                // acknowledgement mark that must survive.
                d.execute(
                    "UPDATE relay_cursor SET history_before_cursor = NULL, seq_floor = NULL, updated_ms = ?\n"
                    "WHERE session_id = ?",
                    {SQLiteValue(now), SQLiteValue(id)});
                // Removes the row just cleared if its mark is 0, since it then holds nothing worth
                // keeping. A row with acked_seq 7 stays.
                d.execute("DELETE FROM relay_cursor WHERE session_id = ? AND acked_seq = 0\n"
                          "  AND history_before_cursor IS NULL AND seq_floor IS NULL",
                          {SQLiteValue(id)});
            }
        });
        failures().succeeded(savingHistory);
    } catch (const std::exception&) {
        // Rolled back: the stored cursors stay as they were; the next save writes them again.
        failures().failedWithCurrent(savingHistory);
    }
}

// The acknowledgement mark goes with the history, so a later saveAck for the same id starts from
// its own value, however low.
void RelayCursorStore::deleteSession(const std::string& sessionId) {
    db::KXDB* db = database();
    if (db == nullptr)
        return;
    try {
        db->execute("DELETE FROM relay_cursor WHERE session_id = ?", {SQLiteValue(sessionId)});
        failures().succeeded("deleting a session's relay cursor");
    } catch (const std::exception&) {
        // The row left behind names a session no longer listed; a later wipe or delete removes it.
        failures().failedWithCurrent("deleting a session's relay cursor");
    }
}

void RelayCursorStore::wipe() {
    db::KXDB* db = database();
    if (db == nullptr)
        return;
    try {
        db->execute("DELETE FROM relay_cursor");
        failures().succeeded("wiping the relay cursors");
    } catch (const std::exception&) {
        failures().failedWithCurrent("wiping the relay cursors");
    }
}

// Adds to what is stored and clears nothing, unlike saveHistoryState. Both parts share one
// transaction, so a failure imports neither.
void RelayCursorStore::importLegacy(const std::map<std::string, std::int64_t>& highWater,
                                    const kit::PersistedRelayHistoryState& history) {
    db::KXDB* db = database();
    if (db == nullptr)
        return;
    const std::int64_t now = now_();
    try {
        db->transaction([&](db::KXDB& d) {
            for (const auto& [id, session] : history.sessions) {
                if (!carriesHistory(session))
                    continue;
                // For a session that already has a row, the cursor, floor and time are not set, so
                // stored values win over the imported ones.
                d.execute(
                    "INSERT INTO relay_cursor (session_id, history_before_cursor, seq_floor, updated_ms)\n"
                    "VALUES (?, ?, ?, ?)\n"
                    "ON CONFLICT(session_id) DO UPDATE SET\n"
                    "  acked_seq = MAX(relay_cursor.acked_seq, excluded.acked_seq)",
                    {SQLiteValue(id), cursorValue(session), floorValue(session), SQLiteValue(now)});
            }
            // The larger of the stored and imported marks wins: 40 stored and 25 imported stays
            // 40. Marks of 0 or less are skipped, as they acknowledge nothing.
            for (const auto& [id, seq] : highWater)
                if (seq > 0)
                    d.execute(ackStatement, {SQLiteValue(id), SQLiteValue(seq), SQLiteValue(now)});
        });
        failures().succeeded("importing the legacy relay cursors");
    } catch (const std::exception&) {
        // Rolled back: the cursors start afresh and the relay sends the history again.
        failures().failedWithCurrent("importing the legacy relay cursors");
    }
}

} // namespace zentrova::store
