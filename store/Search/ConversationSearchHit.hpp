#pragma once
// A conversation whose title, preview or project matched, with its relevance (lower is better).

#include "store/Search/SearchScope.hpp"

#include <string>

namespace zentrova::store {

struct ConversationSearchHit {
    std::string conversationID{};
    /// Empty when the conversation has none.
    std::string primarySessionID{};
    std::string title{};
    std::string preview{};
    /// Always empty.
    std::string project{};
    /// bm25 with the title weighed 10, the preview 5 and the project 1; lower is better.
    double rank = 0;
    SearchScope scope = SearchScope::metadata;
    friend bool operator==(const ConversationSearchHit&, const ConversationSearchHit&) = default;
};

} // namespace zentrova::store
