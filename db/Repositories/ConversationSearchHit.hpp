#pragma once
// One conversation found by the full-text search: its id, the title and preview the list shows, the
// (always empty) project and the ranking, smaller meaning a better match.

#include <string>

namespace zentrova::db {

struct ConversationSearchHit {
    std::string conversationID;
    std::string title;
    std::string preview;
    std::string project;
    double rank = 0;

    friend bool operator==(const ConversationSearchHit&, const ConversationSearchHit&) = default;
};

} // namespace zentrova::db
