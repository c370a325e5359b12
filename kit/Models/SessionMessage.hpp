#pragma once
// One message of a relay session with its encrypted content. Times are epoch milliseconds as
// stamped by the relay.

#include "kit/Models/EncryptedEnvelope.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct SessionMessage {
    std::string id;
    /// The message's sequence number within its session.
    std::int64_t seq = 0;
    /// The id that the sending client gave the message, echoed by the relay.
    std::optional<std::string> localId;
    EncryptedEnvelope content;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;

    friend bool operator==(const SessionMessage&, const SessionMessage&) = default;
};

void to_json(platform::Json& j, const SessionMessage& v);
/// Strict: a required field missing or null, or any field of the wrong kind, throws JsonError.
void from_json(const platform::Json& j, SessionMessage& v);

} // namespace zentrova::kit
