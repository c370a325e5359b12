#pragma once
// One row of a merged conversation timeline: a message of one member session of the chain.

#include "kit/Messages/RawChatMessage.hpp"

#include <string>

namespace zentrova::kit {

struct ConversationRow {
    /// The member session the row belongs to.
    std::string memberID;
    /// The member's position in the chain, 0 for the first.
    int memberIndex = 0;
    RawChatMessage message;

    friend bool operator==(const ConversationRow&, const ConversationRow&) = default;
};

} // namespace zentrova::kit
