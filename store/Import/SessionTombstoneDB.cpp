/*
 * Keeps purged session ids in memory and in the tombstone table, and mirrors each purge onto the
 * conversation the session belongs to. add and remove turn ids into timed changes and hand them to
 * the shared state's write, which commits them with older unwritten ones in one transaction; then
 * they update the cache whether or not that succeeded. importLegacy and reprojectAll work on the
 * tables and leave the caches alone, so a store shows imported ids only when it is constructed
 * after the import. flushPending finds the stores through a process-wide list.
 */
#include "store/Import/SessionTombstoneDB.hpp"

#include "db/KXDB.hpp"
#include "platform/Log.hpp"

#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

namespace zentrova::store {

namespace {

using db::SQLiteValue;

const platform::Logger& logger() {
    static const platform::Logger log(platform::logSubsystem, "session-tombstones");
    return log;
}

// One id's latest purge (true) or restore (false) and its time; a map of these holds at most one
// change per id, so a later one replaces an earlier.
struct Change {
    bool purge = true;
    std::int64_t atMs = 0;
};
using Changes = std::map<std::string, Change, std::less<>>;

// Adds the retention but stops at the largest 64-bit value, because signed overflow is undefined.
// A deletion at 1'000 expires at 315'360'001'000; one later than the maximum minus the retention
// gets the maximum.
std::int64_t expiryAfter(std::int64_t deletedMs) {
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    return deletedMs > top - SessionTombstoneDB::retentionMs ? top
                                                             : deletedMs + SessionTombstoneDB::retentionMs;
}

} // namespace

struct SessionTombstoneDB::State {
    explicit State(db::KXDB& over)
        : database(over) {}

    db::KXDB& database;
    std::mutex lock;
    kit::SessionIDSet cache;
    /// The last change of each id that has not reached the database yet.
    Changes pending;

    /// Folds `fresh` into the pending changes, writes them all in one transaction and forgets them on
    /// success; on failure they stay pending (a change another thread recorded meanwhile wins).
    void write(const Changes& fresh) {
        Changes work;
        {
            std::lock_guard guard(lock);
            // Moves the pending changes out so that the lock can be released before the
            // transaction; the catch below puts them back if it fails.
            work = std::exchange(pending, {});
        }
        // Newer changes replace older ones for the same id: a purge that failed to write, followed
        // by a remove, leaves just the restore to write.
        for (const auto& [id, change] : fresh)
            work.insert_or_assign(id, change);
        if (work.empty())
            return;
        try {
            database.transaction([&](db::KXDB& db) {
                for (const auto& [id, change] : work) {
                    if (change.purge)
                        SessionTombstoneDB::insert(id, change.atMs, db);
                    else
                        SessionTombstoneDB::restore(id, change.atMs, db);
                }
            });
        } catch (const std::exception& error) {
            logger().error("writing " + std::to_string(work.size()) +
                           " session tombstone change(s) failed; kept pending: " + error.what());
            std::lock_guard guard(lock);
            for (auto& [id, change] : work)
                pending.try_emplace(id, change);
        }
    }

    bool hasPending() {
        std::lock_guard guard(lock);
        return !pending.empty();
    }

