#pragma once
// Unicode general categories of single code points (letters, marks and numbers together are
// SearchFolding's isLetterMarkOrNumber), and the strict decoders that file names and received files
// need beside UTF-8: UTF-16 in a given byte order and percent-encoded UTF-8.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zentrova::platform::text {

/// General category L: letters of any kind.
bool isLetter(char32_t c);
/// General category M: combining and enclosing marks.
bool isMark(char32_t c);
/// General category N: decimal digits, letter numbers and other numbers.
bool isNumber(char32_t c);
/// General categories L and M.
bool isLetterOrMark(char32_t c);
/// General category Nd.
bool isDecimalDigit(char32_t c);
/// General category P: punctuation of any kind.
bool isPunctuation(char32_t c);
/// General category S: math, currency, modifier and other symbols (emoji among them).
bool isSymbol(char32_t c);
/// General categories Cc (controls) and Cf (format characters: zero-width and bidirectional marks).
bool isControlOrFormat(char32_t c);

/// Strict UTF-16 in the given byte order as UTF-8: an odd byte count or an unpaired surrogate gives
/// nothing.
std::optional<std::string> decodeUTF16(std::span<const std::uint8_t> bytes, bool bigEndian);
/// "%XX" escapes undone; nothing for a malformed escape or a result that is not strict UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);

} // namespace zentrova::platform::text
