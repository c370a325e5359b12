#pragma once
// Full-text search over the local conversation database: conversations whose title, preview or project
// match (by relevance) and cached messages whose text matches (newest first), filtered by computer,
// agent and visibility, one keyset-paged page at a time; the first 20 message hits carry a snippet
// around the first search word, cut from the decrypted text. Reads only.
//
// A value without mutable state; calls run on the caller's thread. The decrypting function must be
// callable from any thread.

#include "db/Core/SQLiteValue.hpp"
#include "store/Search/SearchFilters.hpp"
#include "store/Search/SearchPage.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

class SearchService {
public:
    /// (message id, stored body bytes) → plain text, or nothing.
    using DecryptMessage = std::function<std::optional<std::string>(const std::string& messageID,
                                                                    const std::vector<std::uint8_t>& body)>;

    static constexpr int maxResultsPerKind = 50;
    static constexpr std::size_t maxSnippets = 20;
    /// UTF-16 units of a snippet window.
    static constexpr std::size_t snippetLength = 64;

    struct BuiltQuery {
        std::string sql;
        std::vector<db::SQLiteValue> values;
    };

    SearchService(db::KXDB& database, DecryptMessage decryptMessage = {});

    /// The empty page for a query without a searchable word or a page size below 1; sizes above 50
    /// count as 50. Throws the database's errors.
    SearchPage search(std::string_view query, const SearchFilters& filters, int limit,
                      const std::optional<SearchCursor>& conversationCursor = std::nullopt,
                      const std::optional<SearchCursor>& messageCursor = std::nullopt) const;
    std::vector<ConversationSearchHit> searchConversations(const std::string& expression,
                                                           const SearchFilters& filters, int limit,
                                                           const std::optional<SearchCursor>& cursor) const;
    /// Without snippets. A cursor whose rank is no whole number of milliseconds gives no hits.
    std::vector<MessageSearchHit> searchMessages(const std::string& expression, const SearchFilters& filters,
                                                 int limit, const std::optional<SearchCursor>& cursor) const;
    std::vector<std::string> conversationQueryPlan(std::string_view query,
                                                   const SearchFilters& filters) const;
    std::vector<std::string> messageQueryPlan(std::string_view query, const SearchFilters& filters) const;

    static BuiltQuery conversationSQL(const SearchFilters& filters, int limit,
                                      const std::optional<SearchCursor>& cursor);
    static BuiltQuery messageSQL(const SearchFilters& filters, int limit,
                                 const std::optional<SearchCursor>& cursor);
    /// The first word of the query (at most 200 characters read) without surrounding quotes.
    static std::string snippetTerm(std::string_view query);
    /// About 64 UTF-16 units of the text around the first occurrence of the term (case, diacritics and
    /// width ignored), with "…" where the text goes on; nothing when the term does not occur.
    static std::optional<std::string> snippet(std::string_view term, std::string_view text);

private:
    std::vector<MessageSearchHit> attachSnippets(std::vector<MessageSearchHit> hits,
                                                 std::string_view query) const;
    std::vector<std::string> plan(const BuiltQuery& query, const std::string& expression) const;

    db::KXDB* database_;
    DecryptMessage decryptMessage_;
};

} // namespace zentrova::store
