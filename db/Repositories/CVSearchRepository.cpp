#include "db/Repositories/CVSearchRepository.hpp"

#include "db/KXDB.hpp"
#include "platform/text/SearchFolding.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::db {

namespace text = platform::text;

namespace {

constexpr const char* conversationRowid = "SELECT rowid FROM conversation WHERE conversation_id = ?";
constexpr const char* messageRowid = "SELECT rowid FROM message WHERE message_id = ?";

// A term as an FTS5 string: inner double quotes doubled (a folded term holds none, but the quoting
// must not depend on that).
std::string ftsString(std::string_view term) {
    std::string out = "\"";
    for (char c : term) {
        out.push_back(c);
        if (c == '"')
            out.push_back('"');
    }
    out.push_back('"');
    return out;
}

// The title the conversation list shows: the first of the user, native, summary and prompt titles
// that is neither NULL nor empty, else the list's fallback.
constexpr const char* listTitle =
    "COALESCE(NULLIF(c.title_user, ''), NULLIF(c.title_native, ''), NULLIF(c.title_summary, ''), "
    "NULLIF(c.title_prompt, ''), '会话')";

} // namespace

std::optional<std::int64_t> CVSearchRepository::rowid(const char* sql, const std::string& id) const {
    return database_->scalarInt64(sql, {id});
}

void CVSearchRepository::indexConversation(const std::string& conversationID) const {
    static const std::string source =
        "SELECT c.rowid AS rid, "
        "TRIM(COALESCE(c.title_user, '') || ' ' || COALESCE(c.title_summary, '') || ' ' || "
        "COALESCE(c.title_native, '') || ' ' || COALESCE(c.title_prompt, ''), ' ') AS title, "
        "TRIM(COALESCE(p.last_agent_text, '') || ' ' || COALESCE(p.first_user_text, ''), ' ') AS preview "
        "FROM conversation c LEFT JOIN conversation_preview p ON p.conversation_id = c.conversation_id "
        "WHERE c.conversation_id = ?";
    auto missing = [&] { return KXDBError::missingColumn("conversation " + conversationID); };
    // A missing row is reported before the database's state.
    if (database_->isReadOnly() && !rowid(conversationRowid, conversationID))
        throw missing();
    // Read, delete and insert in one transaction, so that a failure never leaves the entry removed
    // without its replacement and a writer in between cannot leave an outdated entry.
    database_->transaction([&](KXDB& db) {
        std::optional<SQLiteRow> row = db.queryOne(source, {conversationID});
        if (!row)
            throw missing();
        const std::int64_t rid = row->int64("rid");
        db.execute("DELETE FROM conversation_fts WHERE rowid = ?", {rid});
        db.execute("INSERT INTO conversation_fts (rowid, title, preview, project) VALUES (?, ?, ?, '')",
                   {rid, text::foldForSearch(row->text("title")), text::foldForSearch(row->text("preview"))});
    });
}

void CVSearchRepository::removeConversationFromIndex(const std::string& conversationID) const {
    if (auto rid = rowid(conversationRowid, conversationID))
        database_->execute("DELETE FROM conversation_fts WHERE rowid = ?", {*rid});
}

void CVSearchRepository::indexMessage(const std::string& messageID, const std::string& messageText) const {
    auto missing = [&] { return KXDBError::missingColumn("message " + messageID); };
    if (database_->isReadOnly() && !rowid(messageRowid, messageID))
        throw missing();
    const std::string folded = text::foldForSearch(messageText);
    database_->transaction([&](KXDB& db) {
        std::optional<std::int64_t> rid = db.scalarInt64(messageRowid, {messageID});
        if (!rid)
            throw missing();
        db.execute("DELETE FROM message_fts WHERE rowid = ?", {*rid});
        db.execute("INSERT INTO message_fts (rowid, text) VALUES (?, ?)", {*rid, folded});
    });
}

void CVSearchRepository::removeMessageFromIndex(const std::string& messageID) const {
    if (auto rid = rowid(messageRowid, messageID))
        database_->execute("DELETE FROM message_fts WHERE rowid = ?", {*rid});
}

