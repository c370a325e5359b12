#pragma once
// The relay operations that let the mirror writer read back a session and a message and check the
// relay's receipts itself.

#include "kit/Mirror/MirrorServerAPI.hpp"
#include "kit/Models/SendMessagesResponse.hpp"
#include "kit/Models/SessionMessage.hpp"

#include <cstdint>
#include <optional>

namespace zentrova::kit {

class ConfirmedMirrorServerAPI : public MirrorServerAPI {
public:
    /// Appends a batch and returns the relay's receipts unchecked.
    virtual platform::Async<SendMessagesResponse>
    submitMirrorBatch(std::string sessionID, std::vector<OutgoingMessage> messages) const = 0;
    /// The session with this id; nothing when the relay does not hold it.
    virtual platform::Async<std::optional<Session>> readMirrorSession(std::string id) const = 0;
    /// The message with this sequence number; nothing for a number below 1 or a message not there.
    virtual platform::Async<std::optional<SessionMessage>> readMirrorMessage(std::string sessionID,
                                                                             std::int64_t seq) const = 0;
};

} // namespace zentrova::kit
