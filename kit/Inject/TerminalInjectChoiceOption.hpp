#pragma once
// One option of a multiple-choice prompt on a terminal screen. A flag counts as set only when it is
// present and true; absent flags are left out of the JSON.

#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct TerminalInjectChoiceOption {
    /// The key that picks the option.
    std::string digit;
    std::string label;
    std::optional<std::string> detail;
    /// The option that lets the user type an own answer.
    std::optional<bool> isCustom;
    /// The option the on-screen cursor is on.
    std::optional<bool> isCursor;
    /// The option that leaves the prompt to chat with the agent instead.
    std::optional<bool> isChat;

    bool custom() const { return isCustom == true; }
    bool chat() const { return isChat == true; }

    friend bool operator==(const TerminalInjectChoiceOption&, const TerminalInjectChoiceOption&) = default;
};

void to_json(platform::Json& j, const TerminalInjectChoiceOption& v);
/// Strict: "digit" and "label" are required.
void from_json(const platform::Json& j, TerminalInjectChoiceOption& v);

} // namespace zentrova::kit
