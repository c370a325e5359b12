#pragma once
// Text rules shared by the readers of the daemon's log, lock file and process listing: splitting at
// every kind of line break, trimming blanks, and cutting a line to a number of user-perceived
// characters.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

struct DaemonLogText {
    /// `bytes` as UTF-8, each invalid sequence replaced by U+FFFD.
    static std::string decodeLossy(std::string_view bytes);
    /// The pieces between line breaks (LF, CR, CR LF, VT, FF, U+0085, U+2028, U+2029), empty pieces
    /// dropped. The text must be valid UTF-8.
    static std::vector<std::string> splitLines(std::string_view text);
    /// `text` without tabs and Unicode space separators at both ends; line breaks are kept.
    static std::string trimSpaces(std::string_view text);
    /// `text` without white space of any kind, line breaks included, at both ends.
    static std::string trimWhiteSpaceAndNewlines(std::string_view text);
    /// The first `count` grapheme clusters of `text`.
    static std::string prefixCharacters(std::string_view text, std::size_t count);
};

} // namespace zentrova::app
