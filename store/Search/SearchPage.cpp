/*
 * Assembles a page and gathers its message hits into groups by conversation in a single pass,
 * keeping the order they came in.
 */
#include "store/Search/SearchPage.hpp"

#include <map>

namespace zentrova::store {

SearchPage::SearchPage(std::vector<ConversationSearchHit> conversationHits,
                       std::vector<MessageSearchHit> messageHits,
                       std::optional<SearchCursor> nextConversations,
                       std::optional<SearchCursor> nextMessages)
    : conversations(std::move(conversationHits))
    , messages(std::move(messageHits))
    , conversationCursor(std::move(nextConversations))
    , messageCursor(std::move(nextMessages)) {
    // Maps a conversation to its index in messageGroups: hits from A, B, A give groups A (two
    // hits) and B (one).
    std::map<std::string, std::size_t> groupOf;
    // Reads the member, since messageHits has been moved from.
    for (const auto& hit : messages) {
        auto [it, added] = groupOf.emplace(hit.conversationID, messageGroups.size());
        if (added)
            messageGroups.push_back({hit.conversationID, hit.primarySessionID, hit.conversationTitle, {}});
        messageGroups[it->second].hits.push_back(hit);
    }
}

} // namespace zentrova::store
