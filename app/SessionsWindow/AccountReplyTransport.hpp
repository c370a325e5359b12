#pragma once
// A transcript transport that can also post messages into a session: what a reply typed here needs.

#include "app/SessionsWindow/AccountTranscriptTransport.hpp"
#include "kit/Models/SendMessagesResponse.hpp"
#include "kit/Wire/OutgoingMessage.hpp"

#include <vector>

namespace zentrova::app {

class AccountReplyTransport : public AccountTranscriptTransport {
public:
    /// Throws the relay client's errors.
    virtual platform::Async<kit::SendMessagesResponse>
    sendMessages(std::string sessionID, std::vector<kit::OutgoingMessage> messages) const = 0;
};

} // namespace zentrova::app
