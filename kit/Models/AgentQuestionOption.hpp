#pragma once
// One choice offered by a question of an agent's form.

#include "platform/JsonFwd.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace zentrova::kit {

struct AgentQuestionOption {
    std::optional<std::string> label;
    std::optional<std::string> description;

    /// Strict: throws AgentStateDecodeError for a non-object or a field of the wrong kind.
    static AgentQuestionOption decode(const platform::Json& json);
    platform::Json encode() const;
    std::size_t hash() const;
    friend bool operator==(const AgentQuestionOption&, const AgentQuestionOption&) = default;
};

} // namespace zentrova::kit
