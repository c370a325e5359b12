/*
 * Covers the parser that reads a numbered choice from the lines of a terminal screen. Most tests
 * build a screen from option rows, parse it and look at the question, the options, the submit row,
 * and the header and step from the tab bar. A screen that breaks one of the rules must give no
 * result at all, not a partial one. The footer and step helpers are also called directly. Marks
 * such as the cursor are written as Unicode escapes, and the indent of a row matters.
 */
#include "app/Screen/TerminalChoiceParser.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using ChoiceLines = std::vector<std::string>;
const std::string choiceFooter = "Enter to select \u00B7 \u2191/\u2193 to navigate \u00B7 Esc to cancel";

// Wraps option rows in a question, blank lines and the footer, which ends the screen. A test that
// needs another question or something below the footer spells out its lines.
ChoiceLines screen(ChoiceLines body) {
    ChoiceLines lines = {"Which one?", ""};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back("");
    lines.push_back(choiceFooter);
    return lines;
}

TEST(TerminalChoiceParserTest, ReadsASingleChoice) {
    auto parsed = TerminalChoiceParser::parse(screen({"\u276F 1. Red", "  2. Green", "  3. Blue"}));
    ASSERT_TRUE(parsed);
    const auto& choice = parsed->choice;
    EXPECT_EQ(choice.question, "Which one?");
    EXPECT_FALSE(choice.multiSelect);
    EXPECT_FALSE(choice.header);
    EXPECT_FALSE(choice.step);
    ASSERT_EQ(choice.options.size(), 3u);
    EXPECT_EQ(choice.options[0].isCursor, true);
    EXPECT_FALSE(choice.options[1].isCursor);
    EXPECT_EQ(choice.options[2].label, "Blue");
    // The id is made from the header, the question and the labels, so the same choice read again
    // keeps its id.
    EXPECT_EQ(choice.id,
              kit::TerminalInjectChoice::makeID(std::nullopt, "Which one?", {"Red", "Green", "Blue"}));
    EXPECT_FALSE(parsed->submit);
    EXPECT_FALSE(parsed->submitDigit);
}

TEST(TerminalChoiceParserTest, RefusesShapesThatAreNoChoice) {
    struct Case {
        const char* name;
        ChoiceLines lines;
    };
    // Each case spoils a readable screen in one way. Row numbers must run on from 1 without a gap,
    // so both 1-2-4 and 1-2-10 fail. A rule below the footer is refused too, as are a single
    // option, a second cursor and a second chat row, numbered or not.
    const Case cases[] = {
        {"no footer", {"Which one?", "\u276F 1. Red", "  2. Green"}},
        {"footer then rule",
         {"Which one?", "\u276F 1. Red", "  2. Green", choiceFooter, std::string(12, '-')}},
        {"1-2-4", screen({"\u276F 1. Red", "  2. Green", "  4. Blue"})},
        {"row numbered 10", screen({"\u276F 1. Red", "  2. Green", "  10. Blue"})},
        {"yes and no", screen({"\u276F 1. Yes", "  2. No, thanks"})},
        {"one row", screen({"\u276F 1. Red"})},
        {"two cursors", screen({"\u276F 1. Red", "\u276F 2. Green"})},
        {"two chat rows", screen({"\u276F 1. Red", "  2. Green", "  Chat about this", "  Chat about this"})},
        {"numbered chat then chat row",
         screen({"\u276F 1. Red", "  2. Chat about this", "  Chat about this"})},
        {"no question", {"\u276F 1. Red", "  2. Green", choiceFooter}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(TerminalChoiceParser::parse(c.lines)) << c.name;
}

TEST(TerminalChoiceParserTest, CheckboxesAndSubmitRows) {
    auto unnumbered =
        TerminalChoiceParser::parse(screen({"\u276F 1. [ ] Alpha", "  2. [\u2714] Beta", "  Submit"}));
    ASSERT_TRUE(unnumbered);
    EXPECT_TRUE(unnumbered->choice.multiSelect);
    ASSERT_EQ(unnumbered->choice.options.size(), 2u);
    EXPECT_EQ(unnumbered->choice.options[0].label, "Alpha");
    EXPECT_EQ(unnumbered->choice.options[1].label, "Beta");
    // The three values are the digit, absent for a row without a number, the position counted from
    // 0, and whether the cursor is on it. Submit follows two options, so its position is 2, and it
    // is not listed as an option itself.
    EXPECT_EQ(unnumbered->submit, (ChoiceSubmit{std::nullopt, 2, false}));
    EXPECT_FALSE(unnumbered->submitDigit);

    auto numbered =
        TerminalChoiceParser::parse(screen({"\u276F 1. [ ] Alpha", "  2. [x] Beta", "  3. Submit"}));
    ASSERT_TRUE(numbered);
    // With a number, Submit can also be chosen by its digit.
    EXPECT_EQ(numbered->submit, (ChoiceSubmit{"3", 2, false}));
    EXPECT_EQ(numbered->submitDigit, "3");
    EXPECT_EQ(numbered->choice.options.size(), 2u);

    // Without check boxes a row called Submit is an ordinary third option.
    auto plain = TerminalChoiceParser::parse(screen({"\u276F 1. Alpha", "  2. Beta", "  3. Submit"}));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->submit);
    EXPECT_EQ(plain->choice.options.size(), 3u);

    // Here the cursor is on Submit, which sets the last value to true.
    auto focused = TerminalChoiceParser::parse(screen({"  1. [ ] Alpha", "  2. [ ] Beta", "\u276F Submit"}));
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->submit, (ChoiceSubmit{std::nullopt, 2, true}));
}

