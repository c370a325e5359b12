#pragma once
// The message hits of one conversation, in page order.

#include "store/Search/MessageSearchHit.hpp"

#include <string>
#include <vector>

namespace zentrova::store {

struct MessageSearchGroup {
    std::string conversationID{};
    std::string primarySessionID{};
    std::string conversationTitle{};
    std::vector<MessageSearchHit> hits{};
    friend bool operator==(const MessageSearchGroup&, const MessageSearchGroup&) = default;
};

} // namespace zentrova::store