    /// Every live store's state, so that a re-projection can write their pending changes first.
    struct Live {
        std::mutex lock;
        // Weak, so that the list keeps no state alive after its store is gone.
        std::vector<std::weak_ptr<State>> states;
    };
    static Live& live() {
        static Live shared;
        return shared;
    }
};

std::vector<std::string> SessionTombstoneDB::legacyKeys() {
    return {std::string(kit::PurgedSessions::tombstonesKey), std::string(kit::PurgedSessions::migrationKey)};
}

SessionTombstoneDB::SessionTombstoneDB(db::KXDB& database, Clock now)
    : state_(std::make_shared<State>(database))
    , now_(std::move(now)) {
    try {
        for (auto& id : storedIDs(database))
            state_->cache.insert(std::move(id));
    } catch (const std::exception& error) {
        logger().error(std::string("reading the session tombstones failed: ") + error.what());
    }
    auto& live = State::live();
    std::lock_guard guard(live.lock);
    std::erase_if(live.states, [](const auto& state) { return state.expired(); });
    live.states.push_back(state_);
}

SessionTombstoneDB::~SessionTombstoneDB() = default;

kit::SessionIDSet SessionTombstoneDB::tombstones() const {
    std::lock_guard guard(state_->lock);
    return state_->cache;
}

kit::SessionIDSet SessionTombstoneDB::pendingIDs() const {
    std::lock_guard guard(state_->lock);
    kit::SessionIDSet ids;
    for (const auto& entry : state_->pending)
        ids.insert(entry.first);
    return ids;
}

void SessionTombstoneDB::add(const kit::SessionIDSet& ids) {
    if (ids.empty())
        return;
    const std::int64_t t = now_();
    Changes fresh;
    for (const auto& id : ids)
        fresh.insert_or_assign(id, Change{true, t});
    // write handles database errors itself, so the cache below is updated even when the rows are
    // still pending.
    state_->write(fresh);
    std::lock_guard guard(state_->lock);
    state_->cache.insert(ids.begin(), ids.end());
}

void SessionTombstoneDB::remove(const kit::SessionIDSet& ids) {
    if (ids.empty())
        return;
    const std::int64_t t = now_();
    Changes fresh;
    for (const auto& id : ids)
        fresh.insert_or_assign(id, Change{false, t});
    state_->write(fresh);
    std::lock_guard guard(state_->lock);
    for (const auto& id : ids)
        state_->cache.erase(id);
}

bool SessionTombstoneDB::flushPending(db::KXDB& database) {
    std::vector<std::shared_ptr<State>> states;
    {
        // The list's lock covers only the collecting; the writes below run on shared pointers that
        // keep each state alive if its store is destroyed meanwhile.
        auto& live = State::live();
        std::lock_guard guard(live.lock);
        for (const auto& weak : live.states)
            if (auto state = weak.lock(); state && &state->database == &database)
                states.push_back(std::move(state));
    }
    bool settled = true;
    for (const auto& state : states) {
        // An empty set of fresh changes makes write retry just what is pending, or return at once
        // when there is nothing.
        state->write({});
        settled = settled && !state->hasPending();
    }
    return settled;
}

std::int64_t SessionTombstoneDB::reprojectAll(db::KXDB& database, const Clock& now) {
    // Must come before storedIDs: a purge still in memory has no row to find, and an unwritten
    // restore would leave a row that purges the conversation again.
    flushPending(database);
    const auto ids = storedIDs(database);
    return database.transaction([&](db::KXDB& db) {
        const std::int64_t t = now();
        std::int64_t marked = 0;
        for (const auto& id : ids) {
            const auto conversationID = resolve(id, db);
            if (!conversationID)
                continue;
            // Read inside the transaction, so it sees marks made earlier in this loop: of two ids
            // that resolve to one unpurged conversation, the second is skipped and the count is 1.
            const auto purged =
                db.scalarInt64("SELECT purged FROM conversation_state WHERE conversation_id = ?",
                               {SQLiteValue(*conversationID)});
            if (purged && *purged != 0)
                continue;
            insert(id, t, db);
            ++marked;
        }
        return marked;
    });
}

LegacyImport::Outcome
SessionTombstoneDB::importLegacy(db::KXDB& database, platform::DefaultsStore& defaults,
                                 const std::optional<std::filesystem::path>& backupDirectory,
                                 const Clock& now) {
    const std::string tombstonesKey(kit::PurgedSessions::tombstonesKey);
    const std::string migrationKey(kit::PurgedSessions::migrationKey);
    return LegacyImport::run(
        std::string(importName), legacyKeys(), {}, {}, database, defaults, backupDirectory, now,
        [&](db::KXDB& db, const LegacyImport::Values& values) {
            const std::int64_t t = now();
            if (const auto ids = values.find(tombstonesKey); ids != values.end() && ids->second.asData()) {
                for (const auto& id : kit::PurgedSessions::legacyTombstones(*ids->second.asData()))
                    insert(id, t, db);
            }
            if (const auto flag = values.find(migrationKey);
                flag != values.end() && flag->second.asBool() && *flag->second.asBool()) {
                // Writes the marker as a shared, device-scoped setting; if the row exists, even
                // soft-deleted, it becomes live and true again and keeps its created_ms.
                db.execute(
                    "INSERT INTO setting (surface, key, scope, value_json, v, created_ms, updated_ms)"
                    " VALUES ('shared', ?, 'device', 'true', 1, ?, ?) ON CONFLICT (surface, key) DO UPDATE"
                    " SET value_json = 'true', deleted_ms = NULL, updated_ms = excluded.updated_ms",
                    {SQLiteValue(LegacyImport::markerKey(std::string(launchMigrationName))), SQLiteValue(t),
                     SQLiteValue(t)});
            }
        });
}

// The rows are not filtered by expires_ms: a tombstone counts for as long as it is in the table.
std::vector<std::string> SessionTombstoneDB::storedIDs(db::KXDB& database) {
    std::vector<std::string> ids;
    for (const auto& row :
         database.query("SELECT id FROM tombstone WHERE entity = ?", {SQLiteValue(entity)})) {
        try {
            ids.push_back(row.text("id"));
        } catch (const std::exception&) {
            // A row whose id is not text names no session.
        }
    }
    return ids;
}

// An alias of kind session or tag is tried first, the conversation's primary session id second; an
// empty result means the id belongs to no stored conversation.
std::optional<std::string> SessionTombstoneDB::resolve(const std::string& sessionID, db::KXDB& database) {
    if (auto viaAlias = database.scalarText("SELECT conversation_id FROM conversation_alias WHERE kind IN "
                                            "('session','tag') AND value = ? LIMIT 1",
                                            {SQLiteValue(sessionID)}))
        return viaAlias;
    return database.scalarText(
        "SELECT conversation_id FROM conversation WHERE primary_session_id = ? LIMIT 1",
        {SQLiteValue(sessionID)});
}

// A repeat for the same id keeps the first deletion time and expiry, and a conversation already
// purged keeps its rev. Callers run it inside a transaction, so the tombstone and its projection
// commit together.
void SessionTombstoneDB::insert(const std::string& sessionID, std::int64_t atMs, db::KXDB& database) {
    database.execute(
        "INSERT INTO tombstone (entity, id, deleted_ms, expires_ms, v) VALUES (?, ?, ?, ?, 1)"
        " ON CONFLICT (entity, id) DO NOTHING",
        {SQLiteValue(entity), SQLiteValue(sessionID), SQLiteValue(atMs), SQLiteValue(expiryAfter(atMs))});
    const auto conversationID = resolve(sessionID, database);
    if (!conversationID)
        return;
    // The UPDATE below needs a row to act on, so one is made when the conversation has no state
    // yet.
    database.execute(
        "INSERT INTO conversation_state (conversation_id, created_ms, updated_ms, v) VALUES (?, ?, ?, 1)"
        " ON CONFLICT (conversation_id) DO NOTHING",
        {SQLiteValue(*conversationID), SQLiteValue(atMs), SQLiteValue(atMs)});
    database.execute("UPDATE conversation_state SET purged = 1, purged_at_ms = COALESCE(purged_at_ms, ?),"
                     " updated_ms = ?, rev = rev + 1 WHERE conversation_id = ? AND purged = 0",
                     {SQLiteValue(atMs), SQLiteValue(atMs), SQLiteValue(*conversationID)});
}

// Works without a stored tombstone or a known conversation, doing the part that applies. rev moves
// only when the flag really goes from 1 to 0.
void SessionTombstoneDB::restore(const std::string& sessionID, std::int64_t atMs, db::KXDB& database) {
    database.execute("DELETE FROM tombstone WHERE entity = ? AND id = ?",
                     {SQLiteValue(entity), SQLiteValue(sessionID)});
    const auto conversationID = resolve(sessionID, database);
    if (!conversationID)
        return;
    // A conversation deleted for good stays purged.
    database.execute(
        "UPDATE conversation_state SET purged = 0, purged_at_ms = NULL, updated_ms = ?, rev = rev + 1"
        " WHERE conversation_id = ? AND purged = 1 AND NOT EXISTS (SELECT 1 FROM conversation"
        " WHERE conversation_id = ? AND lifecycle = 'tombstone')",
        {SQLiteValue(atMs), SQLiteValue(*conversationID), SQLiteValue(*conversationID)});
}

} // namespace zentrova::store
