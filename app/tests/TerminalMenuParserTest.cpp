#include "app/Screen/TerminalMenuParser.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using MenuLines = std::vector<std::string>;
using MenuKind = kit::TerminalSelectionMenu::Kind;
using Role = kit::TerminalMenuOption::Role;
const std::string footer = "Esc to cancel \u00B7 Enter to select";

MenuLines menuScreen(MenuLines body, const std::string& foot = footer) {
    MenuLines lines = {"transcript", "", "Pick a theme"};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back(foot);
    lines.push_back("");
    return lines;
}

TEST(TerminalMenuParserTest, ReadsANumberedMenu) {
    auto menu = TerminalMenuParser::parse(menuScreen({"\u276F 1. Alpha", "  2. Beta", "  3. Gamma"}));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title, "Pick a theme");
    EXPECT_FALSE(menu->titleTruncated);
    EXPECT_EQ(menu->kind, MenuKind::singleSelect);
    ASSERT_EQ(menu->options.size(), 3u);
    EXPECT_EQ(menu->options[0].shortcut, "1");
    EXPECT_EQ(menu->options[2].shortcut, "3");
    EXPECT_TRUE(menu->options[0].isCursor);
    EXPECT_EQ(menu->cursorIndex(), 0);
    EXPECT_FALSE(menu->numbersSelect);
    EXPECT_TRUE(menu->allowsCancel);
    EXPECT_EQ(menu->id, kit::TerminalSelectionMenu::makeID("Pick a theme", MenuKind::singleSelect,
                                                           {"Alpha", "Beta", "Gamma"}));

    auto byNumber = TerminalMenuParser::parse(menuScreen(
        {"\u276F 1. Alpha", "  2. Beta"}, "Esc to cancel \u00B7 Enter to confirm \u00B7 select by number"));
    ASSERT_TRUE(byNumber);
    EXPECT_TRUE(byNumber->numbersSelect);
}

TEST(TerminalMenuParserTest, RefusesShapesThatAreNoMenu) {
    MenuLines many;
    many.push_back("\u276F 1. Option");
    for (int i = 2; i <= 21; ++i)
        many.push_back("  " + std::to_string(i) + ". Option");
    struct Case {
        const char* name;
        MenuLines lines;
    };
    const Case cases[] = {
        {"no footer", menuScreen({"\u276F 1. Alpha", "  2. Beta"}, "Enter to select")},
        {"1-2-4", menuScreen({"\u276F 1. Alpha", "  2. Beta", "  4. Gamma"})},
        {"one option", menuScreen({"\u276F 1. Alpha"})},
        {"21 options", menuScreen(many)},
        {"two cursors", menuScreen({"\u276F 1. Alpha", "\u276F 2. Beta"})},
        {"three rows under the list",
         menuScreen({"\u276F 1. Alpha", "  2. Beta", "", "one", "two", "three"})},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(TerminalMenuParser::parse(c.lines)) << c.name;
    EXPECT_TRUE(TerminalMenuParser::parse(menuScreen({"\u276F 1. Alpha", "  2. Beta", "", "one", "two"})));
}

TEST(TerminalMenuParserTest, DetailsFromTwoSpacesAndContinuationLines) {
    std::string longLine(300, 'd');
    auto menu = TerminalMenuParser::parse(
        menuScreen({"\u276F 1. Fix it  (recommended)", "  2. Leave it", "       because " + longLine}));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->options[0].label, "Fix it");
    EXPECT_EQ(menu->options[0].detail, "(recommended)");
    ASSERT_TRUE(menu->options[1].detail);
    EXPECT_EQ(menu->options[1].detail->size(), 240u);
    EXPECT_TRUE(menu->options[1].detail->starts_with("because ddd"));
}