std::vector<ConversationSearchHit>
CVSearchRepository::searchConversations(std::string_view query, std::int64_t limit, bool includeTrash) const {
    std::optional<std::string> expression = matchExpression(query);
    if (!expression || limit < 1)
        return {};
    static const std::string select =
        std::string("SELECT c.conversation_id AS conversation_id, ") + listTitle +
        " AS title, COALESCE(p.last_agent_text, p.first_user_text, '') AS preview, '' AS project, "
        "bm25(conversation_fts) AS hit_rank "
        "FROM conversation_fts JOIN conversation c ON c.rowid = conversation_fts.rowid "
        "LEFT JOIN conversation_preview p ON p.conversation_id = c.conversation_id "
        "WHERE conversation_fts MATCH ?";
    static const std::string order = " ORDER BY hit_rank ASC LIMIT ?";
    static const std::string withTrash = select + order;
    static const std::string withoutTrash = select + " AND c.trashed_ms IS NULL" + order;
    std::vector<ConversationSearchHit> hits;
    database_->forEachRow(
        includeTrash ? withTrash : withoutTrash, {*expression, limit}, [&](const SQLiteRow& row) {
            hits.push_back({row.text("conversation_id"), row.text("title"), row.text("preview"),
                            row.text("project"), row.real("hit_rank")});
        });
    return hits;
}

std::vector<MessageSearchHit> CVSearchRepository::searchMessages(std::string_view query, std::int64_t limit,
                                                                 bool includeTrash) const {
    std::optional<std::string> expression = matchExpression(query);
    if (!expression || limit < 1)
        return {};
    static const std::string select =
        "SELECT m.message_id AS message_id, m.conversation_id AS conversation_id, "
        "bm25(message_fts) AS hit_rank "
        "FROM message_fts JOIN message m ON m.rowid = message_fts.rowid "
        "JOIN conversation c ON c.conversation_id = m.conversation_id "
        "WHERE message_fts MATCH ?";
    static const std::string order = " ORDER BY hit_rank ASC LIMIT ?";
    static const std::string withTrash = select + order;
    static const std::string withoutTrash = select + " AND c.trashed_ms IS NULL" + order;
    std::vector<MessageSearchHit> hits;
    database_->forEachRow(
        includeTrash ? withTrash : withoutTrash, {*expression, limit}, [&](const SQLiteRow& row) {
            hits.push_back({row.text("message_id"), row.text("conversation_id"), row.real("hit_rank")});
        });
    return hits;
}

void CVSearchRepository::clearAll() const {
    database_->transaction([](KXDB& db) {
        db.execute("INSERT INTO conversation_fts (conversation_fts) VALUES ('delete-all')");
        db.execute("INSERT INTO message_fts (message_fts) VALUES ('delete-all')");
    });
}

std::optional<std::string> CVSearchRepository::matchExpression(std::string_view query) {
    std::vector<std::string> terms;
    std::string run;
    auto endRun = [&] {
        if (run.empty())
            return;
        // Folding may leave nothing of a run of marks alone; such a run is no term.
        std::string folded = text::foldForSearch(run);
        run.clear();
        if (folded.empty())
            return;
        // The folded text of a CJK run has its characters between spaces: as a phrase it matches
        // them in a row. A term that ends in any other letter or digit keeps matching as a prefix.
        const bool prefix = !text::isCJKScalar(text::codePoints(folded).back());
        terms.push_back(ftsString(folded) + (prefix ? "*" : ""));
    };
    for (char32_t c : text::codePoints(query)) {
        if (terms.size() >= maxTerms)
            break;
        if (text::isLetterMarkOrNumber(c))
            run += text::utf8(c);
        else
            endRun();
    }
    if (terms.size() < maxTerms)
        endRun();
    if (terms.empty())
        return std::nullopt;
    std::string out;
    for (const std::string& term : terms)
        out += (out.empty() ? "" : " AND ") + term;
    return out;
}

} // namespace zentrova::db