TEST(TerminalChoiceParserTest, ChatRowsDetailsAndCustomAnswers) {
    // The two lines below Green are indented past the number column, so they become its detail,
    // joined by one blank. The chat row carries no number; it is still listed, as the last option,
    // with an empty digit.
    auto parsed =
        TerminalChoiceParser::parse(screen({"\u276F 1. Red", "  2. Green", "     the calm one",
                                            "     and bright", "  3. Type something.", "  Chat about this"}));
    ASSERT_TRUE(parsed);
    const auto& options = parsed->choice.options;
    ASSERT_EQ(options.size(), 4u);
    EXPECT_EQ(options[1].detail, "the calm one and bright");
    EXPECT_EQ(options[2].isCustom, true);
    EXPECT_EQ(options[3].label, "Chat about this");
    EXPECT_EQ(options[3].digit, "");
    EXPECT_EQ(options[3].isChat, true);

    // A line no deeper than the number column ends the list: it is not a detail.
    auto shallow = TerminalChoiceParser::parse(screen({"\u276F 1. Red", "  2. Green", "  note"}));
    ASSERT_TRUE(shallow);
    EXPECT_FALSE(shallow->choice.options[1].detail);
}

TEST(TerminalChoiceParserTest, TabBarsGiveTheHeaderAndTheStep) {
    // In the bar an X in the box marks an answered tab and an empty box an open one. The header is
    // the first open tab, Library. One of two is answered, so the step is 2/2, and Submit is not
    // counted.
    ChoiceLines withBar = {"\u2190  \u2612 Auth  \u2610 Library  \u2714 Submit  \u2192",
                           "",
                           "Which library?",
                           "",
                           "\u276F 1. Alpha",
                           "  2. Beta",
                           "",
                           choiceFooter};
    auto parsed = TerminalChoiceParser::parse(withBar);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->choice.header, "Library");
    EXPECT_EQ(parsed->choice.step, "2/2");

    // With a single question the header remains, but there is no step to show.
    ChoiceLines oneChip = withBar;
    oneChip[0] = "\u2190  \u2610 Library  \u2714 Submit  \u2192";
    parsed = TerminalChoiceParser::parse(oneChip);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->choice.header, "Library");
    EXPECT_FALSE(parsed->choice.step);

    // A rule between the bar and the question cuts them apart, so the bar gives neither header nor
    // step.
    ChoiceLines ruled = withBar;
    ruled[1] = std::string(20, '-');
    parsed = TerminalChoiceParser::parse(ruled);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->choice.header);
    EXPECT_FALSE(parsed->choice.step);

    // Two answered tabs and an open one put the user on the third of 3. With none open the step
    // stays at the last one, so two answered tabs give 2/2 and not 3/2.
    EXPECT_EQ(TerminalChoiceParser::step("\u2611 A \u2611 B \u2610 C"), "3/3");
    EXPECT_EQ(TerminalChoiceParser::step("\u2611 A \u2611 B"), "2/2");
}

TEST(TerminalChoiceParserTest, FooterTest) {
    // A footer needs "Esc to cancel" together with either "Enter to select" or "to navigate", in
    // any order. Letter case counts, so "esc" is refused.
    EXPECT_TRUE(TerminalChoiceParser::isChoiceFooter("Esc to cancel \u00B7 Enter to select"));
    EXPECT_TRUE(TerminalChoiceParser::isChoiceFooter("\u2191\u2193 to navigate \u00B7 Esc to cancel"));
    EXPECT_FALSE(TerminalChoiceParser::isChoiceFooter("Enter to select"));
    EXPECT_FALSE(TerminalChoiceParser::isChoiceFooter("esc to cancel \u00B7 Enter to select"));
}

} // namespace
} // namespace zentrova::app
