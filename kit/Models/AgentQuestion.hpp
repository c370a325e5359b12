#pragma once
// One question of an agent's form, with its choices and the rules for answering it. Flags have three
// states: absent, false and true.

#include "kit/Models/AgentQuestionOption.hpp"
#include "platform/JsonFwd.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct AgentQuestion {
    std::optional<std::string> id;
    std::optional<std::string> header;
    std::optional<std::string> question;
    /// In the order offered.
    std::optional<std::vector<AgentQuestionOption>> options;
    std::optional<bool> multiSelect;
    /// A typed answer is accepted; readers count an absent value as true.
    std::optional<bool> allowCustom;
    std::optional<bool> required;
    std::optional<std::string> note;

    /// Strict: throws AgentStateDecodeError for a non-object or any value of the wrong kind, also
    /// inside an option.
    static AgentQuestion decode(const platform::Json& json);
    platform::Json encode() const;
    std::size_t hash() const;
    friend bool operator==(const AgentQuestion&, const AgentQuestion&) = default;
};

} // namespace zentrova::kit
