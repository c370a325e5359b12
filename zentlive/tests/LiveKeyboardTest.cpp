/*
 * Checks the keysyms found for characters, function keys and USB HID usages, then the modifier
 * state that wraps them. type and press return complete down and up sequences, and they use up
 * sticky modifiers but leave locked ones in place. The second test keeps one keyboard throughout,
 * so each step starts from the state the last one left.
 */
#include "zentlive/LiveKeyboard.hpp"

#include "zentlive/LiveHIDKeymap.hpp"

#include <gtest/gtest.h>

using namespace zentrova::zentlive;

namespace {

LiveInputEvent keyboardTestDown(std::uint32_t k) {
    return LiveInputEvent::key(k, true);
}

LiveInputEvent keyboardTestUp(std::uint32_t k) {
    return LiveInputEvent::key(k, false);
}

} // namespace

TEST(LiveKeyboardTest, KeysymsOfScalarsFunctionKeysAndHidUsages) {
    // Printable Latin-1 characters keep their code and those beyond add 0x01000000. Line feed and
    // carriage return both give Return, 8 and 127 both give BackSpace, and other control
    // characters such as 7 and U+0085 give nothing.
    const std::pair<char32_t, std::optional<std::uint32_t>> scalars[] = {
        {U'a', 0x61},
        {U'\u00E9', 0xE9},
        {U'\u4E2D', 0x01004E2D},
        {U'\t', 0xFF09},
        {U'\n', 0xFF0D},
        {U'\r', 0xFF0D},
        {8, 0xFF08},
        {127, 0xFF08},
        {27, 0xFF1B},
        {U'\u0085', {}},
        {7, {}},
        {U' ', 0x20},
        {U'\u00A0', 0xA0},
        {U'\U0001F600', 0x0101F600},
    };
    for (const auto& [c, k] : scalars)
        EXPECT_EQ(LiveKeysym::forScalar(c), k) << static_cast<std::uint32_t>(c);

    // Numbers are held to 1 to 12, so 0 gives F1 and 13 gives F12.
    EXPECT_EQ(LiveKeysym::function(0), 0xFFBEu);
    EXPECT_EQ(LiveKeysym::function(1), 0xFFBEu);
    EXPECT_EQ(LiveKeysym::function(12), 0xFFC9u);
    EXPECT_EQ(LiveKeysym::function(13), 0xFFC9u);
    EXPECT_EQ(LiveSpecialKey::functionKey(5).keysym(), 0xFFC2u);
    EXPECT_EQ(LiveSpecialKey{LiveSpecialKey::Kind::pageDown}.keysym(), 0xFF56u);

    // Tries the edges of each run: letters 4 to 29, digits 30 to 39 with zero last, function keys
    // 58 to 69 and modifiers up to 231. The usages just outside, 3, 57, 70 and 232, give nothing.
    const std::pair<std::uint32_t, std::optional<std::uint32_t>> usages[] = {
        {4, 0x61},    {29, 0x7A},   {30, 0x31},    {38, 0x39},    {39, 0x30},    {40, 0xFF0D}, {44, 0x20},
        {49, 0x5C},   {50, {}},     {56, 0x2F},    {57, {}},      {58, 0xFFBE},  {69, 0xFFC9}, {70, {}},
        {76, 0xFFFF}, {82, 0xFF52}, {224, 0xFFE3}, {229, 0xFFE2}, {231, 0xFFEC}, {232, {}},    {3, {}},
    };
    for (const auto& [usage, k] : usages)
        EXPECT_EQ(LiveHIDKeymap::keysym(usage), k) << usage;
}

TEST(LiveKeyboardTest, StickyModifiersWrapTheNextKeyAndLockedOnesEveryKey) {
    LiveKeyboard keyboard;
    keyboard.toggleSticky(LiveModifier::shift);
    // Shift surrounds the first character and is then used up, so b goes out bare. The letter's
    // own keysym stays 0x61, not the capital's.
    EXPECT_EQ(
        keyboard.type("ab"),
        (std::vector<LiveInputEvent>{keyboardTestDown(0xFFE1), keyboardTestDown(0x61), keyboardTestUp(0x61),
                                     keyboardTestUp(0xFFE1), keyboardTestDown(0x62), keyboardTestUp(0x62)}));
    EXPECT_TRUE(keyboard.sticky.empty());

    // Held in the order ctrl, alt, shift, super whatever order they were chosen in.
    keyboard.toggleLock(LiveModifier::shift);
    keyboard.toggleLock(LiveModifier::ctrl);
    const std::vector<LiveInputEvent> chord = {keyboardTestDown(0xFFE3), keyboardTestDown(0xFFE1),
                                               keyboardTestDown(0xFF09), keyboardTestUp(0xFF09),
                                               keyboardTestUp(0xFFE1),   keyboardTestUp(0xFFE3)};
    EXPECT_EQ(keyboard.press({LiveSpecialKey::Kind::tab}), chord);
    // The second press must match the first, as a lock is not used up.
    EXPECT_EQ(keyboard.press({LiveSpecialKey::Kind::tab}), chord);
    EXPECT_EQ(keyboard.locked, (std::set<LiveModifier>{LiveModifier::ctrl, LiveModifier::shift}));
    // A locked modifier is in the sticky set as well, and stays there after a press.
    EXPECT_EQ(keyboard.sticky, keyboard.locked);

    keyboard.toggleLock(LiveModifier::alt);
    keyboard.toggleSticky(LiveModifier::alt); // sticky toggle of a locked modifier removes it from both
    EXPECT_EQ(keyboard.locked.count(LiveModifier::alt), 0u);
    EXPECT_EQ(keyboard.sticky.count(LiveModifier::alt), 0u);

    // This drops the locks too: Ctrl and Shift were still locked here.
    keyboard.clearSticky();
    EXPECT_TRUE(keyboard.sticky.empty());
    EXPECT_TRUE(keyboard.locked.empty());
    // Characters without a keysym are skipped; an empty text gives nothing and keeps a sticky modifier.
    keyboard.toggleSticky(LiveModifier::super);
    EXPECT_TRUE(keyboard.type("\x07").empty());
    EXPECT_EQ(keyboard.sticky.count(LiveModifier::super), 1u);
    // The kept Super goes down and up around the one character, two events each.
    EXPECT_EQ(keyboard.type("\xC3\xA9").size(), 4u);
}
