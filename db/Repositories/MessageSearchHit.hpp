#pragma once
// One message found by the full-text search, with its conversation and the ranking, smaller meaning
// a better match.

#include <string>

namespace zentrova::db {

struct MessageSearchHit {
    std::string messageID;
    std::string conversationID;
    double rank = 0;

    friend bool operator==(const MessageSearchHit&, const MessageSearchHit&) = default;
};

} // namespace zentrova::db
