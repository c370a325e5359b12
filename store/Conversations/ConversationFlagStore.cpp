/*
 * Keeps conversation flags in two places, the conversation_state rows and the synced document, and
 * moves changes between them. A local change goes through `set`, which edits the loaded document
 * and the rows side by side and saves the document last; `setLegacy` first turns session ids and
 * tags into conversation ids and then calls it. `project` goes the other way, from a document into
 * the rows, and does not save a document. `flagSets` reads the rows back as session ids. Writes
 * run inside a database transaction.
 */
#include "store/Conversations/ConversationFlagStore.hpp"

#include "db/KXDB.hpp"
#include "store/Sync/ConversationStateDocuments.hpp"

#include <chrono>
#include <set>

namespace zentrova::store {

namespace {

using db::SQLiteValue;

std::int64_t wallClock() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A column that cannot be read counts as absent, so one bad value does not end the caller's loop
// or row scan.
std::optional<std::string> readText(const db::SQLiteRow& row, const char* column) {
    try {
        return row.optionalText(column);
    } catch (...) {
        return std::nullopt;
    }
}

std::int64_t readInt(const db::SQLiteRow& row, const char* column) {
    try {
        return row.optionalInt64(column).value_or(0);
    } catch (...) {
        return 0;
    }
}

} // namespace

// An empty Clock falls back to the system clock in milliseconds since the epoch.
ConversationFlagStore::ConversationFlagStore(db::KXDB& database, std::string deviceID, Clock now)
    : database_(&database)
    , deviceID_(std::move(deviceID))
    , now_(now ? std::move(now) : Clock(wallClock)) {}

std::optional<std::string> ConversationFlagStore::resolveConversationID(const std::string& legacyID) const {
    return resolveConversationID(legacyID, *database_);
}

// Tries the statements in order and the first readable id wins, so an id that is both a
// conversation id and another conversation's alias means the former. Deleted conversations are
// resolved too; leaving them out is up to the caller, as `set` does.
std::optional<std::string> ConversationFlagStore::resolveConversationID(const std::string& legacyID,
                                                                        db::KXDB& database) {
    for (const char* sql :
         {"SELECT conversation_id FROM conversation WHERE conversation_id = ? LIMIT 1",
          "SELECT conversation_id FROM conversation_alias WHERE kind IN ('session','tag') AND "
          "value = ? LIMIT 1",
          "SELECT conversation_id FROM conversation WHERE primary_session_id = ? LIMIT 1"}) {
        if (auto row = database.queryOne(sql, {legacyID}))
            if (auto id = readText(*row, "conversation_id"))
                return id;
    }
    return std::nullopt;
}

// Works id by id: skip conversations that are gone, skip those that already hold the flag, then
// change the document in memory and the row in the database. An id given twice is normally written
// once, because the second pass reads the row just updated in the same transaction; with
// `forceDocument` it is written twice.
std::vector<std::string> ConversationFlagStore::set(FlagKind kind, bool value,
                                                    const std::vector<std::string>& conversationIDs,
                                                    ArchiveReason archiveReason,
                                                    std::optional<std::int64_t> at,
                                                    bool forceDocument) const {
    if (conversationIDs.empty())
        return {};
    // Read once, so that all ids of the call are offered the same time.
    const std::int64_t time = at ? *at : now_();
    const std::string reason(db::rawValue(archiveReason));
    return database_->transaction([&](db::KXDB& database) {
        // Loaded inside the transaction, so the edits start from the document that the save below
        // replaces. When none is stored yet, an empty one is started.
        auto document = ConversationStateDocuments::loadConversationState(database).value_or(ConvStateDoc{});
        std::vector<std::string> written;
        for (const auto& id : conversationIDs) {
            if (!database.queryOne(
                    "SELECT 1 FROM conversation WHERE conversation_id = ? AND deleted_ms IS NULL", {id}))
                continue;
            // Stays at its defaults when the conversation has no state row. Clearing a flag there
            // already holds, and no row is created for it.
            State state;
            if (auto row = database.queryOne(
                    "SELECT archived, archived_at_ms, archive_reason, pinned, hidden, unread "
                    "FROM conversation_state WHERE conversation_id = ?",
                    {id})) {
                state = State{.archived = row->int64("archived") != 0,
                              .archivedAtMs = row->optionalInt64("archived_at_ms"),
                              .archiveReason = row->optionalText("archive_reason"),
                              .pinned = row->int64("pinned") != 0,
                              .hidden = row->int64("hidden") != 0,
                              .unread = row->int64("unread") != 0};
            }
            if (!forceDocument) {
                bool holds = false;
                switch (kind) {
                case FlagKind::archived:
                    // Archiving also compares the reason: a conversation archived as "auto" is
                    // written again when the user archives it, so the reason becomes "user".
                    // Unarchiving looks at the flag alone.
                    holds = value ? state.archived && state.archiveReason == reason : !state.archived;
                    break;
                case FlagKind::pinned:
                    holds = state.pinned == value;
                    break;
                case FlagKind::hidden:
                    holds = state.hidden == value;
                    break;
                case FlagKind::unread:
                    holds = state.unread == value;
                    break;
                }
                if (holds)
                    continue;
            }
            // The document is changed first because the time it returns is the one stored in the
            // row, as the flag's own time and as updated_ms. The reason is passed only when
            // archiving.
            const std::int64_t changed = document.setFlag(
                kind, value, id, time, deviceID_,
                kind == FlagKind::archived && value ? std::optional<std::string>(reason) : std::nullopt);
            // Makes sure there is a row for the update below to hit. An existing row is left alone
            // and keeps its created_ms.
            database.execute(
                "INSERT INTO conversation_state (conversation_id, created_ms, updated_ms, v) VALUES (?, "
                "?, ?, 1) ON CONFLICT(conversation_id) DO NOTHING",
                {id, time, time});
            std::string clause;
            std::vector<SQLiteValue> values;
            switch (kind) {
            case FlagKind::archived:
                if (value) {
                    clause = "archived = 1, archived_at_ms = ?, archive_reason = ?";
                    values = {changed, reason};
                } else {
                    // Only the reason is cleared; archived_at_ms keeps the time of the last
                    // archiving, whereas unpinning and unhiding clear their times.
                    clause = "archived = 0, archive_reason = NULL";
                }
                break;
            case FlagKind::pinned:
                clause = value ? "pinned = 1, pinned_at_ms = ?" : "pinned = 0, pinned_at_ms = NULL";
                if (value)
                    values = {changed};
                break;
            case FlagKind::hidden:
                clause = value ? "hidden = 1, hidden_at_ms = ?" : "hidden = 0, hidden_at_ms = NULL";
                if (value)
                    values = {changed};
                break;
            case FlagKind::unread:
                clause = value ? "unread = 1" : "unread = 0";
                break;
            }
            // Placeholders bind by position, so these three must follow the clause's own values.
            // Pinning binds four: changed for pinned_at_ms, changed for updated_ms, then the
            // device id and the conversation id.
            values.insert(values.end(), {changed, deviceID_, id});
            database.execute(
                "UPDATE conversation_state SET " + clause +
                    ", updated_ms = ?, rev = rev + 1, origin_device_id = ? WHERE conversation_id = ?",
                values);
            written.push_back(id);
        }
        // One save covers all ids of the call. When every id was skipped, the stored document is
        // not touched.
        if (!written.empty())
            ConversationStateDocuments::save(document, time, database);
        return written;
    });
}

// Ids that match nothing end up in `unresolved`. An id that resolves but needs no write, because
// its conversation is deleted or already holds the flag, appears in neither list.
ConversationFlagStore::LegacyResult
ConversationFlagStore::setLegacy(FlagKind kind, bool value, const std::vector<std::string>& legacyIDs,
                                 ArchiveReason archiveReason, std::optional<std::int64_t> at,
                                 bool forceDocument) const {
    LegacyResult result;
    std::vector<std::string> resolved;
    std::set<std::string> seen;
    for (const auto& legacyID : legacyIDs) {
        if (auto id = resolveConversationID(legacyID)) {
            // Several legacy ids can name one conversation, such as its primary session id and a
            // tag. Passing it on once keeps a forced write from raising its revision twice.
            if (seen.insert(*id).second)
                resolved.push_back(*id);
        } else {
            result.unresolved.push_back(legacyID);
        }
    }
    if (resolved.empty())
        return result;
    result.changed = set(kind, value, resolved, archiveReason, at ? *at : now_(), forceDocument);
    return result;
}

// The left join and the COALESCE defaults give a conversation without a state row an entry with
// every flag off, so a missing entry means that the conversation is deleted or unknown.
std::map<std::string, ConversationFlagStore::State> ConversationFlagStore::allStates(db::KXDB& database) {
    std::map<std::string, State> states;
    database.forEachRow(
        "SELECT c.conversation_id AS conversation_id, COALESCE(s.archived, 0) AS archived, "
        "COALESCE(s.pinned, 0) AS "
        "pinned, COALESCE(s.hidden, 0) AS hidden, COALESCE(s.unread, 0) AS unread, s.archived_at_ms AS "
        "archived_at_ms, s.archive_reason AS archive_reason FROM conversation c LEFT JOIN conversation_state "
        "s ON "
        "s.conversation_id = c.conversation_id WHERE c.deleted_ms IS NULL",
        {}, [&](const db::SQLiteRow& row) {
            states[row.text("conversation_id")] = State{.archived = row.int64("archived") != 0,
                                                        .archivedAtMs = row.optionalInt64("archived_at_ms"),
                                                        .archiveReason = row.optionalText("archive_reason"),
                                                        .pinned = row.int64("pinned") != 0,
                                                        .hidden = row.int64("hidden") != 0,
                                                        .unread = row.int64("unread") != 0};
        });
    return states;
}

// Compares each document entry with the row's present flags and writes only where they differ, so
// projecting an unchanged document again does not raise revisions. Conversations the document does
// not name keep their flags.
int ConversationFlagStore::project(const ConvStateDoc& document) const {
    if (document.entries.empty())
        return 0;
    const std::int64_t now = now_();
    auto states = allStates(*database_);
    return database_->transaction([&](db::KXDB& database) {
        int count = 0;
        for (const auto& [id, entry] : document.entries) {
            auto found = states.find(id);
            if (found == states.end())
                continue;
            const auto& flags = entry.flags;
            const auto& state = found->second;
            // An archived entry without a reason is taken as archived by the user.
            std::optional<std::string> reason =
                flags.archived ? std::optional<std::string>(flags.archiveReason.value_or("user"))
                               : std::nullopt;
            // When the document has no archive time, the one already in the row is kept.
            auto archivedAt = flags.archivedAtMs ? flags.archivedAtMs : state.archivedAtMs;
            bool differs = false;
            // Times are compared only if the document has one: a row archived at 500 as "user"
            // matches an archived entry with neither time nor reason. For an entry that is not
            // archived, a leftover reason in the row counts as a difference, but a leftover
            // archived_at_ms does not, since `set` leaves it there when unarchiving.
            if (flags.archived)
                differs = !state.archived || !state.archiveReason || state.archiveReason != reason ||
                          (flags.archivedAtMs && state.archivedAtMs != flags.archivedAtMs);
            else
                differs = state.archived || state.archiveReason.has_value();
            // Only the flags are compared here, so a different pin or hide time alone causes no
            // write.
            differs = differs || flags.pinned != state.pinned || flags.hidden != state.hidden ||
                      flags.unread != state.unread;
            if (!differs)
                continue;
            database.execute(
                "INSERT INTO conversation_state (conversation_id, created_ms, updated_ms, v) VALUES (?, "
                "?, ?, 1) ON CONFLICT(conversation_id) DO NOTHING",
                {id, now, now});
            // Writes all flags at once, with NULL as the time of each timed flag that is off. The
            // origin is the device named in the entry, not this one, so a projected change is not
            // recorded as made here.
            database.execute(
                "UPDATE conversation_state SET archived = ?, archived_at_ms = ?, archive_reason = ?, pinned "
                "= ?, "
                "pinned_at_ms = ?, hidden = ?, hidden_at_ms = ?, unread = ?, updated_ms = ?, rev = rev + 1, "
                "origin_device_id = ? WHERE conversation_id = ?",
                {std::int64_t{flags.archived}, flags.archived ? SQLiteValue(archivedAt) : SQLiteValue(),
                 reason, std::int64_t{flags.pinned},
                 flags.pinned ? SQLiteValue(flags.pinnedAtMs.value_or(now)) : SQLiteValue(),
                 std::int64_t{flags.hidden},
                 flags.hidden ? SQLiteValue(flags.hiddenAtMs.value_or(now)) : SQLiteValue(),
                 std::int64_t{flags.unread}, now, flags.originDeviceID, id});
            ++count;
        }
        return count;
    });
}

// The join yields one row per alias, or a single row with a NULL alias. A pinned conversation with
// primary id p1 and aliases a1 and a2 arrives as (p1, a1) and (p1, a2), and the set reduces that
// to p1, a1 and a2.
ConversationFlagSets ConversationFlagStore::flagSets() const {
    ConversationFlagSets sets;
    database_->forEachRow(
        "SELECT s.archived AS archived, s.pinned AS pinned, s.hidden AS hidden, s.unread AS unread, "
        "c.primary_session_id AS primary_id, a.value AS alias_value FROM conversation_state s JOIN "
        "conversation c ON "
        "c.conversation_id = s.conversation_id LEFT JOIN conversation_alias a ON a.conversation_id = "
        "s.conversation_id AND a.kind IN ('session','tag') WHERE (s.archived = 1 OR s.pinned = 1 OR s.hidden "
        "= 1 OR "
        "s.unread = 1) AND c.deleted_ms IS NULL AND s.deleted_ms IS NULL AND s.purged = 0",
        {}, [&](const db::SQLiteRow& row) {
            // Holds up to two ids for this row. With neither a primary id nor an alias it stays
            // empty, and the conversation does not show in the sets.
            std::vector<std::string> ids;
            for (const char* column : {"primary_id", "alias_value"})
                if (auto id = readText(row, column); id && !id->empty())
                    ids.push_back(*id);
            auto add = [&](std::set<std::string>& target, const char* column) {
                if (readInt(row, column) != 0)
                    target.insert(ids.begin(), ids.end());
            };
            add(sets.archived, "archived");
            add(sets.pinned, "pinned");
            add(sets.hidden, "hidden");
            add(sets.unread, "unread");
        });
    return sets;
}

} // namespace zentrova::store
