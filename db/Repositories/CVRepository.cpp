/*
 * Carries out the conversation operations that take more than a plain table call. A conversation
 * moves from insertion to the trash, back out by restore, or on to a purge that empties its row
 * but keeps it as a tombstone. The deleted_ms set by the purge is what shuts a row out of trash,
 * restore and purgeDue afterwards. Read positions and list state are read, merged and written back
 * whole inside one transaction. Times come from the caller as `at`; no clock is read here.
 */
#include "db/Repositories/CVRepository.hpp"

#include "db/KXDB.hpp"
#include "db/Repositories/STRepository.hpp"

#include <algorithm>

namespace zentrova::db {

namespace {

// `at` + `span`; a time past the 64-bit range is refused rather than wrapped.
std::int64_t later(std::int64_t at, std::int64_t span, const char* what) {
    std::int64_t out = 0;
    // The builtin reports overflow instead of wrapping. A wrapped sum would be a negative time,
    // which as a purge time would make the conversation due at once.
    if (__builtin_add_overflow(at, span, &out))
        throw KXDBError::unsupportedOperation(std::string(what) + " beyond the 64-bit range");
    return out;
}

// Sets or clears a flag; a flag set keeps the time it was first set.
void setFlag(bool& flag, std::optional<std::int64_t>& since, std::optional<bool> value, std::int64_t at) {
    // Absent means no change, which differs from false: false also clears the time. A flag set at
    // 100 and set again at 200 keeps 100; cleared at 300 and set at 400, it takes 400.
    if (!value)
        return;
    flag = *value;
    if (!*value)
        since = std::nullopt;
    else if (!since)
        since = at;
}

} // namespace

Conversation CVRepository::insertConversation(const Conversation& conversation) const {
    return database_->transaction([&](KXDB& db) {
        conversations().insert(conversation);
        // A conversation created at 1000 and last active at 5000 is recorded as seen at 5000. The
        // larger value also covers a row whose last activity is earlier than its creation, for
        // example 0.
        const std::int64_t seenAt = std::max(conversation.createdMs, conversation.lastActivityMs);
        STRepository settings = db.st();
        if (!conversation.agentID.empty())
            settings.recordSeen(EntitySeenEntityType::agent, conversation.agentID,
                                EntitySeenVia::conversation, seenAt);
        if (!conversation.machineID.empty())
            settings.recordSeen(EntitySeenEntityType::machine, conversation.machineID,
                                EntitySeenVia::conversation, seenAt);
        return conversation;
    });
}

Conversation CVRepository::importConversation(const Conversation& conversation) const {
    return insertConversation(conversation);
}

bool CVRepository::trash(const std::string& conversationID, std::int64_t at, std::int64_t retentionMs) const {
    // A negative retention counts as 0, so the conversation is due at `at` itself. With `at` 1000
    // and the seven-day retention of 604800000 the due time is 604801000. Trashing a conversation
    // again restarts the period, since both times are overwritten.
    const std::int64_t due = later(at, std::max<std::int64_t>(retentionMs, 0), "trash retention");
    return database_->executeCountingChanges(
               "UPDATE conversation SET trashed_ms = ?, purge_after_ms = ?, updated_ms = ?, rev = rev + 1 "
               "WHERE conversation_id = ? AND deleted_ms IS NULL",
               {at, due, at, conversationID}) > 0;
}

bool CVRepository::restore(const std::string& conversationID, std::int64_t at) const {
    // Both times are cleared together, because purgeDue selects on the pair. The deleted_ms
    // condition keeps a purged conversation from coming back as an empty row.
    return database_->executeCountingChanges(
               "UPDATE conversation SET trashed_ms = NULL, purge_after_ms = NULL, updated_ms = ?, "
               "rev = rev + 1 WHERE conversation_id = ? AND deleted_ms IS NULL",
               {at, conversationID}) > 0;
}

bool CVRepository::purge(const std::string& conversationID, std::int64_t at,
                         std::int64_t tombstoneRetentionMs) const {
    // Computed before the transaction opens, so an expiry out of range throws before anything is
    // deleted.
    const std::int64_t expires =
        later(at, std::max<std::int64_t>(tombstoneRetentionMs, 0), "tombstone retention");
    return database_->transaction([&](KXDB& db) {
        // The rowid is the key of the conversation's full-text entry, and its absence tells that
        // there is no such row. A conversation purged earlier still has its row, so a second purge
        // runs through again, renews the times and returns true.
        std::optional<std::int64_t> rid =
            db.scalarInt64("SELECT rowid FROM conversation WHERE conversation_id = ?", {conversationID});
        if (!rid)
            return false;
        const std::vector<SQLiteValue> id{conversationID};
        // The message entries are found through the message rows, so they go first.
        db.execute(
            "DELETE FROM message_fts WHERE rowid IN (SELECT rowid FROM message WHERE conversation_id = ?)",
            id);
        db.execute("DELETE FROM conversation_fts WHERE rowid = ?", {*rid});
        db.execute("DELETE FROM message WHERE conversation_id = ?", id);
        db.execute("DELETE FROM draft WHERE conversation_id = ?", id);
        db.execute("DELETE FROM conversation_preview WHERE conversation_id = ?", id);
        db.execute("DELETE FROM conversation_detail_cache WHERE conversation_id = ?", id);
        db.execute("DELETE FROM read_position WHERE conversation_id = ?", id);
        // Session rows stay, stripped of their documents; the 'tombstone' key scheme marks them as
        // emptied.
        db.execute(
            "UPDATE session SET metadata_json = NULL, agent_state_json = NULL, key_scheme = 'tombstone' "
            "WHERE conversation_id = ?",
            id);
        // The row is updated rather than deleted, so its id stays taken and rev shows the change.
        // Clearing the trash times along with setting deleted_ms takes it out of purgeDue's
        // selection.
        db.execute("UPDATE conversation SET title_user = NULL, title_native = NULL, title_summary = NULL, "
                   "title_prompt = NULL, cwd = NULL, git_branch = NULL, native_id = NULL, "
                   "agent_snapshot_json = NULL, composer_modes_json = NULL, lifecycle = 'tombstone', "
                   "deleted_ms = ?, trashed_ms = NULL, purge_after_ms = NULL, updated_ms = ?, rev = rev + 1 "
                   "WHERE conversation_id = ?",
                   {at, at, conversationID});
        // A conversation without a state row gets none here; the update then simply matches
        // nothing.
        db.execute(
            "UPDATE conversation_state SET purged = 1, purged_at_ms = ?, needs_user = 0, updated_ms = ?, "
            "rev = rev + 1 WHERE conversation_id = ?",
            {at, at, conversationID});
        // An existing tombstone takes the new times and keeps its v.
        db.execute(
            "INSERT INTO tombstone (entity, id, deleted_ms, expires_ms, v) VALUES ('conversation', ?, ?, "
            "?, 1) ON CONFLICT (entity, id) DO UPDATE SET deleted_ms = excluded.deleted_ms, "
            "expires_ms = excluded.expires_ms",
            {conversationID, at, expires});
        return true;
    });
}

std::int64_t CVRepository::purgeDue(std::int64_t at, std::int64_t limit) const {
    // The ids are collected before the first purge, so that the query is finished when purge
    // starts changing the table it reads from.
    std::vector<std::string> due;
    database_->forEachRow("SELECT conversation_id FROM conversation WHERE trashed_ms IS NOT NULL "
                          "AND purge_after_ms IS NOT NULL AND purge_after_ms <= ? AND deleted_ms IS NULL "
                          "ORDER BY purge_after_ms ASC LIMIT ?",
                          {at, std::max<std::int64_t>(limit, 1)},
                          [&](const SQLiteRow& row) { due.push_back(row.text("conversation_id")); });
    std::int64_t purged = 0;
    for (const std::string& id : due) {
        // Checked before each purge, not once for the run, so a database that stops being writable
        // midway ends the run with the earlier purges kept.
        database_->requireWritable();
        // False means the row disappeared after the ids were read; it is then left out of the
        // count.
        if (purge(id, at, CVRetention::tombstoneMs))
            ++purged;
    }
    return purged;
}

std::vector<Message> CVRepository::messages(const std::string& conversationID, std::int64_t limit,
                                            std::optional<std::int64_t> beforeMs, bool ascending) const {
    SQLPredicate where = SQLPredicate::eq("conversation_id", conversationID);
    // The comparison is strict: with `beforeMs` 5000 a message created at 5000 is left out.
    // Passing the oldest time of one page therefore does not return that message again on the
    // next.
    if (beforeMs)
        where = where.andAlso(SQLPredicate::lessThan("created_ms", *beforeMs));
    return messages().list(where, {ascending ? SQLOrder::asc("created_ms") : SQLOrder::desc("created_ms")},
                           std::max<std::int64_t>(limit, 0));
}

Message CVRepository::addMessage(const std::string& messageID, const std::string& conversationID,
                                 MessageRole role, const std::string& kind, std::int64_t createdMs,
                                 const std::optional<std::string>& sessionID, std::optional<std::int64_t> seq,
                                 std::optional<MessageOrigin> origin,
                                 const std::optional<std::string>& nativeRecordID,
                                 const std::optional<std::string>& originLocalID,
                                 const std::optional<SQLiteValue::Blob>& bodyEnc,
                                 std::optional<MessageBodyFormat> bodyFormat,
                                 const std::optional<std::string>& sourceRef) const {
    // The fields are filled by position, so this order must follow the declaration of Message. The
    // nullopt after bodyFormat is the size, set below once the body is known to exist.
    Message message{messageID, conversationID, sessionID,     seq,     role,       kind,         origin,
                    createdMs, nativeRecordID, originLocalID, bodyEnc, bodyFormat, std::nullopt, sourceRef,
                    1};
    // Without a body the size stays absent, while an empty body gets size 0, so the two can be
    // told apart.
    if (bodyEnc)
        message.sizeBytes = static_cast<std::int64_t>(bodyEnc->size());
    messages().insert(message);
    return message;
}

ReadPosition CVRepository::setReadPosition(const std::string& conversationID,
                                           const std::optional<std::string>& lastReadMessageID,
                                           std::int64_t lastReadCreatedMs,
                                           std::optional<std::int64_t> lastReadSeq,
                                           std::optional<double> anchorOffset, std::int64_t at,
                                           std::optional<std::int64_t> createdMs) const {
    // Read and write in one transaction, so that a save in between is not overwritten with a stale
    // creation time.
    return database_->transaction([&](KXDB&) {
        std::optional<ReadPosition> stored = readPositions().find(conversationID);
        // Only the creation time and v carry over from the stored row. The other values are
        // replaced, so an absent message id, seq or anchor clears the stored one. The position may
        // also move backwards, as nothing compares it with the old one.
        ReadPosition row{conversationID,
                         lastReadMessageID,
                         lastReadCreatedMs,
                         lastReadSeq,
                         anchorOffset,
                         stored ? stored->createdMs : createdMs.value_or(at),
                         at,
                         stored ? stored->v : 1};
        readPositions().upsert(row);
        return row;
    });
}

std::optional<std::string> CVRepository::resolveAlias(ConversationAliasKind kind,
                                                      const std::string& value) const {
    // The key is the kind and the value together, so the same value under another kind is a
    // different alias.
    std::optional<ConversationAlias> alias = conversationAliases().find(kind, value);
    if (!alias)
        return std::nullopt;
    return alias->conversationID;
}

std::vector<ConversationAlias> CVRepository::aliases(const std::string& conversationID) const {
    return conversationAliases().list(SQLPredicate::eq("conversation_id", conversationID));
}

ConversationState CVRepository::updateState(const std::string& conversationID, std::int64_t at,
                                            std::optional<bool> pinned, std::optional<bool> archived,
                                            ConversationStateArchiveReason archiveReason,
                                            std::optional<bool> hidden, std::optional<bool> purged,
                                            std::optional<bool> unread,
                                            std::optional<std::int64_t> readThroughMs,
                                            const std::optional<std::string>& originDeviceID) const {
    // Read and write in one transaction: a change in between would otherwise be overwritten and its
    // revision counted once with ours.
    return database_->transaction([&](KXDB&) {
        // A new row starts at rev 0, so the increment below makes its first stored revision 1. The
        // remaining fields take their defaults until the arguments are applied.
        ConversationState row =
            conversationStates()
                .find(conversationID)
                .value_or(ConversationState{
                    .conversationID = conversationID, .updatedMs = at, .v = 1, .createdMs = at, .rev = 0});
        setFlag(row.pinned, row.pinnedAtMs, pinned, at);
        setFlag(row.hidden, row.hiddenAtMs, hidden, at);
        setFlag(row.purged, row.purgedAtMs, purged, at);
        if (archived) {
            setFlag(row.archived, row.archivedAtMs, archived, at);
            // Archiving a conversation that is already archived keeps its archive time but
            // replaces the reason; unarchiving drops both. Without `archived` the reason argument
            // is ignored, since its default would otherwise overwrite a stored reason on unrelated
            // changes.
            row.archiveReason = *archived ? std::optional(archiveReason) : std::nullopt;
        }
        if (unread)
            row.unread = *unread;
        // An absent value cannot clear the stored one, so this call can move the read mark but not
        // remove it. The same holds for the origin device below.
        if (readThroughMs)
            row.readThroughMs = readThroughMs;
        if (originDeviceID)
            row.originDeviceID = originDeviceID;
        row.updatedMs = at;
        // Raised on every call, even when no flag was given or none changed.
        row.rev += 1;
        conversationStates().upsert(row);
        return row;
    });
}

} // namespace zentrova::db
