/*
 * Answers questions about a code point's Unicode category and decodes UTF-16 and percent-encoded
 * text strictly. The category functions all pass a bit mask to inCategories, which looks the
 * character up in ICU. The decoders return nothing at the first error, so a caller never receives
 * a partly decoded text.
 */
#include "platform/text/CharacterCategory.hpp"

#include "platform/text/Text.hpp"

#include <unicode/uchar.h>

namespace zentrova::platform::text {

namespace {

constexpr std::uint32_t mask(UCharCategory category) {
    return U_MASK(category);
}

bool inCategories(char32_t c, std::uint32_t categories) {
    // A code point has exactly one category, which becomes a single bit; 'A' is category 1, so bit
    // 2 is tested against the mask.
    return (U_MASK(u_charType(static_cast<UChar32>(c))) & categories) != 0;
}

// Gives 0 to 15, or -1 for any other character.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool isLetter(char32_t c) {
    return inCategories(c, U_GC_L_MASK);
}

bool isPunctuation(char32_t c) {
    return inCategories(c, U_GC_P_MASK);
}

bool isSymbol(char32_t c) {
    return inCategories(c, U_GC_S_MASK);
}

bool isMark(char32_t c) {
    return inCategories(c, U_GC_M_MASK);
}

bool isNumber(char32_t c) {
    return inCategories(c, U_GC_N_MASK);
}

bool isLetterOrMark(char32_t c) {
    return inCategories(c, U_GC_L_MASK | U_GC_M_MASK);
}

bool isDecimalDigit(char32_t c) {
    return inCategories(c, mask(U_DECIMAL_DIGIT_NUMBER));
}

bool isControlOrFormat(char32_t c) {
    return inCategories(c, mask(U_CONTROL_CHAR) | mask(U_FORMAT_CHAR));
}

std::optional<std::string> decodeUTF16(std::span<const std::uint8_t> bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    std::u32string points;
    points.reserve(bytes.size() / 2);
    // Reads two bytes at i, so the caller must make sure that i + 1 is in range. Bytes 4E 2D give
    // 0x4E2D in big-endian order and 0x2D4E otherwise.
    auto unit = [&](std::size_t i) -> char16_t {
        return bigEndian ? static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1])
                         : static_cast<char16_t>((bytes[i + 1] << 8) | bytes[i]);
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            // The low surrogate occupies bytes i + 2 and i + 3, and both must exist before it is
            // read.
            if (i + 3 >= bytes.size())
                return std::nullopt;
            const char16_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            points.push_back(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
            // Skips the low surrogate in addition to the loop's own step; otherwise it would be
            // refused as unpaired.
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            points.push_back(u);
        }
    }
    return utf8(points);
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must follow: "%4" has size 2, so at i = 0 the test 2 >= 2 refuses it.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // Checked only at the end, because one character may be spread over several escapes, as in
    // "%E4%B8%AD".
    if (!isValidUTF8(out))
        return std::nullopt;
    return out;
}

} // namespace zentrova::platform::text
