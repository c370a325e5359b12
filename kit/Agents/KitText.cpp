/*
 * Trims and lower-cases UTF-8 text without relying on the locale. Trimming decodes one code point
 * at a time, because a space such as U+3000 takes three bytes, and then cuts the original bytes at
 * the boundaries found. Lower-casing works on single bytes.
 */
#include "kit/Agents/KitText.hpp"

#include <cstdint>

namespace zentrova::kit {

namespace {

/// Decodes the code point at `i` (advancing `length`); invalid bytes count as themselves.
char32_t decodeAt(std::string_view text, std::size_t i, std::size_t& length) {
    const auto c = static_cast<unsigned char>(text[i]);
    auto cont = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]) & 0x3F; };
    if (c < 0x80) {
        length = 1;
        return c;
    }
    // The top bits of the lead byte give the sequence length, and the size check keeps cont inside
    // the text. E3 80 80 gives 3 << 12 = 0x3000, the ideographic space.
    if ((c >> 5) == 0x6 && i + 1 < text.size()) {
        length = 2;
        return ((c & 0x1F) << 6) | cont(1);
    }
    if ((c >> 4) == 0xE && i + 2 < text.size()) {
        length = 3;
        return ((c & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    }
    if ((c >> 3) == 0x1E && i + 3 < text.size()) {
        length = 4;
        return ((c & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
    }
    // A length of 1 keeps the callers' loops moving, and U+FFFD is not a space, so such a byte is
    // kept.
    length = 1;
    return 0xFFFD;
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isSpace(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trimWith(std::string_view text, bool lineBreaksToo) {
    auto strip = [&](char32_t c) { return isSpace(c) || (lineBreaksToo && isLineBreak(c)); };
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 1;
        if (!strip(decodeAt(text, begin, length)))
            break;
        begin += length;
    }
    // The scan runs forward, since decoding needs the lead byte, and end moves only past a kept
    // character. For " a b " begin is 1 and end goes from 2 to 4, which leaves "a b". Blank text
    // leaves end equal to begin and gives an empty string.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        std::size_t length = 1;
        const char32_t c = decodeAt(text, i, length);
        i += length;
        if (!strip(c))
            end = i;
    }
    return std::string(text.substr(begin, end - begin));
}

} // namespace

std::string KitText::trimmed(std::string_view text) {
    return trimWith(text, true);
}

std::string KitText::trimmedSpaces(std::string_view text) {
    return trimWith(text, false);
}

std::string KitText::lowercasedASCII(std::string_view text) {
    std::string out(text);
    // Bytes of multi-byte characters lie outside A-Z, so they pass through unchanged.
    for (auto& ch : out)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch + 32);
    return out;
}

} // namespace zentrova::kit
