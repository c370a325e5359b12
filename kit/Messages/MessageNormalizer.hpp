#pragma once
// Turns what agents write (tool results, harness texts, terminal output) into the text that transcripts
// show. Every function is pure and never fails on input from an agent or a peer.

#include <string>
#include <string_view>

namespace zentrova::kit {

class MessageNormalizer {
public:
    /// `text` without control characters and terminal escape sequences. Tab and line feed stay; carriage
    /// return, the other C0 controls and DEL go; a CSI sequence (ESC "[") goes up to and including its
    /// final byte, an OSC sequence (ESC "]") up to and including its BEL or ESC "\" terminator, and ESC
    /// with any other character goes with that character. A sequence the text ends inside takes the rest
    /// of the text with it. Everything from U+0080 up stays, invalid UTF-8 bytes included.
    static std::string stripControlCharacters(std::string_view text);
};

} // namespace zentrova::kit
