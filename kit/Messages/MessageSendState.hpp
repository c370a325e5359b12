#pragma once
// The delivery state of a message the user wrote.
// Its wire value is the case name; any other text builds no value.

#include "platform/WireEnum.hpp"

namespace zentrova::kit {

enum class MessageSendState {
    sending,
    delivered,
    failed,
    resent,
};

inline constexpr auto messageSendStateNames = platform::makeWireTable<MessageSendState>(
    std::pair{MessageSendState::sending, "sending"}, std::pair{MessageSendState::delivered, "delivered"},
    std::pair{MessageSendState::failed, "failed"}, std::pair{MessageSendState::resent, "resent"});

} // namespace zentrova::kit
