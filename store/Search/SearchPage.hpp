#pragma once
// One page of search results: conversation hits, message hits and those grouped by conversation (in
// the order of each conversation's first hit), and the cursors of the next pages.

#include "store/Search/ConversationSearchHit.hpp"
#include "store/Search/MessageSearchGroup.hpp"
#include "store/Search/MessageSearchHit.hpp"
#include "store/Search/SearchCursor.hpp"

#include <optional>
#include <vector>

namespace zentrova::store {

struct SearchPage {
    std::vector<ConversationSearchHit> conversations{};
    std::vector<MessageSearchHit> messages{};
    std::vector<MessageSearchGroup> messageGroups{};
    std::optional<SearchCursor> conversationCursor{};
    std::optional<SearchCursor> messageCursor{};

    SearchPage() = default;
    /// Derives the groups from the messages.
    SearchPage(std::vector<ConversationSearchHit> conversations, std::vector<MessageSearchHit> messages,
               std::optional<SearchCursor> conversationCursor, std::optional<SearchCursor> messageCursor);
    /// Empty lists, no cursors.
    static SearchPage empty() { return SearchPage(); }

    friend bool operator==(const SearchPage&, const SearchPage&) = default;
};

} // namespace zentrova::store
