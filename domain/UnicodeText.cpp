/*
 * Trims, lower-cases and splits UTF-8 text by converting it to an ICU string, working there and
 * converting the result back. Positions inside are UTF-16 units, so the loops move with
 * `moveIndex32`, which steps over a surrogate pair as one character.
 */
#include "domain/UnicodeText.hpp"

#include "domain/IcuStrings.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace zentrova::domain {

namespace {

using icu_strings::fromUTF8;
using icu_strings::toUTF8;

bool isSpaceOrTab(UChar32 c) {
    return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR;
}

} // namespace

std::string UnicodeText::trimmingSpaces(std::string_view text) {
    icu::UnicodeString u = fromUTF8(text);
    std::int32_t start = 0;
    std::int32_t end = u.length();
    while (start < end && isSpaceOrTab(u.char32At(start)))
        start = u.moveIndex32(start, 1);
    // `end` is exclusive, so the last character is found by stepping back first. For " a " the
    // first loop leaves start 1, this one end 2, and "a" remains; for all blanks the two meet and
    // the result is empty.
    while (end > start) {
        std::int32_t before = u.moveIndex32(end, -1);
        if (!isSpaceOrTab(u.char32At(before)))
            break;
        end = before;
    }
    return toUTF8(icu::UnicodeString(u, start, end - start));
}

std::string UnicodeText::lowercased(std::string_view text) {
    icu::UnicodeString u = fromUTF8(text);
    // The root locale keeps "I" lower-casing to "i" even under a Turkish system locale.
    u.toLower(icu::Locale::getRoot());
    return toUTF8(u);
}

std::vector<std::string> UnicodeText::splitAtWhiteSpace(std::string_view text) {
    icu::UnicodeString u = fromUTF8(text);
    std::vector<std::string> pieces;
    std::int32_t i = 0;
    // -1 means no piece is open, so leading or repeated white space adds nothing.
    std::int32_t pieceStart = -1;
    while (i < u.length()) {
        UChar32 c = u.char32At(i);
        std::int32_t next = u.moveIndex32(i, 1);
        if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            if (pieceStart >= 0)
                pieces.push_back(toUTF8(icu::UnicodeString(u, pieceStart, i - pieceStart)));
            pieceStart = -1;
        } else if (pieceStart < 0) {
            pieceStart = i;
        }
        i = next;
    }
    // Text that does not end in white space still has its last piece open here.
    if (pieceStart >= 0)
        pieces.push_back(toUTF8(icu::UnicodeString(u, pieceStart, u.length() - pieceStart)));
    return pieces;
}

} // namespace zentrova::domain
