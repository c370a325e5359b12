/*
 * Turns typed text into a full-text expression and returns matching conversations and cached
 * messages as one page. search builds the expression, runs both queries with their own cursors,
 * adds snippets to the first message hits and derives the next cursors from the last hits. The SQL
 * builders return a statement and its values without the MATCH expression; their callers put it in
 * front, because its placeholder comes first. The plan methods use the same builders, so they
 * explain the statements a first page runs. Conversations are ordered by relevance, messages by
 * time, newest first.
 */
#include "store/Search/SearchService.hpp"

#include "db/KXDB.hpp"
#include "platform/text/SearchFolding.hpp"
#include "platform/text/Text.hpp"
#include "platform/text/Utf16Cut.hpp"
#include "store/Search/FTSNormalizer.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::store {

namespace {

namespace text = platform::text;
using db::SQLiteValue;

constexpr const char* primarySessionColumn = "COALESCE(c.primary_session_id, '')";
constexpr const char* titleColumn =
    "COALESCE(c.title_user, c.title_summary, c.title_native, c.title_prompt, '')";

// Conditions and values grow in step, since placeholders are bound by position. The query must
// name conversation `c` and conversation_state `s`; COALESCE lets a conversation without a state
// row pass as neither archived, hidden nor purged.
void appendFilterConditions(const SearchFilters& filters, std::vector<std::string>& conditions,
                            std::vector<SQLiteValue>& values) {
    if (filters.machine && !filters.machine->empty()) {
        conditions.emplace_back("c.machine_id = ?");
        values.emplace_back(*filters.machine);
    }
    if (filters.agent && !filters.agent->empty()) {
        conditions.emplace_back("c.agent_id = ?");
        values.emplace_back(*filters.agent);
    }
    if (!filters.includeArchived)
        conditions.emplace_back("COALESCE(s.archived, 0) = 0");
    if (!filters.includeHidden)
        conditions.emplace_back("COALESCE(s.hidden, 0) = 0");
    if (!filters.includeTrash) {
        conditions.emplace_back("COALESCE(s.purged, 0) = 0");
        conditions.emplace_back("c.trashed_ms IS NULL");
    }
}

std::string joined(const std::vector<std::string>& conditions) {
    std::string out;
    for (const auto& c : conditions) {
        if (!out.empty())
            out += " AND ";
        out += c;
    }
    return out;
}

// Keeps LIMIT positive: SQLite takes a negative one as no limit.
std::int64_t clampedLimit(int limit) {
    return std::clamp(limit, 1, SearchService::maxResultsPerKind);
}

// The whole milliseconds of a message cursor's rank; nothing for one no message could have.
std::optional<std::int64_t> cursorMilliseconds(double rank) {
    // This is 2^63, the first double above the int64 range, so the upper test is strict and the
    // lower one is not. Casting a value outside the range would be undefined.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(rank) || rank != std::trunc(rank) || !(rank < limit && rank >= -limit))
        return std::nullopt;
    return static_cast<std::int64_t>(rank);
}

} // namespace

SearchService::SearchService(db::KXDB& database, DecryptMessage decryptMessage)
    : database_(&database)
    , decryptMessage_(std::move(decryptMessage)) {}

// bm25 gives better matches lower numbers, so ascending rank puts the best first; a title match
// weighs 10, a preview match 5. The ranked query is nested so that the outer WHERE can compare the
// computed rank.
SearchService::BuiltQuery SearchService::conversationSQL(const SearchFilters& filters, int limit,
                                                         const std::optional<SearchCursor>& cursor) {
    std::vector<std::string> conditions = {"conversation_fts MATCH ?", "c.deleted_ms IS NULL"};
    BuiltQuery query;
    appendFilterConditions(filters, conditions, query.values);
    query.sql = std::string("SELECT * FROM (SELECT c.conversation_id AS conversation_id, ") +
                primarySessionColumn + " AS primary_session_id, " + titleColumn +
                " AS title, COALESCE(p.last_agent_text, p.first_user_text, '') AS preview, '' AS project, "
                "bm25(conversation_fts, 10.0, 5.0, 1.0) AS rank "
                "FROM conversation_fts "
                "JOIN conversation c ON c.rowid = conversation_fts.rowid "
                "LEFT JOIN conversation_preview p ON p.conversation_id = c.conversation_id "
                "LEFT JOIN conversation_state s ON s.conversation_id = c.conversation_id "
                "WHERE " +
                joined(conditions) + ") AS hits";
    // After a cursor of rank -4.2 and id "b" come rows at -4.2 with an id after "b", then those
    // with a larger rank. The id breaks ties, so hits of equal rank are neither repeated nor
    // skipped at a page border.
    if (cursor) {
        query.sql += " WHERE (rank > ? OR (rank = ? AND conversation_id > ?))";
        query.values.emplace_back(cursor->rank);
        query.values.emplace_back(cursor->rank);
        query.values.emplace_back(cursor->id);
    }
    query.sql += "\nORDER BY rank, conversation_id\nLIMIT ?";
    query.values.emplace_back(clampedLimit(limit));
    return query;
}

