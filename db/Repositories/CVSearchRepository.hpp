#pragma once
// The full-text search over conversations (titles and previews) and messages (their plain text).
// The two indexes store no text of their own: entries are keyed by the rowid of the conversation or
// message row, and hits are joined back to those rows. Every text written here is folded with the
// platform's search folding, which the search indexer uses too, so entries of either writer are found
// by the queries of both.
//
// A value over the facade; it keeps no state of its own.

#include "db/Repositories/ConversationSearchHit.hpp"
#include "db/Repositories/MessageSearchHit.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::db {

class KXDB;

class CVSearchRepository {
public:
    /// A query holds at most this many terms; the rest of the text is ignored.
    static constexpr std::size_t maxTerms = 8;

    explicit CVSearchRepository(KXDB& database)
        : database_(&database) {}

    KXDB& database() const { return *database_; }

    /// Writes (or rewrites) the conversation's entry from its titles and preview, in one transaction
    /// (a savepoint inside a caller's). An id without a row throws missingColumn
    /// ("conversation <id>").
    void indexConversation(const std::string& conversationID) const;
    /// Deletes the conversation's entry; an id without a row does nothing, even when read-only.
    void removeConversationFromIndex(const std::string& conversationID) const;
    /// Writes (or rewrites) the message's entry with `text`, in one transaction. An id without a row
    /// throws missingColumn ("message <id>").
    void indexMessage(const std::string& messageID, const std::string& text) const;
    /// Deletes the message's entry; an id without a row does nothing, even when read-only.
    void removeMessageFromIndex(const std::string& messageID) const;
    /// Best match first; nothing (and no statement) for a query without terms or a limit below 1.
    std::vector<ConversationSearchHit> searchConversations(std::string_view query, std::int64_t limit,
                                                           bool includeTrash) const;
    std::vector<MessageSearchHit> searchMessages(std::string_view query, std::int64_t limit,
                                                 bool includeTrash) const;
    /// Empties both indexes in one transaction.
    void clearAll() const;

    /// The match expression of a user's search text: its runs of letters, marks and digits (the first
    /// eight), each folded; a run of CJK characters matches those characters in a row, any other term
    /// (or one whose last part is not CJK) matches words that start with it. Nothing when there is
    /// no term.
    static std::optional<std::string> matchExpression(std::string_view query);

private:
    std::optional<std::int64_t> rowid(const char* sql, const std::string& id) const;

    KXDB* database_;
};

} // namespace zentrova::db
