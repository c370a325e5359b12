#pragma once
// Which row of a transcript is a session's latest readable reply (a visible agent text, an incoming
// file or a preview proposal) and how far its read mark should reach. A message that cannot be shown
// and is newer than the latest reply leaves the session without a target.

#include "kit/Messages/ChatItem.hpp"
#include "kit/Messages/RawChatMessage.hpp"
#include "kit/Sync/ConversationRow.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zentrova::kit {

struct ReplyReadTarget {
    /// The chat item to mark.
    std::string rowID;
    /// The highest sequence number among the session's messages that count, which may lie after the
    /// reply's own message.
    std::int64_t through = 0;
    /// This row is the last readable reply of the whole input, with no unreadable message after it.
    bool isLatestInConversation = false;

    friend bool operator==(const ReplyReadTarget&, const ReplyReadTarget&) = default;

    /// The target of every session that has one: `sessionID` over `raw`, or, when `members` is given,
    /// each member session over its rows (and `raw` is not used). `sources` maps a chat item's id to
    /// the id of the message it came from; an item without an entry stands for the message of its own
    /// id.
    static std::unordered_map<std::string, ReplyReadTarget>
    latest(std::string_view sessionID, const std::vector<RawChatMessage>& raw,
           const std::vector<ConversationRow>* members, const std::vector<ChatItem>& items,
           const std::unordered_map<std::string, std::string>& sources);
};

} // namespace zentrova::kit