TEST(TerminalMenuParserTest, ReadsUnnumberedListsWithCheckboxesAndScrollMarkers) {
    auto multi = TerminalMenuParser::parse(menuScreen({"  [ ] Alpha", "\u276F [\u2714] Beta", "  Submit"}));
    ASSERT_TRUE(multi);
    EXPECT_EQ(multi->kind, MenuKind::multiSelect);
    ASSERT_EQ(multi->options.size(), 3u);
    EXPECT_EQ(multi->options[0].role, Role::toggle);
    EXPECT_EQ(multi->options[0].isChecked, false);
    EXPECT_EQ(multi->options[1].isChecked, true);
    EXPECT_EQ(multi->options[2].role, Role::submit);
    EXPECT_FALSE(multi->options[2].shortcut);

    auto aligned = TerminalMenuParser::parse(menuScreen(
        {"    Option Z", "  \u276F Option A", "      more about A", "    Option B", "  \u2193 Option C"}));
    ASSERT_TRUE(aligned);
    ASSERT_EQ(aligned->options.size(), 4u);
    EXPECT_EQ(aligned->options[0].label, "Option Z");
    EXPECT_EQ(aligned->options[1].detail, "more about A");
    EXPECT_EQ(aligned->options[3].label, "Option C");
    EXPECT_FALSE(aligned->options[3].isCursor);

    // A row no deeper than the label column that starts elsewhere ends the list.
    auto ended = TerminalMenuParser::parse(menuScreen({"  \u276F Option A", "    Option B", "  x Option C"}));
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->options.size(), 2u);
}

TEST(TerminalMenuParserTest, TitlesOfManyRows) {
    MenuLines six = {"", "t1", "t2", "t3", "t4", "t5", "t6", "\u276F 1. Alpha", "  2. Beta", footer};
    auto menu = TerminalMenuParser::parse(six);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title, "t3 t4 t5 t6");
    EXPECT_TRUE(menu->titleTruncated);

    MenuLines prefixed = {"",          "Select model", "Switch between models.", "\u276F 1. Alpha",
                          "  2. Beta", footer};
    menu = TerminalMenuParser::parse(prefixed);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title, "Select model");
    EXPECT_TRUE(menu->titleTruncated);

    // Only the last 50 lines are read; a title run that reaches the first of them may be cut.
    MenuLines kept = {"t1", "t2", "t3", "\u276F 1. Alpha", "  2. Beta", footer};
    kept.resize(50);
    menu = TerminalMenuParser::parse(kept);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title, "t1 t2 t3");
    EXPECT_FALSE(menu->titleTruncated);
    MenuLines longer = {"dropped", "dropped"};
    longer.insert(longer.end(), kept.begin(), kept.end());
    menu = TerminalMenuParser::parse(longer);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title, "t1 t2 t3");
    EXPECT_TRUE(menu->titleTruncated);
}

TEST(TerminalMenuParserTest, ReadsATextPrompt) {
    auto menu =
        TerminalMenuParser::parse({"Name the branch", "\u276F ", "Enter to submit \u00B7 Esc to cancel"});
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->kind, MenuKind::textInput);
    EXPECT_TRUE(menu->options.empty());
    EXPECT_EQ(menu->title, "Name the branch");
    EXPECT_EQ(menu->id, kit::TerminalSelectionMenu::makeID("Name the branch", MenuKind::textInput, {}));
    EXPECT_FALSE(
        TerminalMenuParser::parse({"Name the branch", "\u276F ",
                                   "Enter to submit \u00B7 \u2191\u2193 to navigate \u00B7 Esc to cancel"}));
}

TEST(TerminalMenuParserTest, FooterTest) {
    EXPECT_TRUE(TerminalMenuParser::isMenuFooter("ESC to exit \u00B7 press Enter"));
    EXPECT_TRUE(TerminalMenuParser::isMenuFooter("space to toggle, esc to close"));
    EXPECT_FALSE(TerminalMenuParser::isMenuFooter("esc to cancel"));
    EXPECT_FALSE(TerminalMenuParser::isMenuFooter("enter to select"));
}

} // namespace
} // namespace zentrova::app