// The inner join on the detail cache drops messages whose conversation has no cache row or another
// state. Values must be added in the order filters, cursor, limit, as their placeholders stand in
// the SQL.
SearchService::BuiltQuery SearchService::messageSQL(const SearchFilters& filters, int limit,
                                                    const std::optional<SearchCursor>& cursor) {
    std::vector<std::string> conditions = {"message_fts MATCH ?", "c.deleted_ms IS NULL",
                                           "d.state IN ('partial', 'full')"};
    BuiltQuery query;
    appendFilterConditions(filters, conditions, query.values);
    if (cursor) {
        // Both sort keys descend, so the comparisons point down: after 1000 and "m5" follow
        // messages older than 1000, or of 1000 with an id below "m5".
        if (auto ms = cursorMilliseconds(cursor->rank)) {
            conditions.emplace_back("(m.created_ms < ? OR (m.created_ms = ? AND m.message_id < ?))");
            query.values.emplace_back(*ms);
            query.values.emplace_back(*ms);
            query.values.emplace_back(cursor->id);
        } else {
            // No message was created at such a time, so nothing follows it.
            conditions.emplace_back("0");
        }
    }
    query.sql = std::string("SELECT m.message_id AS message_id, m.conversation_id AS conversation_id, "
                            "m.created_ms AS created_ms, ") +
                primarySessionColumn + " AS primary_session_id, " + titleColumn +
                " AS title "
                "FROM message_fts "
                "JOIN message m ON m.rowid = message_fts.rowid "
                "JOIN conversation c ON c.conversation_id = m.conversation_id "
                "JOIN conversation_detail_cache d ON d.conversation_id = m.conversation_id "
                "LEFT JOIN conversation_state s ON s.conversation_id = c.conversation_id "
                "WHERE " +
                joined(conditions) + "\nORDER BY m.created_ms DESC, m.message_id DESC\nLIMIT ?";
    query.values.emplace_back(clampedLimit(limit));
    return query;
}

std::vector<ConversationSearchHit>
SearchService::searchConversations(const std::string& expression, const SearchFilters& filters, int limit,
                                   const std::optional<SearchCursor>& cursor) const {
    BuiltQuery query = conversationSQL(filters, limit, cursor);
    query.values.insert(query.values.begin(), SQLiteValue(expression));
    std::vector<ConversationSearchHit> hits;
    database_->forEachRow(query.sql, query.values, [&](const db::SQLiteRow& row) {
        hits.push_back({row.text("conversation_id"), row.text("primary_session_id"), row.text("title"),
                        row.text("preview"), row.text("project"), row.real("rank"), SearchScope::metadata});
    });
    return hits;
}

std::vector<MessageSearchHit> SearchService::searchMessages(const std::string& expression,
                                                            const SearchFilters& filters, int limit,
                                                            const std::optional<SearchCursor>& cursor) const {
    BuiltQuery query = messageSQL(filters, limit, cursor);
    query.values.insert(query.values.begin(), SQLiteValue(expression));
    std::vector<MessageSearchHit> hits;
    database_->forEachRow(query.sql, query.values, [&](const db::SQLiteRow& row) {
        // Epoch milliseconds fit a double exactly (up to 2^53), so the cursor made from this rank
        // converts back to the same created_ms. The snippet is filled in later by attachSnippets.
        hits.push_back({row.text("message_id"), row.text("conversation_id"), row.text("primary_session_id"),
                        row.text("title"), static_cast<double>(row.int64("created_ms")), std::nullopt,
                        SearchScope::cachedMessages});
    });
    return hits;
}

// An absent cursor means the first page, so a caller paging through one kind gets the first page
// of the other again. A limit of 0 or less returns early here; the builders would raise it to 1.
SearchPage SearchService::search(std::string_view query, const SearchFilters& filters, int limit,
                                 const std::optional<SearchCursor>& conversationCursor,
                                 const std::optional<SearchCursor>& messageCursor) const {
    const auto expression = FTSNormalizer::matchExpression(query);
    if (!expression || limit <= 0)
        return SearchPage::empty();
    const int size = std::min(limit, maxResultsPerKind);
    auto conversations = searchConversations(*expression, filters, size, conversationCursor);
    auto messages = attachSnippets(searchMessages(*expression, filters, size, messageCursor), query);
    std::optional<SearchCursor> nextConversations, nextMessages;
    // A full page may have more behind it; if it was exactly the last, the next one comes back
    // empty and without a cursor. Both cursors are read before the lists are moved out below.
    if (!conversations.empty() && conversations.size() == static_cast<std::size_t>(size))
        nextConversations = SearchCursor{conversations.back().rank, conversations.back().conversationID};
    if (!messages.empty() && messages.size() == static_cast<std::size_t>(size))
        nextMessages = SearchCursor{messages.back().rank, messages.back().messageID};
    return SearchPage(std::move(conversations), std::move(messages), nextConversations, nextMessages);
}

