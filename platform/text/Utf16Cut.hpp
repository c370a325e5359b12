#pragma once
// Excerpts cut out of a text at UTF-16 positions, the unit in which the phone's search measures
// snippet windows. A position that falls between the two halves of a surrogate pair (an emoji, a
// character of a CJK extension) is moved outward to the pair's edge, so a cut never leaves half a
// character behind. Thread-safe.

#include <cstddef>
#include <string>
#include <string_view>

namespace zentrova::platform::text {

/// The length of `text` in UTF-16 units; an invalid UTF-8 sequence counts as one unit (U+FFFD).
std::size_t utf16Length(std::string_view text);

/// One cut: its UTF-8 text and the UTF-16 range it actually covers.
struct Utf16Cut {
    std::string text;
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const Utf16Cut&, const Utf16Cut&) = default;
};

/// The part of `text` from UTF-16 position `start` up to, not including, `end`. Positions past the end
/// of the text are taken as its end, and `end` below `start` as `start`. A `start` inside a surrogate
/// pair moves back to the pair's first unit, an `end` inside one forward past its second. Invalid
/// UTF-8 is read as U+FFFD and written as such.
Utf16Cut cutUtf16(std::string_view text, std::size_t start, std::size_t end);

} // namespace zentrova::platform::text
