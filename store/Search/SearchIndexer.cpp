/*
 * Writes, replaces and clears full-text entries, finding them by the rowid of their conversation
 * or message row. The indexing calls ask isEnabled first or rely on a caller that has, while
 * removals run whether indexing is on or off. A replacement is a delete followed by an insert,
 * kept in one transaction so that a failure does not lose the old entry. Ids are turned into
 * rowids through the source tables, so entries have to be removed before those rows are deleted;
 * afterwards the id no longer leads to them.
 */
#include "store/Search/SearchIndexer.hpp"

#include "db/KXDB.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"
#include "store/Search/FTSNormalizer.hpp"

namespace zentrova::store {

namespace {

namespace text = platform::text;
using db::SQLiteValue;

const std::string messageRowidSQL = "SELECT rowid FROM message WHERE message_id = ?";

std::string trimmedLower(std::string_view value) {
    return text::lowercased(text::trim(value, text::isSpaceOrNewline));
}

// 'delete-all' is an FTS5 command written as an insert, not a row, and it works on contentless or
// external-content tables alone, so both tables must be declared that way. The progress rows go
// too: a leftover "done" would make the backfill skip rows whose entries were just dropped.
void emptyTables(db::KXDB& db) {
    db.execute("INSERT INTO conversation_fts(conversation_fts) VALUES('delete-all')");
    db.execute("INSERT INTO message_fts(message_fts) VALUES('delete-all')");
    db.execute("DELETE FROM sync_cursor WHERE scope = ?", {std::string(SearchIndexer::backfillScope)});
}

} // namespace

// Keeps a pointer, so the database must outlive this object and its copies.
SearchIndexer::SearchIndexer(db::KXDB& database, Clock now)
    : database_(&database)
    , now_(std::move(now)) {}

// JSON false, 0 and "False" read as off. Text that does not parse, such as FALSE in capitals,
// drops to the word test and is off as well; null, objects and arrays also fall through and read
// as on.
bool SearchIndexer::enabledValue(const std::string& valueJSON) {
    if (auto json = platform::json::tryParse(valueJSON)) {
        if (json->is_boolean())
            return json->get<bool>();
        if (json->is_number())
            return json->get<double>() != 0;
        if (json->is_string())
            return trimmedLower(json->get<std::string>()) != "false";
    }
    const std::string word = trimmedLower(valueJSON);
    return word != "false" && word != "0";
}

// The setting can have a row per surface: phone wins over mac, mac over the rest, so phone false
// with mac true is off. setEnabled writes the phone row and thereby overrides the others.
bool SearchIndexer::isEnabled() const {
    try {
        auto row =
            database_->queryOne("SELECT value_json FROM setting\n"
                                "WHERE key = ? AND deleted_ms IS NULL\n"
                                "ORDER BY CASE surface WHEN 'phone' THEN 0 WHEN 'mac' THEN 1 ELSE 2 END\n"
                                "LIMIT 1",
                                {std::string(indexEnabledKey)});
        if (!row)
            return true;
        auto value = (*row)[0].stringValue();
        if (!value)
            return true;
        return enabledValue(*value);
    } catch (...) {
        return true;
    }
}

// Clearing deleted_ms revives a setting that was marked deleted, which isEnabled would otherwise
// skip. Switching on fills nothing by itself; rows already stored wait for SearchBackfill.
void SearchIndexer::setEnabled(bool enabled) const {
    const std::int64_t now = now_();
    database_->transaction([&](db::KXDB& db) {
        db.execute(
            "INSERT INTO setting (surface, key, scope, value_json, v, updated_ms, created_ms, rev)\n"
            "VALUES (?, ?, 'device', ?, 1, ?, ?, 0)\n"
            "ON CONFLICT(surface, key) DO UPDATE SET\n"
            "  value_json = excluded.value_json,\n"
            "  updated_ms = excluded.updated_ms,\n"
            "  deleted_ms = NULL,\n"
            "  rev = setting.rev + 1",
            {std::string(phoneSurface), std::string(indexEnabledKey), enabled ? "true" : "false", now, now});
        if (!enabled)
            emptyTables(db);
    });
}

void SearchIndexer::indexConversation(const std::string& conversationID) const {
    if (!isEnabled())
        return;
    auto row = database_->queryOne(
        "SELECT c.rowid AS rid,\n"
        "       c.deleted_ms AS deleted_ms,\n"
        "       c.trashed_ms AS trashed_ms,\n"
        "       COALESCE(s.purged, 0) AS purged,\n"
        "       TRIM(COALESCE(c.title_user, '') || ' ' || COALESCE(c.title_summary, '') || ' ' ||\n"
        "            COALESCE(c.title_native, '') || ' ' || COALESCE(c.title_prompt, '')) AS title,\n"
        "       TRIM(COALESCE(p.last_agent_text, '') || ' ' || COALESCE(p.first_user_text, '')) AS preview\n"
        "FROM conversation c\n"
        "LEFT JOIN conversation_preview p ON p.conversation_id = c.conversation_id\n"
        "LEFT JOIN conversation_state s ON s.conversation_id = c.conversation_id\n"
        "WHERE c.conversation_id = ?",
        {conversationID});
    auto rid = row ? (*row)["rid"].int64Value() : std::nullopt;
    const auto deleted = row ? (*row)["deleted_ms"].int64Value() : std::nullopt;
    // `!row` stays first because the later tests dereference row. A deleted_ms of 0 counts as not
    // deleted, whereas a trashed_ms that holds an integer, even 0, counts as trashed.
    const bool gone = !row || !rid || (deleted && *deleted != 0) || (*row)["trashed_ms"].int64Value() ||
                      (*row)["purged"].int64Value().value_or(0) != 0;
    if (gone) {
        removeConversation(conversationID);
        return;
    }
    const std::string title = FTSNormalizer::normalize((*row)["title"].stringValue().value_or(""));
    const std::string preview = FTSNormalizer::normalize((*row)["preview"].stringValue().value_or(""));
    database_->transaction([&](db::KXDB& db) {
        // The entry's rowid must equal conversation.rowid, which the search joins on. project is
        // written empty.
        db.execute("DELETE FROM conversation_fts WHERE rowid = ?", {*rid});
        db.execute("INSERT INTO conversation_fts (rowid, title, preview, project) VALUES (?, ?, ?, '')",
                   {*rid, title, preview});
    });
}

std::vector<std::int64_t> SearchIndexer::messageRowids(const std::string& conversationID) const {
    std::vector<std::int64_t> rowids;
    database_->forEachRow("SELECT rowid FROM message WHERE conversation_id = ?", {conversationID},
                          [&](const db::SQLiteRow& row) {
                              if (auto rid = row[0].int64Value())
                                  rowids.push_back(*rid);
                          });
    return rowids;
}

// Rowids are gathered before the deletes begin, and the message entries go even when the
// conversation row is already missing.
void SearchIndexer::removeConversation(const std::string& conversationID) const {
    const auto messages = messageRowids(conversationID);
    const auto own =
        database_->scalarInt64("SELECT rowid FROM conversation WHERE conversation_id = ?", {conversationID});
    database_->transaction([&](db::KXDB& db) {
        for (std::int64_t rid : messages)
            db.execute("DELETE FROM message_fts WHERE rowid = ?", {rid});
        if (own)
            db.execute("DELETE FROM conversation_fts WHERE rowid = ?", {*own});
    });
}

// Opens no transaction of its own: outside one, a failed insert would leave the message without an
// entry. The text passes through FTSNormalizer, the class that also builds the search expression,
// so stored words and query words depend on the same rules.
void SearchIndexer::writeMessageEntry(db::KXDB& database, std::int64_t rowid, const std::string& text) {
    database.execute("DELETE FROM message_fts WHERE rowid = ?", {rowid});
    database.execute("INSERT INTO message_fts (rowid, text) VALUES (?, ?)",
                     {rowid, FTSNormalizer::normalize(text)});
}

void SearchIndexer::indexMessage(const std::string& messageID, const std::string& text) const {
    if (isEnabled())
        indexMessageWhileEnabled(messageID, text);
}

void SearchIndexer::indexMessageWhileEnabled(const std::string& messageID, const std::string& text) const {
    if (text.empty()) {
        removeMessage(messageID);
        return;
    }
    auto rid = database_->scalarInt64(messageRowidSQL, {messageID});
    if (!rid)
        return;
    database_->transaction([&](db::KXDB& db) { writeMessageEntry(db, *rid, text); });
}

void SearchIndexer::removeMessage(const std::string& messageID) const {
    if (auto rid = database_->scalarInt64(messageRowidSQL, {messageID}))
        database_->execute("DELETE FROM message_fts WHERE rowid = ?", {*rid});
}

// One transaction for the batch, so a failure removes none. Unknown ids are skipped, and a
// repeated id deletes nothing the second time.
void SearchIndexer::removeMessages(const std::vector<std::string>& messageIDs) const {
    if (messageIDs.empty())
        return;
    database_->transaction([&](db::KXDB& db) {
        for (const auto& id : messageIDs)
            if (auto row = db.queryOne("SELECT rowid AS rid FROM message WHERE message_id = ?", {id}))
                if (auto rid = (*row)["rid"].int64Value())
                    db.execute("DELETE FROM message_fts WHERE rowid = ?", {*rid});
    });
}

void SearchIndexer::removeMessages(std::string_view conversationID) const {
    const auto messages = messageRowids(std::string(conversationID));
    if (messages.empty())
        return;
    database_->transaction([&](db::KXDB& db) {
        for (std::int64_t rid : messages)
            db.execute("DELETE FROM message_fts WHERE rowid = ?", {rid});
    });
}

// With indexing still on, the next backfill slice starts again from the first conversation.
void SearchIndexer::clearAll() const {
    database_->transaction([](db::KXDB& db) { emptyTables(db); });
}

std::int64_t SearchIndexer::conversationIndexCount() const {
    return database_->scalarInt64("SELECT COUNT(*) FROM conversation_fts").value_or(0);
}

std::int64_t SearchIndexer::messageIndexCount() const {
    return database_->scalarInt64("SELECT COUNT(*) FROM message_fts").value_or(0);
}

} // namespace zentrova::store