// The query "hello world", typed with its quotes, splits at the space, and the first piece loses
// its quote and becomes hello. A piece made of quotes alone is passed over, and a query of nothing
// else gives an empty term.
std::string SearchService::snippetTerm(std::string_view query) {
    const std::string head = text::prefixCharacters(query, FTSNormalizer::maxQueryLength);
    for (const auto& piece : text::split(head, text::isWhiteSpace)) {
        std::string_view term = piece;
        while (!term.empty() && (term.front() == '"' || term.front() == '\''))
            term.remove_prefix(1);
        while (!term.empty() && (term.back() == '"' || term.back() == '\''))
            term.remove_suffix(1);
        if (!term.empty())
            return std::string(term);
    }
    return {};
}

// Positions are UTF-16 units. Were snippetLength 120, a 5-unit match at 200 in a long body would
// get a pad of 57, start 143 and end max(262, 263) = 263, 120 units in all. A match at 10 starts
// at 0 and extends to 120 instead. Near the end of the body the window gets shorter and is not
// shifted left.
std::optional<std::string> SearchService::snippet(std::string_view term, std::string_view body) {
    if (term.empty() || body.empty())
        return std::nullopt;
    const auto found = text::findFolded(body, term);
    if (!found)
        return std::nullopt;
    const std::size_t loc = found->location;
    const std::size_t len = found->length;
    const std::size_t total = text::utf16Length(body);
    // A match longer than the window gets no padding and is kept whole. min keeps the unsigned
    // subtraction from wrapping when len is snippetLength + 1.
    const std::size_t pad = len <= snippetLength + 1 ? (snippetLength - std::min(len, snippetLength)) / 2 : 0;
    const std::size_t start = loc > pad ? loc - pad : 0;
    const std::size_t end = std::min(std::max(loc + len + pad, start + snippetLength), total);
    const auto cut = text::cutUtf16(body, start, end);
    std::string out = text::trim(cut.text, text::isWhiteSpace);
    if (loc > pad)
        out = std::string(text::ellipsis) + out;
    if (cut.end < total)
        out += text::ellipsis;
    return out;
}

std::vector<MessageSearchHit> SearchService::attachSnippets(std::vector<MessageSearchHit> hits,
                                                            std::string_view query) const {
    const std::string term = snippetTerm(query);
    if (hits.empty() || term.empty())
        return hits;
    // A snippet costs a query and perhaps a decryption, so hits past maxSnippets go without. Order
    // and ids are untouched, which the cursor built from the last hit relies on.
    const std::size_t count = std::min(hits.size(), maxSnippets);
    for (std::size_t i = 0; i < count; ++i) {
        auto row = database_->queryOne("SELECT body_enc, body_format FROM message WHERE message_id = ?",
                                       {hits[i].messageID});
        if (!row)
            continue;
        const auto body = (*row)["body_enc"].blobValue().value_or(SQLiteValue::Blob{});
        const auto format = (*row)["body_format"].stringValue();
        std::optional<std::string> plain;
        if (decryptMessage_)
            plain = decryptMessage_(hits[i].messageID, body);
        // Reached when there is no decrypt function or it returned nothing. A body of another
        // format is left without a snippet, since its bytes are not to be read as text.
        if (!plain && (!format || *format == "plain")) {
            std::string bytes(body.begin(), body.end());
            if (text::isValidUTF8(bytes))
                plain = std::move(bytes);
        }
        if (!plain || plain->empty())
            continue;
        if (auto cut = snippet(term, *plain))
            hits[i].snippet = std::move(cut);
    }
    return hits;
}

std::vector<std::string> SearchService::plan(const BuiltQuery& query, const std::string& expression) const {
    std::vector<SQLiteValue> values = query.values;
    values.insert(values.begin(), SQLiteValue(expression));
    std::vector<std::string> lines;
    for (const auto& row : database_->query("EXPLAIN QUERY PLAN " + query.sql, values)) {
        // detail is the fourth column of SQLite's plan output, so the index serves when the name
        // is absent.
        const SQLiteValue& detail = row.contains("detail") ? row["detail"] : row[3];
        switch (detail.kind()) {
        case SQLiteValue::Kind::text:
        case SQLiteValue::Kind::integer:
        case SQLiteValue::Kind::real:
            lines.push_back(*detail.stringValue());
            break;
        default:
            lines.emplace_back();
            break;
        }
    }
    return lines;
}

std::vector<std::string> SearchService::conversationQueryPlan(std::string_view query,
                                                              const SearchFilters& filters) const {
    const auto expression = FTSNormalizer::matchExpression(query);
    if (!expression)
        return {};
    // Uses the largest limit and no cursor, so the paging conditions are not part of this plan.
    return plan(conversationSQL(filters, maxResultsPerKind, std::nullopt), *expression);
}

std::vector<std::string> SearchService::messageQueryPlan(std::string_view query,
                                                         const SearchFilters& filters) const {
    const auto expression = FTSNormalizer::matchExpression(query);
    if (!expression)
        return {};
    return plan(messageSQL(filters, maxResultsPerKind, std::nullopt), *expression);
}

} // namespace zentrova::store
