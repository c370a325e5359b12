/*
 * Converts an integer to a channel, giving nothing outside 0 to 3.
 */
#include "domain/ConversationMember.hpp"

namespace zentrova::domain {

std::optional<ConversationMember::Channel> ConversationMember::channelFromValue(int value) {
    // The upper bound is the highest enumerator, so a channel added above it must replace it here.
    if (value < 0 || value > static_cast<int>(Channel::liveSession))
        return std::nullopt;
    return static_cast<Channel>(value);
}

} // namespace zentrova::domain
