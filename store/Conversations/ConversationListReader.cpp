/*
 * Assembles the conversation list's SQL from shared pieces and reads it page by page. `filter`
 * yields the conditions with their values and `fromClause` the joins; ConversationCounts uses both
 * as well, so their table aliases c and s must stay in step. `page` and `all` go through
 * `appendPage`, which binds the values and maps each result row. Paging rests on the sort order,
 * newest activity first and then conversation id, which the cursor condition has to mirror
 * exactly.
 */
#include "store/Conversations/ConversationListReader.hpp"

#include "db/KXDB.hpp"

#include <algorithm>

namespace zentrova::store {

namespace {

// The lower bound matters as much as the upper: SQLite takes a negative LIMIT as no limit at all,
// and a page size of 0 would never move `all` forward.
int clampedLimit(int limit) {
    return std::clamp(limit, 1, ConversationListReader::maximumPageSize);
}

} // namespace

// Conditions and values are appended in step, because the placeholders bind by position. Columns
// of `s` are NULL for a conversation without a state row, hence the COALESCE around each of them.
ConversationListReader::Filter
ConversationListReader::filter(ConversationListView view, const std::optional<std::string>& machineID,
                               const std::optional<std::string>& agentID,
                               const std::optional<ConversationListStatus>& status,
                               const std::optional<ConversationListCursor>& cursor) {
    std::vector<std::string> conditions{"c.deleted_ms IS NULL", "c.lifecycle <> 'tombstone'"};
    Filter result;
    switch (view) {
    // The views do not overlap. Trashed conversations show only in the trash, one that is both
    // archived and hidden shows under archived, and a purged one shows nowhere.
    case ConversationListView::active:
        conditions.insert(conditions.end(), {"c.trashed_ms IS NULL", "COALESCE(s.archived, 0) = 0",
                                             "COALESCE(s.hidden, 0) = 0", "COALESCE(s.purged, 0) = 0"});
        break;
    case ConversationListView::archived:
        conditions.insert(conditions.end(), {"c.trashed_ms IS NULL", "COALESCE(s.archived, 0) = 1",
                                             "COALESCE(s.purged, 0) = 0"});
        break;
    case ConversationListView::hidden:
        conditions.insert(conditions.end(), {"c.trashed_ms IS NULL", "COALESCE(s.hidden, 0) = 1",
                                             "COALESCE(s.archived, 0) = 0", "COALESCE(s.purged, 0) = 0"});
        break;
    case ConversationListView::trash:
        conditions.insert(conditions.end(), {"c.trashed_ms IS NOT NULL", "COALESCE(s.purged, 0) = 0"});
        break;
    }
    // An empty id means no filter, the same as an absent one.
    if (machineID && !machineID->empty()) {
        conditions.emplace_back("c.machine_id = ?");
        result.values.emplace_back(*machineID);
    }
    if (agentID && !agentID->empty()) {
        conditions.emplace_back("c.agent_id = ?");
        result.values.emplace_back(*agentID);
    }
    if (status) {
        switch (*status) {
        case ConversationListStatus::running:
            conditions.emplace_back("c.last_turn_outcome = 'running' AND c.lifecycle = 'live'");
            break;
        case ConversationListStatus::needsYou:
            conditions.emplace_back("COALESCE(s.needs_user, 0) = 1");
            break;
        case ConversationListStatus::done:
            conditions.emplace_back("c.lifecycle = 'ended'");
            break;
        case ConversationListStatus::failed:
            conditions.emplace_back("c.last_turn_outcome = 'failed'");
            break;
        }
    }
    if (cursor) {
        // The plain bound lets the activity index start at the cursor; without it every page scans
        // the index from the top and reading the whole list grows with the square of its length.
        conditions.emplace_back("c.last_activity_ms <= ?");
        // Repeats the sort order as a condition. After the cursor (500, "b") come (500, "c") and
        // (400, "a"), but not (500, "a"), which an earlier page has covered. The id decides
        // between rows of equal activity, so none is repeated or skipped at a page break.
        conditions.emplace_back(
            "(c.last_activity_ms < ? OR (c.last_activity_ms = ? AND c.conversation_id > ?))");
        // Three times the activity and once the id: one for the plain bound above and three for
        // the pair condition.
        result.values.emplace_back(cursor->lastActivityMs);
        result.values.emplace_back(cursor->lastActivityMs);
        result.values.emplace_back(cursor->lastActivityMs);
        result.values.emplace_back(cursor->conversationID);
    }
    for (std::size_t i = 0; i < conditions.size(); ++i)
        result.clause += (i ? " AND " : "") + conditions[i];
    return result;
}

// INDEXED BY makes SQLite reject the statement if it cannot use that index, so renaming or
// dropping the index breaks the list. The inner join drops conversations whose machine has no row.
// The deleted_ms test belongs in the ON part: there a deleted state row counts as no state, while
// in the WHERE part it would remove the conversation.
std::string ConversationListReader::fromClause(bool withPreview) {
    std::string from =
        "FROM conversation c INDEXED BY conversation_activity JOIN machine m ON m.machine_id = "
        "c.machine_id LEFT JOIN conversation_state s ON s.conversation_id = c.conversation_id AND "
        "s.deleted_ms IS NULL";
    if (withPreview)
        from += " LEFT JOIN conversation_preview p ON p.conversation_id = c.conversation_id";
    return from;
}

// The title is the first that is neither NULL nor empty, from the user's own down to the prompt's,
// and finally `untitled`. The select list must keep the order of the enum in `row`, and the ORDER
// BY must match the cursor condition in `filter`.
std::string ConversationListReader::pageStatement(const Filter& filter) {
    return "SELECT c.conversation_id AS conversation_id, COALESCE(c.primary_session_id, '') AS "
           "primary_session_id, "
           "c.machine_id AS machine_id, c.agent_id AS agent_id, COALESCE(NULLIF(c.title_user, ''), "
           "NULLIF(c.title_native, ''), NULLIF(c.title_summary, ''), NULLIF(c.title_prompt, ''), '" +
           std::string(untitled) +
           "') AS title, c.lifecycle AS lifecycle, c.last_activity_ms AS last_activity_ms, "
           "c.last_turn_outcome AS "
           "last_turn_outcome, COALESCE(s.needs_user, 0) AS pending_approval_count, COALESCE(s.pinned, 0) AS "
           "pinned, COALESCE(s.unread, 0) AS unread, COALESCE(s.archived, 0) AS archived, COALESCE(s.hidden, "
           "0) AS "
           "hidden, (c.trashed_ms IS NOT NULL) AS trashed, p.first_user_text AS preview_first, "
           "p.last_agent_text AS "
           "preview_last\n" +
           fromClause(true) + "\nWHERE " + filter.clause +
           "\nORDER BY c.last_activity_ms DESC, c.conversation_id ASC\nLIMIT ?";
}

// Reads columns by position, not by name. The text columns read as required have a value because
// the statement replaces NULL for the session id and the title; the outcome and the previews may
// be NULL and are read as optional.
ConversationListRow ConversationListReader::row(db::SQLiteRow& row) {
    // The positions of the page statement's select list.
    enum Column : std::size_t {
        conversationID,
        primarySessionID,
        machineID,
        agentID,
        title,
        lifecycle,
        lastActivityMs,
        lastTurnOutcome,
        pendingApprovalCount,
        pinned,
        unread,
        archived,
        hidden,
        trashed,
        previewFirst,
        previewLast,
    };
    return ConversationListRow{.conversationID = row.takeText(conversationID),
                               .primarySessionID = row.takeText(primarySessionID),
                               .machineID = row.takeText(machineID),
                               .agentID = row.takeText(agentID),
                               .title = row.takeText(title),
                               .lifecycle = row.takeText(lifecycle),
                               .lastActivityMs = row.int64At(lastActivityMs),
                               .lastTurnOutcome = row.takeOptionalText(lastTurnOutcome),
                               .pendingApprovalCount = row.int64At(pendingApprovalCount),
                               .pinned = row.int64At(pinned) != 0,
                               .unread = row.int64At(unread) != 0,
                               .archived = row.int64At(archived) != 0,
                               .hidden = row.int64At(hidden) != 0,
                               .trashed = row.int64At(trashed) != 0,
                               .previewFirst = row.takeOptionalText(previewFirst),
                               .previewLast = row.takeOptionalText(previewLast)};
}

// Returns how many rows this page added, which `all` needs to notice the end. The limit is bound
// as it stands, so callers clamp it first.
std::size_t ConversationListReader::appendPage(ConversationListView view,
                                               const std::optional<std::string>& machineID,
                                               const std::optional<std::string>& agentID,
                                               const std::optional<ConversationListStatus>& status, int limit,
                                               const std::optional<ConversationListCursor>& cursor,
                                               std::vector<ConversationListRow>& into) const {
    auto where = filter(view, machineID, agentID, status, cursor);
    std::vector<db::SQLiteValue> values = std::move(where.values);
    // LIMIT is the statement's last placeholder, so its value goes in after those of the filter.
    values.emplace_back(std::int64_t{limit});
    const std::size_t before = into.size();
    database_->forEachRow(pageStatement(where), values,
                          [&](db::SQLiteRow& found) { into.push_back(row(found)); });
    return into.size() - before;
}

std::vector<ConversationListRow>
ConversationListReader::page(ConversationListView view, const std::optional<std::string>& machineID,
                             const std::optional<std::string>& agentID,
                             const std::optional<ConversationListStatus>& status, int limit,
                             const std::optional<ConversationListCursor>& cursor) const {
    std::vector<ConversationListRow> rows;
    rows.reserve(static_cast<std::size_t>(clampedLimit(limit)));
    appendPage(view, machineID, agentID, status, clampedLimit(limit), cursor, rows);
    return rows;
}

// Follows the cursor from page to page until a page comes back short or enough rows are read. With
// a page size of 2, five rows are read as 2, 2 and 1; four rows take a third, empty page to show
// the end.
std::vector<ConversationListRow>
ConversationListReader::all(ConversationListView view, const std::optional<std::string>& machineID,
                            const std::optional<std::string>& agentID,
                            const std::optional<ConversationListStatus>& status, int pageSize,
                            int maximumRows) const {
    std::vector<ConversationListRow> result;
    if (maximumRows < 1)
        return result;
    const int limit = clampedLimit(pageSize);
    std::optional<ConversationListCursor> cursor;
    while (result.size() < static_cast<std::size_t>(maximumRows)) {
        // Pages go straight into the whole list.
        const std::size_t read = appendPage(view, machineID, agentID, status, limit, cursor, result);
        if (read < static_cast<std::size_t>(limit))
            break;
        // The result cannot be empty here: a full page has at least one row, as the limit is at
        // least 1.
        cursor = ConversationListCursor{result.back().lastActivityMs, result.back().conversationID};
    }
    // Whole pages can overshoot the maximum: with a maximum of 5 and pages of 2 the list grows to
    // 2, 4 and 6 rows and is cut back to 5.
    if (result.size() > static_cast<std::size_t>(maximumRows))
        result.resize(static_cast<std::size_t>(maximumRows));
    return result;
}

// Asks SQLite how it would run the first page of a view without machine, agent or status filter,
// and returns one line per plan step. It uses the same statement as `appendPage`, so the plan is
// that of the real query.
std::vector<std::string> ConversationListReader::explainPageQuery(ConversationListView view,
                                                                  int limit) const {
    auto where = filter(view, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    std::vector<std::string> lines;
    for (const auto& planRow : database_->query("EXPLAIN QUERY PLAN " + pageStatement(where),
                                                {db::SQLiteValue(std::int64_t{clampedLimit(limit)})})) {
        std::string detail;
        try {
            detail = planRow.optionalText("detail").value_or("");
        } catch (...) {
            // A plan row without readable detail shows as an empty line.
        }
        lines.push_back(std::move(detail));
    }
    return lines;
}

} // namespace zentrova::store
