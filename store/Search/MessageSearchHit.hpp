#pragma once
// A cached message whose text matched; its rank is its creation time (epoch milliseconds), newest
// first.

#include "store/Search/SearchScope.hpp"

#include <optional>
#include <string>

namespace zentrova::store {

struct MessageSearchHit {
    std::string messageID{};
    std::string conversationID{};
    std::string primarySessionID{};
    std::string conversationTitle{};
    double rank = 0;
    /// A short window of the text around the first search word.
    std::optional<std::string> snippet{};
    SearchScope scope = SearchScope::cachedMessages;
    friend bool operator==(const MessageSearchHit&, const MessageSearchHit&) = default;
};

} // namespace zentrova::store
