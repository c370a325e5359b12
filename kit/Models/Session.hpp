#pragma once
// The relay's record of one agent session, with its encrypted metadata and agent state and their
// version numbers. Times are epoch milliseconds as stamped by the relay.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct Session {
    std::string id;
    /// The record's sequence number on the relay.
    std::int64_t seq = 0;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    bool active = false;
    std::int64_t activeAt = 0;
    /// The session metadata, encrypted.
    std::optional<std::string> metadata;
    std::int64_t metadataVersion = 0;
    /// The agent-state document, encrypted.
    std::optional<std::string> agentState;
    std::int64_t agentStateVersion = 0;
    /// The session's data-encryption key in wrapped form (base64).
    std::optional<std::string> dataEncryptionKey;
    std::optional<std::string> projectId;

    friend bool operator==(const Session&, const Session&) = default;
};

void to_json(platform::Json& j, const Session& v);
/// Strict: a required field missing or null, or any field of the wrong kind, throws JsonError.
void from_json(const platform::Json& j, Session& v);

} // namespace zentrova::kit
