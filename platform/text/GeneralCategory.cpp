/*
 * Tests which major class a code point belongs to by turning its ICU general category into a
 * single bit and checking that bit against the class's mask.
 */
#include "platform/text/GeneralCategory.hpp"

#include <unicode/uchar.h>

#include <cstdint>

namespace zentrova::platform::text {

namespace {

bool inCategory(char32_t c, std::uint32_t mask) {
    return (U_MASK(u_charType(static_cast<UChar32>(c))) & mask) != 0;
}

} // namespace

bool isLetter(char32_t c) {
    return inCategory(c, U_GC_L_MASK);
}

bool isMark(char32_t c) {
    return inCategory(c, U_GC_M_MASK);
}

bool isNumber(char32_t c) {
    return inCategory(c, U_GC_N_MASK);
}

} // namespace zentrova::platform::text
