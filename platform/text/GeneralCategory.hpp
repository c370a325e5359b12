#pragma once
// Unicode general categories of a code point, by their major class.

namespace zentrova::platform::text {

/// Category L: letters of any kind.
bool isLetter(char32_t c);
/// Category M: combining and enclosing marks.
bool isMark(char32_t c);
/// Category N: decimal digits, letter numbers and other numbers.
bool isNumber(char32_t c);

} // namespace zentrova::platform::text
