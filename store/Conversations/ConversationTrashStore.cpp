/*
 * Moves conversations into the trash and back, lists them, and purges them, keeping the
 * conversation rows and the conversation-state document in step. The changing calls take one
 * instant at the start, read the row through `liveConversation`, and then write in one transaction
 * per conversation. `trash` and `restore` repeat their conditions in the UPDATE and touch the
 * document only when a row really changed. `purge` and `purgeDue` share `purgeStep`, while `list`
 * and `due` share `trashRows`. `apply` runs the other way, from a given document to the rows, and
 * saves no document itself.
 */
#include "store/Conversations/ConversationTrashStore.hpp"

#include "db/KXDB.hpp"
#include "db/Repositories/CVRepository.hpp"
#include "kit/Localization/KitResources.hpp"
#include "store/Conversations/MessageStore.hpp"
#include "store/Sync/ConversationStateDocuments.hpp"

#include <algorithm>
#include <chrono>
#include <set>

namespace zentrova::store {

namespace {

using db::SQLiteValue;

// Fallback for a title that cannot be read, passed through `tr`. `trashSelect` spells the same
// text in its SQL, so the two must be changed together.
constexpr const char* untitled = "会话";
// Ends in an open WHERE, so a filter must be appended. NULLIF turns an empty title into NULL so
// that COALESCE moves on: title_user '' with title_native 'Build' gives 'Build'. INDEXED BY makes
// SQLite reject the statement, instead of scanning the table, when the index cannot be used.
constexpr const char* trashSelect =
    "SELECT c.conversation_id AS conversation_id, c.machine_id AS machine_id, c.agent_id AS agent_id, "
    "c.primary_session_id AS primary_session_id, c.trashed_ms AS trashed_ms, c.purge_after_ms AS "
    "purge_after_ms, "
    "COALESCE(NULLIF(c.title_user, ''), NULLIF(c.title_native, ''), NULLIF(c.title_summary, ''), "
    "NULLIF(c.title_prompt, ''), '会话') AS title FROM conversation c INDEXED BY conversation_trash_due "
    "WHERE ";
constexpr const char* listFilter = "c.trashed_ms IS NOT NULL AND c.deleted_ms IS NULL";
// Takes one bound value, the current time. The bound is inclusive and mirrors the strict one in
// `restore`: with purge_after_ms 1000, at time 1000 the conversation is due and can no longer be
// restored.
constexpr const char* dueFilter = "c.trashed_ms IS NOT NULL AND c.purge_after_ms IS NOT NULL AND "
                                  "c.purge_after_ms <= ? AND c.deleted_ms IS NULL";

std::int64_t systemClock() {
    const auto seconds =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The cast drops the fraction of a millisecond: 1.2345 seconds becomes 1234.
    return static_cast<std::int64_t>(seconds * 1000.0);
}

// Sorting comes first because std::unique removes only neighbouring duplicates: {b, a, b} becomes
// {a, b}. Results built from this list are therefore in id order, not in the caller's order.
std::vector<std::string> sortedUnique(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// A lifecycle that is NULL or cannot be read counts as not a tombstone, so such a row is still
// treated as live.
bool isTombstone(const db::SQLiteRow& row) {
    try {
        return row.optionalText("lifecycle") == std::optional<std::string>("tombstone");
    } catch (...) {
        return false;
    }
}

/// Whether the conversation-state document marks the conversation purged; a document that does not
/// decode throws.
bool purgedInDocument(const std::string& conversationID, db::KXDB& database) {
    auto document = ConversationStateDocuments::loadConversationState(database);
    if (!document)
        return false;
    auto entry = document->entry(conversationID);
    // The presence of the time decides, not its value: a purge time of 0 still counts as purged.
    return entry && entry->purgedMs;
}

// An existing row is left exactly as it is, including its created_ms, so this can be called before
// every change.
void ensureStateRow(const std::string& conversationID, std::int64_t at, db::KXDB& database) {
    database.execute(
        "INSERT INTO conversation_state (conversation_id, created_ms, updated_ms, v) VALUES (?, ?, ?, 1) "
        "ON CONFLICT(conversation_id) DO NOTHING",
        {conversationID, at, at});
}

} // namespace

ConversationTrashStore::ConversationTrashStore(db::KXDB& database, Clock now)
    : database_(&database)
    , now_(now ? std::move(now) : Clock(systemClock)) {}

// Gives none both for an unknown id and for a tombstone. A conversation in the trash is still
// returned, with `trashedMs` set, so callers have to check that field themselves.
std::optional<ConversationTrashStore::LiveRow>
ConversationTrashStore::liveConversation(const std::string& conversationID, db::KXDB& database) {
    auto row =
        database.queryOne("SELECT conversation_id, machine_id, primary_session_id, trashed_ms, "
                          "last_turn_outcome, lifecycle FROM conversation WHERE conversation_id = ? LIMIT 1",
                          {conversationID});
    if (!row || isTombstone(*row))
        return std::nullopt;
    return LiveRow{.conversationID = row->text("conversation_id"),
                   .machineID = row->text("machine_id"),
                   .primarySessionID = row->optionalText("primary_session_id"),
                   .trashedMs = row->optionalInt64("trashed_ms"),
                   .lastTurnOutcome = row->optionalText("last_turn_outcome")};
}

std::map<std::string, std::string>
ConversationTrashStore::resolveConversationIDs(const std::vector<std::string>& sessionIDs) const {
    std::map<std::string, std::string> resolved;
    // The set drops repeated ids, so each one costs a single query. The value may match either a
    // session alias or a tag alias.
    for (const auto& sessionID : std::set<std::string>(sessionIDs.begin(), sessionIDs.end())) {
        auto row = database_->queryOne("SELECT a.conversation_id AS conversation_id, c.lifecycle AS "
                                       "lifecycle FROM conversation_alias a JOIN "
                                       "conversation c ON c.conversation_id = a.conversation_id WHERE a.kind "
                                       "IN ('session','tag') AND a.value = "
                                       "? LIMIT 1",
                                       {sessionID});
        if (!row || isTombstone(*row))
            continue;
        resolved[sessionID] = row->text("conversation_id");
    }
    return resolved;
}

// A coroutine that can suspend at the abort handler, so its arguments are taken by value:
// references to the caller's objects could dangle by the time it resumes. The store itself must
// outlive the returned task.
platform::Async<TrashOperationResult> ConversationTrashStore::trash(std::vector<std::string> conversationIDs,
                                                                    std::optional<std::int64_t> at,
                                                                    AbortHandler abort,
                                                                    std::string originDeviceID) const {
    const auto now = timeOf(at);
    // Seven days after `now`: with `now` 1,000 the deadline is 604,801,000. It is computed once,
    // so every conversation of the call gets the same deadline.
    const auto purgeAfter = MessageStore::saturatingAdd(now, retentionMs);
    TrashOperationResult result;
    for (const auto& id : sortedUnique(std::move(conversationIDs))) {
        auto row = liveConversation(id, *database_);
        if (!row) {
            result.unresolved.push_back(id);
            continue;
        }
        // Already in the trash: listed neither as changed nor as unresolved, and the original
        // deadline stays, so trashing again does not extend the wait.
        if (row->trashedMs)
            continue;
        // The handler needs a session to address, so without a primary session the conversation
        // goes to the trash with no abort.
        if (abort && row->primarySessionID && !row->primarySessionID->empty()) {
            const auto active =
                database_
                    ->scalarInt64("SELECT COUNT(*) FROM session WHERE conversation_id = ? AND active = "
                                  "1 AND deleted_ms IS NULL",
                                  {id})
                    .value_or(0);
            // Either sign is enough: an active session that is not deleted, or a last turn still
            // recorded as running.
            if (active > 0 || row->lastTurnOutcome == std::optional<std::string>("running")) {
                const TrashAbortTarget target{id, *row->primarySessionID, row->machineID};
                co_await abort(target);
            }
        }
        // The row may have changed while the handler was awaited, so nothing read above is relied
        // on here: the purge mark and the row's state are checked again inside the transaction.
        const bool changed = database_->transaction([&](db::KXDB& database) {
            if (purgedInDocument(id, database))
                return false;
            ensureStateRow(id, now, database);
            const auto updated = database.executeCountingChanges(
                "UPDATE conversation SET trashed_ms = ?, purge_after_ms = ?, updated_ms = ?, rev = rev + 1 "
                "WHERE "
                "conversation_id = ? AND deleted_ms IS NULL AND trashed_ms IS NULL",
                {now, purgeAfter, now, id});
            // No updated row means the conversation was trashed or deleted in the meantime; the
            // document is then left alone and the id is not reported as changed.
            if (updated > 0)
                ConversationStateDocuments::stageTrash(id, true, now, originDeviceID, database);
            return updated > 0;
        });
        if (changed)
            result.changed.push_back(id);
    }
    co_return result;
}

// Reports only unknown ids and tombstones as unresolved. A conversation that is not in the trash,
// or whose deadline has passed, is skipped and appears in neither list.
TrashOperationResult ConversationTrashStore::restore(const std::vector<std::string>& conversationIDs,
                                                     std::optional<std::int64_t> at,
                                                     const std::string& originDeviceID) const {
    const auto now = timeOf(at);
    TrashOperationResult result;
    for (const auto& id : sortedUnique(conversationIDs)) {
        auto row = liveConversation(id, *database_);
        if (!row) {
            result.unresolved.push_back(id);
            continue;
        }
        if (!row->trashedMs)
            continue;
        // `LiveRow` does not carry the deadline, so it is read separately.
        auto purgeAfter =
            database_->scalarInt64("SELECT purge_after_ms FROM conversation WHERE conversation_id = ?", {id});
        // A trashed row without a deadline cannot be restored here either; the UPDATE below would
        // not match it, since a comparison with NULL is never true.
        if (!purgeAfter || now >= *purgeAfter)
            continue;
        const bool changed = database_->transaction([&](db::KXDB& database) {
            if (purgedInDocument(id, database))
                return false;
            // Repeats the checks above at write time, with the same strict bound on the deadline,
            // so a conversation purged or restored in between is not touched.
            const auto updated =
                database.executeCountingChanges("UPDATE conversation SET trashed_ms = NULL, purge_after_ms = "
                                                "NULL, updated_ms = ?, rev = rev + 1 WHERE "
                                                "conversation_id = ? AND deleted_ms IS NULL AND trashed_ms "
                                                "IS NOT NULL AND purge_after_ms > ?",
                                                {now, id, now});
            if (updated > 0)
                ConversationStateDocuments::stageTrash(id, false, now, originDeviceID, database);
            return updated > 0;
        });
        if (changed)
            result.changed.push_back(id);
    }
    return result;
}

// `values` must match the placeholders of `filter` in order, because the limit is bound last. A
// column that cannot be read gets a fallback value instead of failing the whole listing.
std::vector<TrashedConversation> ConversationTrashStore::trashRows(const std::string& filter,
                                                                   const std::vector<SQLiteValue>& values,
                                                                   int limit) const {
    auto bound = values;
    // Raises 0 and negative limits to 1. SQLite reads a negative LIMIT as no limit at all, so
    // passing one through would return every row.
    bound.emplace_back(std::int64_t{std::max(limit, 1)});
    std::vector<TrashedConversation> rows;
    auto text = [](const db::SQLiteRow& row, const char* column) {
        try {
            return row.optionalText(column).value_or("");
        } catch (...) {
            return std::string();
        }
    };
    auto time = [](const db::SQLiteRow& row, const char* column) {
        try {
            return row.optionalInt64(column).value_or(0);
        } catch (...) {
            return std::int64_t{0};
        }
    };
    for (const auto& row : database_->query(
             std::string(trashSelect) + filter + " ORDER BY c.purge_after_ms ASC LIMIT ?", bound)) {
        TrashedConversation item{.conversationID = text(row, "conversation_id"),
                                 .machineID = text(row, "machine_id"),
                                 .agentID = text(row, "agent_id"),
                                 .trashedMs = time(row, "trashed_ms"),
                                 .purgeAfterMs = time(row, "purge_after_ms")};
        try {
            // The select's COALESCE ends in a literal, so a conversation without titles still gets
            // text here; the catch below serves only a value that cannot be read.
            item.title = row.text("title");
        } catch (...) {
            item.title = kit::KitResources::tr(untitled);
        }
        try {
            item.primarySessionID = row.optionalText("primary_session_id");
        } catch (...) {
            // A primary session id that cannot be read shows as none; the row still lists.
        }
        rows.push_back(std::move(item));
    }
    return rows;
}

// The time is ignored: conversations past their deadline stay listed until they are purged.
std::vector<TrashedConversation> ConversationTrashStore::list(std::optional<std::int64_t>, int limit) const {
    return trashRows(listFilter, {}, limit);
}

std::vector<TrashedConversation> ConversationTrashStore::due(std::optional<std::int64_t> at,
                                                             int limit) const {
    return trashRows(dueFilter, {timeOf(at)}, limit);
}

// Has to run inside the caller's transaction, since it changes the rows first and the document
// after them; a failure between the two must undo both.
bool ConversationTrashStore::purgeStep(const LiveRow& row, std::int64_t now, db::KXDB& database) {
    ensureStateRow(row.conversationID, now, database);
    // When nothing was purged, the step stops before the document is loaded, so no purge mark is
    // written for it.
    if (!database.cv().purge(row.conversationID, now, tombstoneRetentionMs))
        return false;
    // Starts from an empty document when none is stored, and the lookup below adds an entry for a
    // conversation that has none.
    auto document = ConversationStateDocuments::loadConversationState(database).value_or(ConvStateDoc{});
    auto& entry = document.entries[row.conversationID];
    entry.purgedMs = now;
    if (row.machineID == ConversationStateDocuments::unknownMachine)
        entry.extra["native_status"] = JSONValue("native unknown");
    // Moves the entry's time forward even when the clock is behind it: a stored 5,000 with `now`
    // 4,000 gives 5,001, while `now` 9,000 gives 9,000.
    entry.updatedMs = std::max(now, MessageStore::saturatingAdd(entry.updatedMs, 1));
    ConversationStateDocuments::save(document, now, database);
    return true;
}

// Requires the conversation to be in the trash but does not look at its deadline, so it can purge
// before the seven days are over.
bool ConversationTrashStore::purge(const std::string& conversationID, std::optional<std::int64_t> at) const {
    const auto now = timeOf(at);
    auto row = liveConversation(conversationID, *database_);
    if (!row || !row->trashedMs)
        return false;
    return database_->transaction([&](db::KXDB& database) { return purgeStep(*row, now, database); });
}

std::vector<TrashedConversation> ConversationTrashStore::purgeDue(std::optional<std::int64_t> at,
                                                                  int limit) const noexcept {
    std::vector<TrashedConversation> purged;
    try {
        // Taken inside the outer try because a supplied clock may throw. The same instant selects
        // the due rows and stamps their purge.
        const auto now = timeOf(at);
        std::vector<TrashedConversation> rows;
        try {
            rows = due(now, limit);
        } catch (...) {
            return {};
        }
        for (auto& candidate : rows) {
            try {
                // The candidates were read before this loop, so each is looked up again; one that
                // has been restored or purged since is skipped.
                auto row = liveConversation(candidate.conversationID, *database_);
                if (!row || !row->trashedMs)
                    continue;
                // One transaction per conversation, so a failure undoes only that one. The
                // candidate is moved out only after its purge succeeded.
                if (database_->transaction(
                        [&](db::KXDB& database) { return purgeStep(*row, now, database); }))
                    purged.push_back(std::move(candidate));
            } catch (...) {
                // This conversation stays in the trash and out of the purged list; the next due pass tries it
                // again.
            }
        }
    } catch (...) {
        // The function is noexcept: what was purged before the failure is still reported, the rest waits for
        // the next pass.
    }
    return purged;
}

// A purge mark outranks everything else, then a trash time later than the restore time, then a
// restore. An entry with a trash time but neither a deadline nor a restore time changes nothing.
void ConversationTrashStore::apply(const ConvStateDoc& document) const {
    database_->transaction([&](db::KXDB& database) {
        for (const auto& [id, entry] : document.entries) {
            if (entry.purgedMs) {
                // A tombstone is not live, so applying the same document again does not purge
                // twice. The purge is stamped with the document's time, not with the local clock.
                if (liveConversation(id, database)) {
                    ensureStateRow(id, *entry.purgedMs, database);
                    database.cv().purge(id, *entry.purgedMs, tombstoneRetentionMs);
                }
            } else if (entry.trashedMs && entry.purgeAfterMs &&
                       *entry.trashedMs > entry.restoredMs.value_or(-1)) {
                // A missing restore time counts as -1, so even a trash time of 0 wins. Trashed 500
                // and restored 400 lands here; equal times go to the restore branch. IS NOT also
                // compares NULL, so a row that already holds both times is left alone and its rev
                // does not rise.
                database.execute(
                    "UPDATE conversation SET trashed_ms = ?, purge_after_ms = ?, rev = rev + 1 WHERE "
                    "conversation_id = ? AND deleted_ms IS NULL AND (trashed_ms IS NOT ? OR "
                    "purge_after_ms IS NOT ?)",
                    {*entry.trashedMs, *entry.purgeAfterMs, id, *entry.trashedMs, *entry.purgeAfterMs});
            } else if (entry.restoredMs) {
                // Only a row still in the trash matches, so applying the restore again does not
                // raise rev.
                database.execute(
                    "UPDATE conversation SET trashed_ms = NULL, purge_after_ms = NULL, rev = rev + 1 WHERE "
                    "conversation_id = ? AND deleted_ms IS NULL AND trashed_ms IS NOT NULL",
                    {id});
            }
        }
    });
}

// Explains a statement with the index, filter and order of `due`, but it selects only the id and
// has a fixed limit. Its text is separate from `trashSelect`, so a change of index or order there
// must be repeated here.
std::vector<std::string> ConversationTrashStore::explainDueQuery(std::optional<std::int64_t> at) const {
    std::vector<std::string> details;
    for (const auto& row :
         database_->query(std::string("EXPLAIN QUERY PLAN SELECT c.conversation_id FROM conversation "
                                      "c INDEXED BY conversation_trash_due WHERE ") +
                              dueFilter + " ORDER BY c.purge_after_ms ASC LIMIT 100",
                          {timeOf(at)}))
        details.push_back(row["detail"].stringValue().value_or(""));
    return details;
}

} // namespace zentrova::store
