#pragma once
// Where the next page of the conversation list starts: after this row of the list order.

#include <cstdint>
#include <string>

namespace zentrova::store {

struct ConversationListCursor {
    std::int64_t lastActivityMs = 0;
    std::string conversationID{};

    friend bool operator==(const ConversationListCursor&, const ConversationListCursor&) = default;
};

} // namespace zentrova::store
