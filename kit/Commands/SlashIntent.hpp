#pragma once
// The one rule that tells a slash command from an ordinary message: a single line whose first
// character is "/" followed by a command token of ASCII letters, digits and "_:.-".

#include "kit/Commands/SlashCommand.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

struct SlashIntent {
    /// Present for a command; absent for a message.
    std::optional<SlashCommand> command;

    bool isCommand() const { return command.has_value(); }
    static SlashIntent message() { return {}; }

    static SlashIntent classify(std::string_view draft);
    friend bool operator==(const SlashIntent&, const SlashIntent&) = default;
};

} // namespace zentrova::kit
