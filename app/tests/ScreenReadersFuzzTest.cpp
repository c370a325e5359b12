/*
 * Feeds cut and random terminal text to the screen classifiers, the notice detector and the choice
 * and menu parsers. One helper runs them on a text and drops their results; the test calls it
 * first with both halves of each stored screen, cut at many points, then with random strings of
 * pieces. No result is compared, so a failure shows as a crash, an escaped exception or a run that
 * does not end.
 */
#include "ScreenFixtures.hpp"
#include "app/Screen/CodexScreenClassifier.hpp"
#include "app/Screen/DshScreenClassifier.hpp"
#include "app/Screen/OpenCodeScreenClassifier.hpp"
#include "app/Screen/ScreenText.hpp"
#include "app/Screen/TerminalChoiceParser.hpp"
#include "app/Screen/TerminalMenuParser.hpp"
#include "app/Screen/TerminalNotices.hpp"
#include "app/Screen/TerminalScreenClassifier.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace zentrova::app {
namespace {

// The choice and menu parsers take lines and the other readers the whole text, so the text is
// split once here. A new reader is covered once it is called from this function.
void readEverything(std::string_view screen) {
    auto lines = screentext::splitLines(screen);
    (void)TerminalScreenClassifier::classify(screen);
    (void)TerminalScreenClassifier::boxLineCount(screen);
    (void)TerminalScreenClassifier::textRowLeadsBoxWithOnlyTrailingPadding(screen);
    (void)TerminalScreenClassifier::popupOpenOverBox(screen);
    (void)TerminalScreenClassifier::transcript(screen);
    (void)CodexScreenClassifier::classify(screen);
    (void)OpenCodeScreenClassifier::classify(screen);
    (void)DshScreenClassifier::classify(screen);
    (void)TerminalNotices::detect("claude", screen);
    (void)TerminalChoiceParser::parse(lines);
    (void)TerminalMenuParser::parse(lines);
}

// Every reader takes any text, cut anywhere (inside a UTF-8 sequence too) or made of random pieces of
// the screens it knows, without failing.
TEST(ScreenReadersFuzzTest, SurvivesTruncatedAndRandomScreens) {
    // The path is relative, so the test must run from the directory that holds
    // tests/fixtures/screens; if that is missing, the iterator throws.
    std::vector<std::string> screens;
    for (const auto& entry : std::filesystem::directory_iterator("tests/fixtures/screens"))
        screens.push_back(test::screenFixture(entry.path().filename().string()));
    // Without this, an empty directory would skip the cutting half of the test and still pass.
    ASSERT_FALSE(screens.empty());
    // A step of 7 bytes drifts against three-byte characters: in a row of them, cut 7 keeps one
    // byte of the third, cut 14 two bytes of the fifth, and cut 21 falls between two. At cut 0 one
    // half is empty and the other is the whole screen.
    for (const auto& screen : screens)
        for (std::size_t cut = 0; cut <= screen.size(); cut += 7) {
            readEverything(screen.substr(0, cut));
            readEverything(screen.substr(cut));
        }

    // Besides whole symbols and phrases there are broken pieces: a lone escape, the first two
    // bytes of a three-byte sequence and an unclosed "(3".
    const std::vector<std::string> pieces = {"\u276F",
                                             "\u203A",
                                             "\u2500",
                                             "\u254C",
                                             "\u2503",
                                             "\u2579",
                                             "\u2580",
                                             "\u2610",
                                             "\u2612",
                                             "\u2714",
                                             "\u2190",
                                             "\u2192",
                                             "\u2193",
                                             "1.",
                                             "2.",
                                             "10.",
                                             " ",
                                             "  ",
                                             "\n",
                                             "\r",
                                             "\t",
                                             "\x1b",
                                             "\xE2\x94",
                                             "Esc to cancel",
                                             "Enter to select",
                                             "to navigate",
                                             "Yes",
                                             "No",
                                             "Do you want",
                                             "[ ]",
                                             "Submit",
                                             "Chat about this",
                                             "esc to interrupt",
                                             "$",
                                             "\u2026",
                                             "(3"};
    // The fixed seed yields the same 3000 screens on each run, so a failing one can be reproduced.
    std::mt19937 random(20261219);
    for (int round = 0; round < 3000; ++round) {
        std::string screen;
        // Counts pieces, not bytes: 0 to 119 of them, so an empty screen can occur too.
        std::size_t length = random() % 120;
        for (std::size_t i = 0; i < length; ++i)
            screen += pieces[random() % pieces.size()];
        readEverything(screen);
    }
}

} // namespace
} // namespace zentrova::app
