/*
 * Stores composer drafts as rows of the draft table, one per conversation and one for new tasks. A
 * save finds the row inside a transaction, updates, inserts or clears it, and returns what a fresh
 * load of it gives. Clearing empties the row and sets deleted_ms instead of deleting it, so a
 * later save revives the same row and rev keeps rising. A load skips deleted rows, decodes the two
 * JSON columns and leaves out attachments whose local file is gone. The store holds a plain
 * pointer, so the database must outlive it.
 */
#include "store/Drafts/DraftStore.hpp"

#include "db/KXDB.hpp"
#include "platform/Json.hpp"
#include "store/Conversation/KXUUIDv7.hpp"

#include <algorithm>
#include <filesystem>

namespace zentrova::store {

namespace {

using db::SQLiteValue;

// Matches deleted rows too. Loads test deleted_ms themselves, while saves need the deleted row so
// that they can revive it instead of inserting a second one.
constexpr const char* conversationRowSQL =
    "SELECT * FROM draft WHERE conversation_id = ? AND scope = 'conversation' LIMIT 1";
constexpr const char* newTaskRowSQL = "SELECT * FROM draft WHERE scope = 'new_task' LIMIT 1";

/// `deleted_ms` set; one that cannot be read counts as NULL.
bool isDeleted(const db::SQLiteRow& row) {
    try {
        return row.optionalInt64("deleted_ms").has_value();
    } catch (...) {
        return false;
    }
}

// NULL and unreadable both come back empty, so damage in an optional column does not stop the rest
// of the draft from loading.
std::optional<std::string> readableText(const db::SQLiteRow& row, const char* column) {
    try {
        return row.optionalText(column);
    } catch (...) {
        return std::nullopt;
    }
}

bool retained(const DraftAttachment& attachment) {
    // An attachment with no local path has no file to look for and is kept.
    if (!attachment.localPath || attachment.localPath->empty())
        return true;
    // With an error_code, exists reports a failed check as false instead of throwing, so a path
    // that cannot be examined counts as gone.
    std::error_code error;
    return std::filesystem::exists(*attachment.localPath, error);
}

// The count is kept as text among the form fields. A missing or non-numeric value counts as 0.
std::int64_t storedDroppedCount(const DraftStore::Fields& fields) {
    auto found = fields.find(DraftStore::droppedAttachmentsKey);
    if (found == fields.end())
        return 0;
    return SQLiteValue::parseDecimalInteger(found->second).value_or(0);
}

} // namespace

// What both kinds of draft take from a row. draftID is there so restore can write the corrected
// fields back to the row it read.
struct DraftStore::Restored {
    std::string draftID;
    Fields fields;
    std::vector<DraftAttachment> attachments;
    int dropped = 0;
    std::string text;
    std::int64_t rev = 0, createdMs = 0, updatedMs = 0;
};

DraftStore::DraftStore(db::KXDB& database, Clock now)
    : database_(&database)
    , now_(std::move(now)) {}

// Runs the body in one transaction, so the row it looks up is still the current one when it
// writes, and passes on the body's result.
template <typename F>
auto DraftStore::write(F&& body) const {
    // A read-only database still answers the reads; its writes fail as the database refuses them.
    if (database_->isReadOnly())
        return body();
    return database_->transaction([&](db::KXDB&) { return body(); });
}

// --- JSON forms

DraftStore::Fields DraftStore::decodeFields(const std::string& json) {
    // Flattens a JSON object to text values: {"a":true,"b":3,"c":null} gives a as "1" and b as "3"
    // and leaves c out. Nested arrays and objects are left out too, and anything that is not an
    // object gives no fields.
    Fields fields;
    auto parsed = platform::json::tryParse(json);
    if (!parsed || !parsed->is_object())
        return fields;
    for (const auto& [key, value] : parsed->items()) {
        if (value.is_string())
            fields[key] = value.get<std::string>();
        else if (value.is_boolean())
            fields[key] = value.get<bool>() ? "1" : "0";
        else if (value.is_number_integer())
            fields[key] = value.dump();
        else if (value.is_number_float())
            fields[key] = SQLiteValue::shortestText(value.get<double>());
    }
    return fields;
}

std::string DraftStore::encodeFields(const Fields& fields) {
    // Writes each value as a JSON string, numbers and flags included. decodeFields reads strings
    // back unchanged, so further round trips alter nothing.
    platform::Json object = platform::Json::object();
    for (const auto& [key, value] : fields)
        object[key] = value;
    return platform::json::writeCompact(object);
}

std::optional<std::vector<DraftAttachment>> DraftStore::decodeAttachments(const std::string& json) {
    // All or nothing: one malformed element rejects the whole list instead of giving a partial
    // one. restore turns that into no attachments.
    auto parsed = platform::json::tryParse(json);
    if (!parsed || !parsed->is_array())
        return std::nullopt;
    std::vector<DraftAttachment> attachments;
    for (const auto& element : *parsed) {
        if (!element.is_object())
            return std::nullopt;
        auto id = element.find("id");
        auto name = element.find("name");
        if (id == element.end() || !id->is_string() || name == element.end() || !name->is_string())
            return std::nullopt;
        DraftAttachment attachment{.id = id->get<std::string>(), .name = name->get<std::string>()};
        // Returns false just for a value of the wrong type. A missing or null key is fine and
        // leaves the field empty.
        auto optionalText = [&](const char* key, std::optional<std::string>& field) {
            auto found = element.find(key);
            if (found == element.end() || found->is_null())
                return true;
            if (!found->is_string())
                return false;
            field = found->get<std::string>();
            return true;
        };
        if (!optionalText("mime", attachment.mime) || !optionalText("kind", attachment.kind) ||
            !optionalText("local_path", attachment.localPath))
            return std::nullopt;
        if (auto size = element.find("size"); size != element.end() && !size->is_null()) {
            if (!size->is_number_integer())
                return std::nullopt;
            // An unsigned number passes the integer test above but may not fit the signed field:
            // 9223372036854775808 is one past the limit and would turn negative, so the list is
            // rejected.
            if (size->is_number_unsigned() && size->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
                return std::nullopt;
            attachment.size = size->get<std::int64_t>();
        }
        attachments.push_back(std::move(attachment));
    }
    return attachments;
}

std::optional<std::string> DraftStore::encodeAttachments(const std::vector<DraftAttachment>& attachments,
                                                         Fields& fields) {
    // The ordered form keeps keys in the order they are set, so equal attachments give equal text.
    // Optional values that are not set are left out instead of written as null.
    platform::OrderedJson array = platform::OrderedJson::array();
    int dropped = 0;
    for (const auto& attachment : attachments) {
        if (!retained(attachment)) {
            ++dropped;
            continue;
        }
        platform::OrderedJson object = platform::OrderedJson::object();
        object["id"] = attachment.id;
        object["name"] = attachment.name;
        if (attachment.mime)
            object["mime"] = *attachment.mime;
        if (attachment.size)
            object["size"] = *attachment.size;
        if (attachment.kind)
            object["kind"] = *attachment.kind;
        if (attachment.localPath)
            object["local_path"] = *attachment.localPath;
        array.push_back(std::move(object));
    }
    // Set on each call, even to 0, so a count from an earlier save does not linger. This is the
    // second result of the method, and the caller must encode the fields after this call.
    fields[droppedAttachmentsKey] = std::to_string(dropped);
    // No attachments become NULL in the row, not "[]". allActiveConversationDrafts relies on this
    // to pick out text-only drafts.
    if (array.empty())
        return std::nullopt;
    return platform::json::writeCompact(array);
}

std::pair<std::vector<DraftAttachment>, int>
DraftStore::sanitizedAttachments(const std::vector<DraftAttachment>& attachments, Fields& fields) {
    // The loading counterpart of encodeAttachments: it filters by the same test but gives back
    // values instead of JSON.
    std::vector<DraftAttachment> kept;
    int dropped = 0;
    for (const auto& attachment : attachments) {
        if (retained(attachment))
            kept.push_back(attachment);
        else
            ++dropped;
    }
    // When nothing is missing now, emplace leaves an existing count alone, so a "2" recorded when
    // the draft was saved is still reported after loading. The key is added as "0" just when
    // absent.
    if (dropped > 0)
        fields[droppedAttachmentsKey] = std::to_string(dropped);
    else
        fields.emplace(droppedAttachmentsKey, "0");
    return {std::move(kept), dropped};
}

// --- Rows

DraftStore::Restored DraftStore::restore(const db::SQLiteRow& row) const {
    Restored restored;
    if (auto json = readableText(row, "fields_json"))
        restored.fields = decodeFields(*json);
    std::vector<DraftAttachment> stored;
    // Attachments that do not decode are treated as none, so the text of the draft can still be
    // loaded.
    if (auto json = readableText(row, "attachments_json"))
        stored = decodeAttachments(*json).value_or(std::vector<DraftAttachment>{});
    // Also puts the count into restored.fields, which is why the fields are decoded first.
    auto [kept, dropped] = sanitizedAttachments(stored, restored.fields);
    restored.attachments = std::move(kept);
    restored.draftID = readableText(row, "draft_id").value_or("");
    if (dropped > 0) {
        // The dropped attachments stay in the row, so later loads drop them again.
        try {
            // Leaves rev and updated_ms as they are, so loading a draft does not count as an edit
            // or change its place in the order by time.
            database_->execute("UPDATE draft SET fields_json = ? WHERE draft_id = ?",
                               {encodeFields(restored.fields), restored.draftID});
        } catch (...) {
            // The draft loaded is already sanitised; the row keeps the old fields and the next load drops
            // them again.
        }
    }
    // The text, rev and times are read without a guard. An error here goes to the caller, because
    // a draft without them would be misleading.
    restored.text = row.text("text");
    // With no file missing now and "2" stored, the result is 2. The maximum also keeps a negative
    // stored count from showing, since dropped is at least 0.
    restored.dropped = static_cast<int>(std::max<std::int64_t>(dropped, storedDroppedCount(restored.fields)));
    restored.rev = row.int64("rev");
    restored.createdMs = row.int64("created_ms");
    restored.updatedMs = row.int64("updated_ms");
    return restored;
}

std::optional<ConversationDraft> DraftStore::restoreConversationDraft(const db::SQLiteRow& row) const {
    auto restored = restore(row);
    ConversationDraft draft{.conversationID = row.text("conversation_id"),
                            .text = std::move(restored.text),
                            .attachments = std::move(restored.attachments),
                            .droppedAttachmentCount = restored.dropped,
                            .rev = restored.rev,
                            .createdMs = restored.createdMs,
                            .updatedMs = restored.updatedMs};
    // A row whose attachments have all vanished and that has no text counts as no draft. The row
    // itself stays undeleted, so conversationDraftPresence can say active while a load gives
    // nothing.
    if (draft.text.empty() && draft.attachments.empty())
        return std::nullopt;
    return draft;
}

// Unlike a conversation draft, this is returned even with no text or attachments, because the form
// fields may still hold something.
NewTaskDraftRecord DraftStore::restoreNewTaskDraft(const db::SQLiteRow& row) const {
    auto restored = restore(row);
    return NewTaskDraftRecord{.text = std::move(restored.text),
                              .fields = std::move(restored.fields),
                              .attachments = std::move(restored.attachments),
                              .droppedAttachmentCount = restored.dropped,
                              .rev = restored.rev,
                              .createdMs = restored.createdMs,
                              .updatedMs = restored.updatedMs};
}

void DraftStore::upsert(const std::optional<db::SQLiteRow>& row, DraftScope scope,
                        const std::optional<std::string>& conversationID, const std::string& text,
                        Fields fields, const std::vector<DraftAttachment>& attachments,
                        const std::optional<std::string>& originDeviceID, std::int64_t now) const {
    fields[droppedAttachmentsKey] = "0";
    // Must come before the fields are encoded, since it records the number of dropped attachments
    // in them.
    auto attachmentsJSON = encodeAttachments(attachments, fields);
    auto fieldsJSON = encodeFields(fields);
    if (row) {
        // Setting deleted_ms to NULL revives a cleared draft, with its draft_id and created_ms
        // kept. A first save gives rev 1, a clear 2 and the next save 3. A null device leaves the
        // recorded one in place.
        database_->execute(
            "UPDATE draft SET text = ?, fields_json = ?, attachments_json = ?, updated_ms = ?, "
            "rev = rev + 1, deleted_ms = NULL, origin_device_id = COALESCE(?, origin_device_id), "
            "v = 1 WHERE draft_id = ?",
            {text, fieldsJSON, attachmentsJSON, now, originDeviceID, row->text("draft_id")});
    } else {
        database_->execute("INSERT INTO draft (draft_id, scope, conversation_id, text, fields_json, "
                           "attachments_json, updated_ms, v, created_ms, rev, deleted_ms, origin_device_id) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, 1, NULL, ?)",
                           {KXUUIDv7::string(now), std::string(draftScopeWire.name(scope)), conversationID,
                            text, fieldsJSON, attachmentsJSON, now, now, originDeviceID});
    }
}

// Removes the content but keeps the row, stamped with the time of clearing, so its rev and id
// carry on at the next save.
void DraftStore::clear(const std::string& draftID, const std::optional<std::string>& originDeviceID,
                       std::int64_t now) const {
    database_->execute(
        "UPDATE draft SET text = '', fields_json = NULL, attachments_json = NULL, updated_ms = ?, "
        "rev = rev + 1, deleted_ms = ?, origin_device_id = COALESCE(?, origin_device_id) WHERE "
        "draft_id = ?",
        {now, now, originDeviceID, draftID});
}

// --- Conversation scope

std::optional<std::string> DraftStore::conversationID(const std::string& sessionID) const {
    if (sessionID.empty())
        return std::nullopt;
    // The rank decides when several alias kinds share the value: session first, then tag, then
    // lineage.
    if (auto id = database_->scalarText(
            "SELECT conversation_id FROM (SELECT conversation_id, 0 AS rank FROM conversation_alias WHERE "
            "kind = "
            "'session' AND value = ? UNION ALL SELECT conversation_id, 1 AS rank FROM conversation_alias "
            "WHERE "
            "kind = 'tag' AND value = ? UNION ALL SELECT conversation_id, 2 AS rank FROM conversation_alias "
            "WHERE kind = 'lineage' AND value = ?) ORDER BY rank LIMIT 1",
            {sessionID, sessionID, sessionID}))
        return id;
    // Reached when no alias matches. It accepts a conversation id as well as a primary session id,
    // so callers may pass either.
    return database_->scalarText("SELECT conversation_id FROM conversation WHERE conversation_id = ? OR "
                                 "primary_session_id = ? LIMIT 1",
                                 {sessionID, sessionID});
}

// Absent means there is no row at all; deleted means there is one that was cleared or pruned.
DraftPresence DraftStore::conversationDraftPresence(const std::string& conversationID) const {
    auto row = database_->queryOne(conversationRowSQL, {conversationID});
    if (!row)
        return DraftPresence::absent;
    return isDeleted(*row) ? DraftPresence::deleted : DraftPresence::active;
}

DraftPresence DraftStore::conversationDraftPresenceForSession(const std::string& sessionID) const {
    auto id = conversationID(sessionID);
    return id ? conversationDraftPresence(*id) : DraftPresence::absent;
}

std::optional<DraftStore::Stamp> DraftStore::conversationDraftStamp(const std::string& sessionID) const {
    auto id = conversationID(sessionID);
    if (!id)
        return std::nullopt;
    auto row = database_->queryOne(conversationRowSQL, {*id});
    if (!row)
        return std::nullopt;
    // Given for deleted rows too, where the time is that of the clearing. It reads the row without
    // restoring it, so no attachment file is checked.
    return Stamp{.updatedMs = row->int64("updated_ms"), .deleted = isDeleted(*row)};
}

std::optional<ConversationDraft> DraftStore::loadConversationDraft(const std::string& conversationID) const {
    auto row = database_->queryOne(conversationRowSQL, {conversationID});
    if (!row || isDeleted(*row))
        return std::nullopt;
    // Restoring may write the dropped count back to the row, so this is not a pure read.
    return restoreConversationDraft(*row);
}

std::optional<ConversationDraft>
DraftStore::loadConversationDraftForSession(const std::string& sessionID) const {
    auto id = conversationID(sessionID);
    return id ? loadConversationDraft(*id) : std::nullopt;
}

std::optional<ConversationDraft>
DraftStore::saveConversationDraft(const std::string& text, const std::vector<DraftAttachment>& attachments,
                                  const std::string& conversationID,
                                  const std::optional<std::string>& originDeviceID) const {
    // Read once, so all times set by this save are equal.
    const auto now = now_();
    return write([&]() -> std::optional<ConversationDraft> {
        auto row = database_->queryOne(conversationRowSQL, {conversationID});
        // An empty save means clearing. A row already deleted is left alone, so repeated empty
        // saves do not raise its rev or move its time.
        if (text.empty() && attachments.empty()) {
            if (row && !isDeleted(*row))
                clear(row->text("draft_id"), originDeviceID, now);
            return std::nullopt;
        }
        // The caller passes no fields for a conversation, so the stored ones are carried over;
        // otherwise each save of text would wipe them. After a clear they are NULL and this starts
        // empty.
        Fields fields;
        if (row)
            if (auto json = readableText(*row, "fields_json"))
                fields = decodeFields(*json);
        upsert(row, DraftScope::conversation, conversationID, text, std::move(fields), attachments,
               originDeviceID, now);
        // Read back so the caller sees what was stored, without attachments whose file was already
        // missing. With no text and all files missing the result is empty, although the row was
        // written.
        return loadConversationDraft(conversationID);
    });
}

std::optional<ConversationDraft> DraftStore::saveConversationDraftForSession(
    const std::string& text, const std::vector<DraftAttachment>& attachments, const std::string& sessionID,
    const std::optional<std::string>& originDeviceID) const {
    auto id = conversationID(sessionID);
    // A save has to report that it had nowhere to go, so it throws where the session form of load
    // just answers empty.
    if (!id)
        throw DraftStoreError(DraftStoreError::Code::conversationNotFound);
    return saveConversationDraft(text, attachments, *id, originDeviceID);
}

std::vector<ConversationDraft> DraftStore::allActiveConversationDrafts(int limit) const {
    // SQLite takes a negative LIMIT as no limit at all, so such values are stopped here.
    if (limit <= 0)
        return {};
    std::vector<ConversationDraft> drafts;
    // Text-only drafts come first because they need no JSON decoding and no file checks. The two
    // attachment conditions are opposites, so the second query cannot return one of these rows
    // again.
    for (const auto& row : database_->connection().query(
             "SELECT conversation_id, text, rev, created_ms, updated_ms FROM draft WHERE scope = "
             "'conversation' "
             "AND deleted_ms IS NULL AND text <> '' AND (attachments_json IS NULL OR attachments_json = '') "
             "ORDER BY updated_ms DESC LIMIT ?",
             {std::int64_t{limit}}))
        drafts.push_back(ConversationDraft{.conversationID = row.text("conversation_id"),
                                           .text = row.text("text"),
                                           .rev = row.int64("rev"),
                                           .createdMs = row.int64("created_ms"),
                                           .updatedMs = row.int64("updated_ms")});
    if (drafts.size() >= static_cast<std::size_t>(limit))
        return drafts;
    // Gets just the places still free: a limit of 10 with 7 text-only drafts leaves 3. Drafts that
    // turn out empty after their missing files are dropped are skipped, so the result can be
    // shorter than the limit.
    for (const auto& row :
         database_->connection().query("SELECT draft_id, conversation_id, text, fields_json, "
                                       "attachments_json, rev, created_ms, updated_ms "
                                       "FROM draft WHERE scope = 'conversation' AND deleted_ms IS NULL AND "
                                       "attachments_json IS NOT NULL AND "
                                       "attachments_json <> '' ORDER BY updated_ms DESC LIMIT ?",
                                       {static_cast<std::int64_t>(limit - static_cast<int>(drafts.size()))}))
        if (auto draft = restoreConversationDraft(row))
            drafts.push_back(std::move(*draft));
    // Each query is ordered by itself, so the joined list has to be sorted again. For equal times
    // the stable sort keeps text-only drafts ahead.
    std::stable_sort(
        drafts.begin(), drafts.end(),
        [](const ConversationDraft& a, const ConversationDraft& b) { return a.updatedMs > b.updatedMs; });
    return drafts;
}

std::int64_t DraftStore::pruneConversationDrafts(std::int64_t olderThanMs) const {
    const auto now = now_();
    // Has the effect of clear on many rows in one statement, but leaves origin_device_id alone. A
    // row updated exactly at olderThanMs stays, and rows already deleted are neither touched nor
    // counted.
    return database_->executeCountingChanges(
        "UPDATE draft SET text = '', fields_json = NULL, attachments_json = NULL, deleted_ms = ?, updated_ms "
        "= ?, "
        "rev = rev + 1 WHERE scope = 'conversation' AND deleted_ms IS NULL AND updated_ms < ?",
        {now, now, olderThanMs});
}

std::vector<std::string> DraftStore::conversationDraftQueryPlan(const std::string& conversationID) const {
    std::vector<std::string> details;
    // Uses the same statement as the lookups, so the plan shown is the one they run with.
    for (const auto& row : database_->connection().query(
             std::string("EXPLAIN QUERY PLAN ") + conversationRowSQL, {conversationID}))
        details.push_back(row["detail"].stringValue().value_or(""));
    return details;
}

// --- New-task scope

DraftPresence DraftStore::newTaskDraftPresence() const {
    // Reads just deleted_ms, so the draft's text and JSON are not fetched to answer this.
    auto row = database_->queryOne("SELECT deleted_ms FROM draft WHERE scope = 'new_task' LIMIT 1");
    if (!row)
        return DraftPresence::absent;
    return isDeleted(*row) ? DraftPresence::deleted : DraftPresence::active;
}

std::optional<NewTaskDraftRecord> DraftStore::loadNewTaskDraft() const {
    auto row = database_->queryOne(newTaskRowSQL);
    if (!row || isDeleted(*row))
        return std::nullopt;
    return restoreNewTaskDraft(*row);
}

std::optional<NewTaskDraftRecord>
DraftStore::saveNewTaskDraft(const std::string& text, const Fields& fields,
                             const std::vector<DraftAttachment>& attachments,
                             const std::optional<std::string>& originDeviceID) const {
    const auto now = now_();
    return write([&] {
        auto row = database_->queryOne(newTaskRowSQL);
        // The given fields replace the stored ones entirely, unlike a conversation save, which
        // carries them over. Empty text and attachments do not clear the row here;
        // clearNewTaskDraft does that.
        upsert(row, DraftScope::newTask, std::nullopt, text, fields, attachments, originDeviceID, now);
        return loadNewTaskDraft();
    });
}

void DraftStore::clearNewTaskDraft(const std::optional<std::string>& originDeviceID) const {
    const auto now = now_();
    write([&] {
        auto row =
            database_->queryOne("SELECT draft_id, deleted_ms FROM draft WHERE scope = 'new_task' LIMIT 1");
        // With no row or one already deleted this does nothing, so calling it twice raises rev
        // once.
        if (row && !isDeleted(*row))
            clear(row->text("draft_id"), originDeviceID, now);
    });
}

} // namespace zentrova::store
