/*
 * Turns text and special keys into key-down and key-up events, wrapped in the modifiers currently
 * switched on. Both type and press go through wrap, which also uses up the one-shot modifiers. The
 * toggles keep locked a subset of sticky, so wrap only has to look at sticky. UTF-8 decoding lives
 * here as well.
 */
#include "zentlive/LiveKeyboard.hpp"

namespace zentrova::zentlive {

void LiveKeyboard::toggleSticky(LiveModifier m) {
    // Tapping a locked modifier switches it off entirely, because the lock must not outlive its
    // sticky entry.
    if (sticky.erase(m) != 0)
        locked.erase(m);
    else
        sticky.insert(m);
}

void LiveKeyboard::toggleLock(LiveModifier m) {
    if (locked.erase(m) != 0) {
        sticky.erase(m);
    } else {
        locked.insert(m);
        sticky.insert(m);
    }
}

void LiveKeyboard::clearSticky() {
    sticky.clear();
    locked.clear();
}

void LiveKeyboard::wrap(std::uint32_t keysym, std::vector<LiveInputEvent>& out) {
    std::vector<std::uint32_t> held;
    for (LiveModifier m : allLiveModifiers)
        if (sticky.count(m) != 0)
            held.push_back(keysymOf(m));
    for (std::uint32_t k : held)
        out.push_back(LiveInputEvent::key(k, true));
    out.push_back(LiveInputEvent::key(keysym, true));
    out.push_back(LiveInputEvent::key(keysym, false));
    // Released in reverse, so the presses nest: control down, shift down, key, shift up, control
    // up.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        out.push_back(LiveInputEvent::key(*it, false));
    // One-shot modifiers end here and locked ones stay. With control sticky, typing "ab" gives
    // Ctrl+A's events and then a bare b.
    sticky = locked;
}

std::vector<LiveInputEvent> LiveKeyboard::type(std::u32string_view scalars) {
    std::vector<LiveInputEvent> out;
    for (char32_t c : scalars)
        if (const auto keysym = LiveKeysym::forScalar(c))
            wrap(*keysym, out);
    return out;
}

std::vector<LiveInputEvent> LiveKeyboard::type(std::string_view text) {
    return type(liveScalarsOfUTF8(text));
}

std::vector<LiveInputEvent> LiveKeyboard::press(LiveSpecialKey key) {
    std::vector<LiveInputEvent> out;
    wrap(key.keysym(), out);
    return out;
}

std::u32string liveScalarsOfUTF8(std::string_view text) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        std::size_t len = b < 0x80             ? 1
                          : (b & 0xE0) == 0xC0 ? 2
                          : (b & 0xF0) == 0xE0 ? 3
                          : (b & 0xF8) == 0xF0 ? 4
                                               : 0;
        if (len == 0 || i + len > text.size()) {
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload, 5, 4 or 3 bits for lengths 2, 3 and 4. C3 A9
        // gives 3, then 3 × 64 + 0x29 = 0xE9.
        char32_t cp = len == 1 ? b : static_cast<char32_t>(b & (0x7F >> len));
        bool ok = true;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<std::uint8_t>(text[i + k]);
            if ((c & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // Smallest value for each length; C0 80 decodes to 0, below 0x80, and is refused as
        // overlong.
        static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // Only the lead byte is skipped, so in C3 41 the letter A survives.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

} // namespace zentrova::zentlive
