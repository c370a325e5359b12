#pragma once
// The relay's record of one computer that runs the agent daemon, with its encrypted metadata and
// daemon state and their version numbers. Times are epoch milliseconds as stamped by the relay.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct Machine {
    std::string id;
    /// The machine metadata, encrypted.
    std::optional<std::string> metadata;
    std::int64_t metadataVersion = 0;
    /// The daemon state document, encrypted.
    std::optional<std::string> daemonState;
    std::int64_t daemonStateVersion = 0;
    /// The machine's data key in wrapped form (base64).
    std::optional<std::string> dataEncryptionKey;
    std::optional<std::int64_t> seq;
    bool active = false;
    std::int64_t activeAt = 0;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;

    friend bool operator==(const Machine&, const Machine&) = default;
};

void to_json(platform::Json& j, const Machine& v);
/// Strict: a required field missing or null, or any field of the wrong kind, throws JsonError.
void from_json(const platform::Json& j, Machine& v);

} // namespace zentrova::kit
