#pragma once
// A communication that an agent has opened with the user and that is still open, for example a form of
// questions that the user answers from the phone.

#include "kit/Models/AgentForm.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct AgentCommunication {
    /// Free text; "form" is the value readers distinguish.
    std::optional<std::string> kind;
    /// Milliseconds since 1970.
    std::optional<std::int64_t> createdAt;
    std::optional<std::string> toolUseId;
    std::optional<std::string> title;
    std::optional<AgentForm> form;

    /// Strict: throws AgentStateDecodeError for a non-object or any value of the wrong kind.
    static AgentCommunication decode(const platform::Json& json);
    platform::Json encode() const;
    friend bool operator==(const AgentCommunication&, const AgentCommunication&) = default;
};

} // namespace zentrova::kit
