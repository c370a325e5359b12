/*
 * Supplies keysyms from three sources: Unicode scalars, key-bar keys and modifiers. Everything is
 * a pure lookup or a small sum, without state. Only forScalar can fail; the other functions always
 * give a value.
 */
#include "zentlive/LiveKeysym.hpp"

#include <algorithm>

namespace zentrova::zentlive {

std::uint32_t LiveKeysym::function(int n) {
    // 0xFFBD is one below F1, so 1 gives 0xFFBE and 12 gives 0xFFC9; 0 is treated as 1 and 20 as
    // 12.
    return 0xFFBD + static_cast<std::uint32_t>(std::clamp(n, 1, 12));
}

std::optional<std::uint32_t> LiveKeysym::forScalar(char32_t scalar) {
    const std::uint32_t c = scalar;
    // These must be picked out first: the range test below would reject all but 127, which would
    // pass through as a Latin-1 value. Line feed and carriage return both become Return, so CR LF
    // types it twice.
    switch (c) {
    case 8:
    case 127:
        return backSpace;
    case 9:
        return tab;
    case 10:
    case 13:
        return returnKey;
    case 27:
        return escape;
    default:
        break;
    }
    if (c < 32 || (c >= 128 && c <= 159))
        return std::nullopt;
    if (c <= 255)
        return c; // Latin-1 keysyms are the code points
    // X gives other Unicode characters their code point plus 0x01000000: the euro sign, 0x20AC,
    // becomes 0x010020AC.
    return c + 0x01000000;
}

std::uint32_t LiveSpecialKey::keysym() const {
    switch (kind) {
    case Kind::function:
        return LiveKeysym::function(functionNumber);
    case Kind::escape:
        return LiveKeysym::escape;
    case Kind::tab:
        return LiveKeysym::tab;
    case Kind::backSpace:
        return LiveKeysym::backSpace;
    case Kind::returnKey:
        return LiveKeysym::returnKey;
    case Kind::deleteKey:
        return LiveKeysym::deleteKey;
    case Kind::home:
        return LiveKeysym::home;
    case Kind::end:
        return LiveKeysym::end;
    case Kind::pageUp:
        return LiveKeysym::pageUp;
    case Kind::pageDown:
        return LiveKeysym::pageDown;
    case Kind::left:
        return LiveKeysym::left;
    case Kind::right:
        return LiveKeysym::right;
    case Kind::up:
        return LiveKeysym::up;
    case Kind::down:
        return LiveKeysym::down;
    case Kind::insert:
        return LiveKeysym::insert;
    }
    // Reached only if kind holds a value outside the enumeration.
    return LiveKeysym::escape;
}

// Gives the left-hand key of each modifier, which LiveKeyboard presses and releases around a key.
std::uint32_t keysymOf(LiveModifier modifier) {
    switch (modifier) {
    case LiveModifier::ctrl:
        return LiveKeysym::controlL;
    case LiveModifier::alt:
        return LiveKeysym::altL;
    case LiveModifier::shift:
        return LiveKeysym::shiftL;
    case LiveModifier::super:
        return LiveKeysym::superL;
    }
    return LiveKeysym::controlL;
}

} // namespace zentrova::zentlive
