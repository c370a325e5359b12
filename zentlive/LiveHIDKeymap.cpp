/*
 * Maps a hardware key's usage number to the X keysym of the unshifted character or key on a US
 * layout. Runs that ascend together in both numberings use a fixed offset, and the rest go through
 * a switch. There is no state, and a usage outside the table gives nullopt.
 */
#include "zentlive/LiveHIDKeymap.hpp"

#include "zentlive/LiveKeysym.hpp"

namespace zentrova::zentlive::LiveHIDKeymap {

std::optional<std::uint32_t> keysym(std::uint32_t usage) {
    // Both numberings are alphabetical here: 4 + 93 = 97 ('a') and 29 + 93 = 122 ('z').
    if (usage >= 4 && usage <= 29)
        return usage + 93; // a to z
    if (usage >= 30 && usage <= 38)
        return usage + 19; // 1 to 9
    // 58 + 0xFF84 = 0xFFBE, the value LiveKeysym::function gives for 1; 69 ends the run at 0xFFC9.
    if (usage >= 58 && usage <= 69)
        return usage + 0xFF84; // F1 to F12
    switch (usage) {
    // Zero needs its own case: its usage follows that of 9, so the digit offset would give 0x3A, a
    // colon.
    case 39:
        return 0x30;
    case 40:
        return LiveKeysym::returnKey;
    case 41:
        return LiveKeysym::escape;
    case 42:
        return LiveKeysym::backSpace;
    case 43:
        return LiveKeysym::tab;
    case 44:
        return 0x20;
    case 45:
        return 0x2D;
    case 46:
        return 0x3D;
    case 47:
        return 0x5B;
    case 48:
        return 0x5D;
    case 49:
        return 0x5C;
    case 51:
        return 0x3B;
    case 52:
        return 0x27;
    case 53:
        return 0x60;
    case 54:
        return 0x2C;
    case 55:
        return 0x2E;
    case 56:
        return 0x2F;
    case 73:
        return LiveKeysym::insert;
    case 74:
        return LiveKeysym::home;
    case 75:
        return LiveKeysym::pageUp;
    case 76:
        return LiveKeysym::deleteKey;
    case 77:
        return LiveKeysym::end;
    case 78:
        return LiveKeysym::pageDown;
    case 79:
        return LiveKeysym::right;
    case 80:
        return LiveKeysym::left;
    case 81:
        return LiveKeysym::down;
    case 82:
        return LiveKeysym::up;
    // Left control, shift, alt and super, then the same four on the right in 228 to 231.
    case 224:
        return 0xFFE3;
    case 225:
        return 0xFFE1;
    case 226:
        return 0xFFE9;
    case 227:
        return 0xFFEB;
    case 228:
        return 0xFFE4;
    case 229:
        return 0xFFE2;
    case 230:
        return 0xFFEA;
    case 231:
        return 0xFFEC;
    default:
        return std::nullopt;
    }
}

} // namespace zentrova::zentlive::LiveHIDKeymap
