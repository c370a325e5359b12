#pragma once
// Recognises the small tag markup in which a terminal transcript records a slash command the person ran
// (its name, message and arguments), the command's local output and the caveat in front of it, so that
// a transcript shows one command row with bounded output instead of markup.
//
// The markup is read by linear scans, never by backtracking patterns: these texts come from what a
// person typed, and a long run of spaces after an unclosed tag must not stall the caller.

#include "kit/Messages/ParsedSlashCommandText.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace zentrova::kit {

struct SlashCommandTextParser {
    /// Output is cut to this many user-perceived characters.
    static constexpr std::size_t maxOutputCharacters = 8000;

    /// A cheap pre-test: the text holds "<command-" or "<local-command-".
    static bool mayBeLocalCommand(std::string_view text);
    /// The text is one caveat element and nothing else (white space around it aside).
    static bool isCaveat(std::string_view text);
    /// The command of a text made only of the command-name, command-message and command-args elements.
    static std::optional<ParsedSlashCommandText> command(std::string_view text);
    /// The output of a text that is one standard-output or standard-error element.
    static std::optional<ParsedLocalCommandOutput> output(std::string_view text);
    /// Control characters and escape sequences removed, trimmed, cut to the limit.
    static ParsedLocalCommandOutput bound(std::string_view text, bool isError);
    static ParsedLocalCommandOutput boundOutput(std::string_view text) { return bound(text, false); }
};

} // namespace zentrova::kit
