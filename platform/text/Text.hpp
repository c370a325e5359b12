#pragma once
// The one place the tree handles Unicode text: code-point classes, UTF-8 checks and repair, trimming
// and splitting by a class, user-perceived characters (extended grapheme clusters), root-locale case
// mapping and NFC. Texts are UTF-8 std::string/std::string_view; no ICU type crosses this interface.
//
// Invalid UTF-8: every rule decodes an invalid sequence (its maximal invalid part) as one U+FFFD.
// Trimming, splitting and `prefixCharacters` return the caller's own bytes; `characters`, a cut with
// an ellipsis, the case mappings and `lossyUTF8` write U+FFFD in place of an invalid sequence. All
// functions are thread-safe.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::platform::text {

/// A class of code points, for trimming and splitting.
using CodePointClass = bool (*)(char32_t);

// ---- Code-point classes ----------------------------------------------------------------------------

/// General category Zs.
bool isSpaceSeparator(char32_t c);
/// General categories Zs, Zl and Zp.
bool isSeparator(char32_t c);
/// The White_Space property: U+0009 to U+000D, U+0085 and the Z categories.
bool isWhiteSpace(char32_t c);
/// The Alphabetic property.
bool isAlphabetic(char32_t c);
/// Any Unicode numeric type.
bool isNumeric(char32_t c);
/// The Emoji_Presentation property.
bool isEmojiPresentation(char32_t c);
/// U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isLineBreak(char32_t c);
/// Zs plus U+0009 ("spaces"; line breaks are not spaces).
bool isSpaceOrTab(char32_t c);
/// Z plus U+0009 to U+000D and U+0085 ("white space and line breaks"); the same set as White_Space.
bool isSpaceOrNewline(char32_t c);
/// Zs, U+200B, U+2028, U+2029, U+0009 to U+000D and U+0085: the white space the daemon's short labels
/// and names are split at.
bool isLabelSpace(char32_t c);

// ---- UTF-8 ------------------------------------------------------------------------------------------

/// Strict UTF-8: overlong forms, surrogates, code points past U+10FFFF and cut sequences are invalid.
bool isValidUTF8(std::string_view bytes);
/// `bytes` with each maximal invalid sequence replaced by one U+FFFD; valid text is returned as it is.
std::string lossyUTF8(std::string_view bytes);
std::u32string codePoints(std::string_view text);
/// The UTF-8 form of `c`; U+FFFD for a surrogate or a value past U+10FFFF.
std::string utf8(char32_t c);
std::string utf8(std::u32string_view codePoints);
/// The first code point, or U+FFFF for the empty text.
char32_t firstCodePoint(std::string_view text);

// ---- Trimming and splitting by a class ---------------------------------------------------------------

/// The pieces between code points of the class, empty pieces dropped.
std::vector<std::string> split(std::string_view text, CodePointClass separator);
/// The pieces joined with one space: runs of the class collapse, both ends disappear.
std::string collapse(std::string_view text, CodePointClass separator);
std::string trim(std::string_view text, CodePointClass strip);
std::string trimStart(std::string_view text, CodePointClass strip);
std::string trimEnd(std::string_view text, CodePointClass strip);
bool containsAny(std::string_view text, CodePointClass member);
/// True when the text holds nothing but white space and line breaks (or nothing at all).
bool isBlank(std::string_view text);

/// Byte-wise prefix and suffix tests (no normalisation).
inline bool startsWith(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix);
}
inline bool endsWith(std::string_view text, std::string_view suffix) {
    return text.ends_with(suffix);
}

// ---- User-perceived characters ------------------------------------------------------------------------

/// The extended grapheme clusters of `text`, in order; an invalid sequence is a character "\uFFFD".
std::vector<std::string> characters(std::string_view text);
std::size_t characterCount(std::string_view text);
/// The first `count` characters, the text's bytes unchanged; the whole text when it is no longer.
std::string prefixCharacters(std::string_view text, std::size_t count);
/// The ellipsis that marks a cut.
inline constexpr std::string_view ellipsis = "\u2026";
/// The text cut to `limit` characters: whole (bytes unchanged) when it fits, else the first `limit` - 1
/// characters and "…".
std::string cutWithEllipsis(std::string_view text, std::size_t limit);

// ---- Case and normal form -----------------------------------------------------------------------------

/// The full Unicode lower-case mapping, independent of any locale ("İ" becomes "i̇", "ẞ" "ß").
std::string lowercased(std::string_view text);
/// The full Unicode upper-case mapping, independent of any locale ("ß" becomes "SS").
std::string uppercased(std::string_view text);
/// Canonical composition (NFC). ASCII is returned as it is.
std::string nfc(std::string_view text);

} // namespace zentrova::platform::text
