#pragma once
// The answer given to one question of an agent's form: the choices picked and a typed answer.

#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct AgentQuestionAnswer {
    /// The choices picked, as text, in order, repeats kept.
    std::optional<std::vector<std::string>> options;
    std::optional<std::string> custom;

    /// Strict: throws AgentStateDecodeError for a non-object or a value of the wrong kind.
    static AgentQuestionAnswer decode(const platform::Json& json);
    platform::Json encode() const;
    friend bool operator==(const AgentQuestionAnswer&, const AgentQuestionAnswer&) = default;
};

} // namespace zentrova::kit
