#pragma once
// The read side of the conversation list: one keyset page at a time in the list order (latest
// activity first, then id), for one view and optional machine, agent and status filters, or every
// page up to a row cap. Reads only; every statement forces the activity index.

#include "db/Core/SQLiteValue.hpp"
#include "store/Conversations/ConversationListCursor.hpp"
#include "store/Conversations/ConversationListRow.hpp"
#include "store/Conversations/ConversationListStatus.hpp"
#include "store/Conversations/ConversationListView.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::db {
class KXDB;
class SQLiteRow;
} // namespace zentrova::db

namespace zentrova::store {

class ConversationListReader {
public:
    /// Rows per statement at most.
    static constexpr int maximumPageSize = 500;
    /// The title of a conversation without any title.
    static constexpr const char* untitled = "会话";

    explicit ConversationListReader(db::KXDB& database)
        : database_(&database) {}

    db::KXDB& database() const { return *database_; }

    /// One page after `cursor`; `limit` is clamped to 1...500. Throws the database's errors, also for
    /// a row that cannot be decoded.
    std::vector<ConversationListRow>
    page(ConversationListView view, const std::optional<std::string>& machineID,
         const std::optional<std::string>& agentID, const std::optional<ConversationListStatus>& status,
         int limit, const std::optional<ConversationListCursor>& cursor = std::nullopt) const;
    /// Every matching row in list order, at most `maximumRows`, read in pages of `pageSize`.
    std::vector<ConversationListRow> all(ConversationListView view,
                                         const std::optional<std::string>& machineID,
                                         const std::optional<std::string>& agentID,
                                         const std::optional<ConversationListStatus>& status, int pageSize,
                                         int maximumRows) const;
    /// The query plan's lines of the page statement of the view.
    std::vector<std::string> explainPageQuery(ConversationListView view, int limit) const;

    struct Filter {
        std::string clause;
        std::vector<db::SQLiteValue> values;
    };
    static Filter filter(ConversationListView view, const std::optional<std::string>& machineID,
                         const std::optional<std::string>& agentID,
                         const std::optional<ConversationListStatus>& status,
                         const std::optional<ConversationListCursor>& cursor);
    /// Decodes a row of the page statement by the positions of its select list, moving its texts
    /// out of `row`. Throws the row's getter errors (a NULL text, for example).
    static ConversationListRow row(db::SQLiteRow& row);
    /// The FROM clause of the list, with or without the preview join.
    static std::string fromClause(bool withPreview);
    /// The page statement over `filter`; its values are the filter's, then the limit.
    static std::string pageStatement(const Filter& filter);

private:
    /// Runs one page of at most `limit` rows (already clamped) and appends its rows to `into`;
    /// returns how many it appended. Throws like `page`; `into` is then left to be dropped.
    std::size_t appendPage(ConversationListView view, const std::optional<std::string>& machineID,
                           const std::optional<std::string>& agentID,
                           const std::optional<ConversationListStatus>& status, int limit,
                           const std::optional<ConversationListCursor>& cursor,
                           std::vector<ConversationListRow>& into) const;

    db::KXDB* database_;
};

} // namespace zentrova::store
