#pragma once
// The relay's receipt for one message of a sent batch.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct SentMessageReceipt {
    /// The relay message id given to the stored message.
    std::string id;
    std::int64_t seq = 0;
    /// The sender's local id of the message.
    std::optional<std::string> localId;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;

    friend bool operator==(const SentMessageReceipt&, const SentMessageReceipt&) = default;
};

void to_json(platform::Json& j, const SentMessageReceipt& v);
/// Strict: a required field missing or null, or any field of the wrong kind, throws JsonError.
void from_json(const platform::Json& j, SentMessageReceipt& v);

} // namespace zentrova::kit
