#pragma once
// The user's answer to a permission request; its JSON form is the parameter text of the session call
// "permission" that carries the answer to the computer.

#include "kit/Models/AgentStateValue.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct SyncPermissionDecision {
    /// The id of the request answered.
    std::string id{};
    /// Whether the tool may run.
    bool approved = false;
    std::optional<std::string> reason{};
    std::optional<std::string> mode{};
    std::optional<std::vector<std::string>> allowTools{};
    /// Replacement input for the tool.
    std::optional<AgentStateValue> updatedInput{};
    std::string decision{};

    /// "id", "approved" and "decision" always; the optional members only when present.
    platform::Json encode() const;
    /// Throws JsonError when "id", "approved" or "decision" is missing or null, or any value is of
    /// another kind. Other keys are ignored.
    static SyncPermissionDecision decode(const platform::Json& json);

    friend bool operator==(const SyncPermissionDecision&, const SyncPermissionDecision&) = default;
};

} // namespace zentrova::kit
