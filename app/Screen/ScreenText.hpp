#pragma once
// Small text steps shared by the screen readers: lines of a captured screen, trimming by exact
// character sets, and UTF-8 scalar access that never reads past a damaged sequence.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app::screentext {

/// The text cut at every line feed, empty pieces kept.
std::vector<std::string> splitLines(std::string_view text);
/// `text` with every carriage return removed.
std::string withoutCR(std::string_view text);
/// `text` with every `from` replaced by `to`.
std::string replaced(std::string_view text, std::string_view from, std::string_view to);

/// Trimmed of the Unicode space separators and tab.
std::string trimSpaces(std::string_view text);
/// Trimmed of white space and line breaks.
std::string trimWhite(std::string_view text);
/// Trimmed of exactly U+0020 and U+0009.
std::string trimAsciiBlanks(std::string_view text);
std::string trimTrailingAsciiBlanks(std::string_view text);
/// `text` without its leading U+0020 characters.
std::string_view dropLeadingSpaces(std::string_view text);
/// Both ends trimmed of the given scalars.
std::string trimScalars(std::string_view text, std::u32string_view scalars);
/// Empty once trimmed of spaces and tab.
bool isBlankLine(std::string_view line);

struct Scalar {
    char32_t value = 0;
    std::size_t length = 0;
};
/// The first scalar; a damaged sequence reads as one U+FFFD byte. Length 0 for the empty text.
Scalar firstScalar(std::string_view text);
/// The last scalar, read the same way.
Scalar lastScalar(std::string_view text);

inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}
std::string lower(std::string_view text);
std::size_t characterCount(std::string_view text);
std::string join(const std::vector<std::string>& pieces, std::string_view separator);
/// The number of leading U+0020 characters.
std::size_t leadingSpaces(std::string_view text);

/// A dialog rule: at least ten characters, every one of them "─", "╌", "▔" or "-".
bool isDialogRule(std::string_view text);

} // namespace zentrova::app::screentext
