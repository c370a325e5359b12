/*
 * Splits, trims and shortens log text by whole characters instead of bytes. splitLines and both
 * trims walk the text with codePointAt, which relies on valid UTF-8 such as decodeLossy returns;
 * prefixCharacters uses ICU instead, as one visible character can span several code points.
 */
#include "app/Daemon/DaemonLogText.hpp"

#include "platform/process/BoundedCommandProcess.hpp"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>

namespace zentrova::app {

namespace {

/// The code point at `i` and its length in bytes; the text is valid UTF-8.
std::pair<std::uint32_t, std::size_t> codePointAt(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return {c, 1};
    // The lead byte tells the length. E2 80 A8 has length 3 and gives 2, then 0x80, then 0x2028,
    // the line separator.
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    // A sequence cut off by the end counts as one replacement character, so the walk still
    // advances and reads nothing beyond the text.
    if (i + length > s.size())
        return {0xFFFD, 1};
    std::uint32_t cp = length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < length; ++k)
        cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return {cp, length};
}

bool isLineBreak(std::uint32_t cp) {
    return cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

/// Tab and the space separators (general category Zs).
bool isSpace(std::uint32_t cp) {
    return cp == 0x09 || cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

template <typename Predicate>
std::string trim(std::string_view text, Predicate strip) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto [cp, length] = codePointAt(text, begin);
        if (!strip(cp))
            break;
        begin += length;
    }
    // `end` moves only past characters that stay, which avoids decoding backwards: " a b " gives
    // begin 1 and end 4. If everything is stripped, both meet at the end and the result is empty.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        auto [cp, length] = codePointAt(text, i);
        i += length;
        if (!strip(cp))
            end = i;
    }
    return std::string(text.substr(begin, end - begin));
}

} // namespace

std::string DaemonLogText::decodeLossy(std::string_view bytes) {
    return platform::BoundedCommandProcess::decodeUTF8Lossy(std::string(bytes));
}

std::vector<std::string> DaemonLogText::splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto [cp, length] = codePointAt(text, i);
        if (isLineBreak(cp)) {
            // CR LF needs no special case: it counts as two breaks, and the empty piece between
            // them is dropped.
            if (i > start)
                lines.emplace_back(text.substr(start, i - start));
            i += length;
            start = i;
        } else {
            i += length;
        }
    }
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

std::string DaemonLogText::trimSpaces(std::string_view text) {
    return trim(text, isSpace);
}

std::string DaemonLogText::trimWhiteSpaceAndNewlines(std::string_view text) {
    return trim(text, [](std::uint32_t cp) { return isSpace(cp) || isLineBreak(cp) || cp == 0x1C || cp == 0x1D ||
                                                     cp == 0x1E || cp == 0x1F; });
}

std::string DaemonLogText::prefixCharacters(std::string_view text, std::size_t count) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> graphemes(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the text is returned uncut rather than lost.
    if (U_FAILURE(status) || !graphemes)
        return std::string(text);
    graphemes->setText(unicode);
    std::int32_t end = graphemes->first();
    // Boundaries are UTF-16 offsets, so the cut is made on the ICU string, not on the bytes. A
    // count of 0 gives an empty string, and a text with fewer characters comes back whole.
    for (std::size_t n = 0; n < count; ++n) {
        std::int32_t next = graphemes->next();
        if (next == icu::BreakIterator::DONE)
            return std::string(text);
        end = next;
    }
    std::string out;
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

} // namespace zentrova::app
