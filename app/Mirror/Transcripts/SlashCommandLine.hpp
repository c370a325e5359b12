#pragma once
// A slash command that the user typed in a Claude Code session, as one transcript line records it.

#include <optional>
#include <string>

namespace zentrova::app {

struct SlashCommandLine {
    /// Begins with "/".
    std::string command;
    std::optional<std::string> args;
    /// The line's uuid, or a fresh identifier when the line had none.
    std::string id;
    friend bool operator==(const SlashCommandLine&, const SlashCommandLine&) = default;
};

} // namespace zentrova::app
