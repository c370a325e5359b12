#pragma once
// A slash command or local command that the person ran in the terminal, as its transcript text names
// it, and the local output that the command printed.

#include <optional>
#include <string>

namespace zentrova::kit {

struct ParsedSlashCommandText {
    /// Always begins with "/".
    std::string command;
    std::optional<std::string> args;
    friend bool operator==(const ParsedSlashCommandText&, const ParsedSlashCommandText&) = default;
};

struct ParsedLocalCommandOutput {
    std::string text;
    /// The output came from standard error.
    bool isError = false;
    /// The text was cut to the output limit.
    bool truncated = false;
    friend bool operator==(const ParsedLocalCommandOutput&, const ParsedLocalCommandOutput&) = default;
};

} // namespace zentrova::kit
