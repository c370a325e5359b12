#pragma once
// The questions of a form that an agent opens for the user, in order.

#include "kit/Models/AgentQuestion.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <vector>

namespace zentrova::kit {

struct AgentForm {
    std::optional<std::vector<AgentQuestion>> questions;

    /// Strict: a failing question fails the form (AgentStateDecodeError).
    static AgentForm decode(const platform::Json& json);
    platform::Json encode() const;
    friend bool operator==(const AgentForm&, const AgentForm&) = default;
};

} // namespace zentrova::kit
