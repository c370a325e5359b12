#pragma once
// A permission request that has been decided, with its outcome. Held in the agent state under the same
// identifier that the request had while it was pending.

#include "kit/Models/AgentStateValue.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct CompletedAgentPermissionRequest {
    std::optional<std::string> tool;
    std::optional<AgentStateValue> arguments;
    std::optional<std::int64_t> createdAt;
    /// Milliseconds since 1970.
    std::optional<std::int64_t> completedAt;
    /// Free text; readers distinguish "approved", "denied" and "canceled".
    std::optional<std::string> status;
    std::optional<std::string> reason;
    std::optional<std::string> mode;
    /// Two independent lists under two keys; see allowedToolList().
    std::optional<std::vector<std::string>> allowedTools;
    std::optional<std::vector<std::string>> allowTools;
    std::optional<std::string> decision;
    std::optional<std::string> toolUseId;
    /// As AgentPermissionRequest::summary.
    std::optional<AgentStateValue> summary;

    /// The one list a reader needs: `allowTools` when present, else `allowedTools`.
    const std::optional<std::vector<std::string>>& allowedToolList() const {
        return allowTools ? allowTools : allowedTools;
    }

    /// Strict: throws AgentStateDecodeError for a non-object or a value of the wrong kind.
    static CompletedAgentPermissionRequest decode(const platform::Json& json);
    platform::Json encode() const;
    friend bool operator==(const CompletedAgentPermissionRequest&,
                           const CompletedAgentPermissionRequest&) = default;
};

} // namespace zentrova::kit
