/*
 * Gives tests short calls that insert machine, conversation and session rows with fixed small
 * timestamps. A conversation brings its machine along, whereas a session does not create the
 * conversation it names, so a test that needs one writes it first.
 */
#pragma once
// A migrated account database in a temporary folder for the store tests, with small row writers.

#include "db/KXDB.hpp"
#include "testing/TestEnvironment.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::store::fixtures {

struct StoreDatabase {
    // Declared before the database, which is opened inside it and, as the later member, is closed
    // before the folder is removed.
    zentrova::testing::TempDir dir;
    db::KXDB db{dir / "kx.sqlite3", false, false};

    // Gives -1 when the query yields no value, so that case cannot pass for a count of 0.
    std::int64_t count(const std::string& sql, const std::vector<db::SQLiteValue>& values = {}) {
        return db.scalarInt64(sql, values).value_or(-1);
    }
    // Ignoring duplicates lets several conversations name the same machine.
    void machine(const std::string& id) {
        db.execute("INSERT OR IGNORE INTO machine (machine_id) VALUES (?)", {db::SQLiteValue(id)});
    }
    void conversation(const std::string& id, const std::string& machineID, const std::string& agentID,
                      const std::optional<std::string>& primarySession = std::nullopt) {
        machine(machineID);
        db.execute(
            "INSERT INTO conversation (conversation_id, machine_id, agent_id, primary_session_id, created_ms,"
            " updated_ms, last_activity_ms) VALUES (?, ?, ?, ?, 1, 1, 1)",
            {db::SQLiteValue(id), db::SQLiteValue(machineID), db::SQLiteValue(agentID),
             primarySession ? db::SQLiteValue(*primarySession) : db::SQLiteValue::null()});
    }
    // A deleted session gets deleted_ms 5 but keeps active at 1.
    void session(const std::string& id, const std::string& conversationID, bool deleted = false) {
        db.execute("INSERT INTO session (session_id, conversation_id, tag, active, created_ms, updated_ms, "
                   "deleted_ms)"
                   " VALUES (?, ?, ?, 1, 1, 1, ?)",
                   {db::SQLiteValue(id), db::SQLiteValue(conversationID), db::SQLiteValue("tag-" + id),
                    deleted ? db::SQLiteValue(std::int64_t{5}) : db::SQLiteValue::null()});
    }
};

} // namespace zentrova::store::fixtures
