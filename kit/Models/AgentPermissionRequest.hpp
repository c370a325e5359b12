#pragma once
// A permission request that waits for the user's answer: the tool the agent wants to run and its
// input, carried unchanged. Held in the agent state under the request's identifier.

#include "kit/Models/AgentStateValue.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct AgentPermissionRequest {
    std::optional<std::string> tool;
    /// Never the null value once decoded (a JSON null reads as absent).
    std::optional<AgentStateValue> arguments;
    /// Milliseconds since 1970.
    std::optional<std::int64_t> createdAt;
    std::optional<std::string> toolUseId;
    /// The daemon's own description of the request, as an object holding only the members it
    /// understands: the texts "action", "cwd", "risk", "rule" and "ruleDescription", and "actionRef"
    /// (an object of a string "code" and an object "args").
    std::optional<AgentStateValue> summary;

    /// Strict: throws AgentStateDecodeError for a non-object or a value of the wrong kind.
    static AgentPermissionRequest decode(const platform::Json& json);
    platform::Json encode() const;
    friend bool operator==(const AgentPermissionRequest&, const AgentPermissionRequest&) = default;

    /// Reads the daemon's description leniently: it must be an object, but a member that is missing,
    /// null or of the wrong kind is dropped, and members it does not know are ignored.
    static AgentStateValue decodeSummary(const platform::Json& json);
};

} // namespace zentrova::kit
