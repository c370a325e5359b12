#include "app/Screen/TerminalScreenClassifier.hpp"

#include "ScreenFixtures.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using State = kit::TerminalInjectState;
using test::screenFixture;

std::string rule(int n = 40) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += "\u2500";
    return r;
}

struct StateCase {
    const char* fixture;
    State state;
    std::optional<std::string> boxText;
    std::optional<std::string> draft;
    int backgroundTasks = 0;
};

TEST(TerminalScreenClassifierTest, ClassifiesEveryStateFromFixtures) {
    const StateCase cases[] = {
        {"claude-idle.txt", State::idle, "", std::nullopt},
        {"claude-draft.txt", State::draft, "fix the build and run the tests",
         "fix the build and run the tests"},
        {"claude-busy.txt", State::busy, "next question", std::nullopt},
        {"claude-try-placeholder.txt", State::idle, "", std::nullopt},
        {"claude-try-with-quote.txt", State::draft, "Try \"say \"hi\" to me\"", "Try \"say \"hi\" to me\""},
        {"claude-old-interrupt.txt", State::idle, "", std::nullopt},
        {"claude-box-without-prompt.txt", State::unknown, std::nullopt, std::nullopt},
        {"claude-shell.txt", State::shell, std::nullopt, std::nullopt},
        {"claude-no-box-text.txt", State::unknown, std::nullopt, std::nullopt},
        {"claude-one-rule.txt", State::unknown, std::nullopt, std::nullopt},
        {"claude-indented-rule.txt", State::unknown, std::nullopt, std::nullopt},
        {"claude-short-rule.txt", State::unknown, std::nullopt, std::nullopt},
        {"claude-labelled-rule.txt", State::draft, "hi", "hi"},
        {"claude-background.txt", State::idle, "", std::nullopt, 4},
        {"claude-job-notice.txt", State::draft, "hello there", "hello there"},
        {"claude-job-notice-empty.txt", State::idle, "", std::nullopt},
        {"claude-job-notice-spinner.txt", State::busy, "", std::nullopt},
        {"claude-spinner-no-repair.txt", State::idle, "", std::nullopt},
        {"claude-approval-confirm.txt", State::unsupportedDialog, std::nullopt, std::nullopt},
        {"claude-approval-no-cursor.txt", State::unsupportedDialog, std::nullopt, std::nullopt},
        {"claude-approval-two-cursors.txt", State::unsupportedDialog, std::nullopt, std::nullopt},
        {"claude-approval-repeated-digit.txt", State::unsupportedDialog, std::nullopt, std::nullopt},
        {"claude-approval-no-rule.txt", State::unsupportedDialog, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::string screen = screenFixture(c.fixture);
        ASSERT_FALSE(screen.empty());
        TerminalScreen s = TerminalScreenClassifier::classify(screen);
        EXPECT_EQ(s.state, c.state);
        EXPECT_EQ(s.boxText, c.boxText);
        EXPECT_EQ(s.draft, c.draft);
        EXPECT_EQ(s.backgroundTasks, c.backgroundTasks);
        EXPECT_FALSE(s.suggestion);
        if (c.state != State::waitingApproval) {
            EXPECT_TRUE(s.options.empty());
        }
    }
}

TEST(TerminalScreenClassifierTest, EmptyAndBlankScreensAreUnknown) {
    for (std::string_view screen : {"", "\n\n  \n\t\n", "\r\n\r\n"})
        EXPECT_EQ(TerminalScreenClassifier::classify(screen), TerminalScreen{});
}

TEST(TerminalScreenClassifierTest, ReadsAnApprovalPromptWithItsOptionsAndAction) {
    TerminalScreen s = TerminalScreenClassifier::classify(screenFixture("claude-approval.txt"));
    EXPECT_EQ(s.state, State::waitingApproval);
    ASSERT_EQ(s.options.size(), 3u);
    EXPECT_EQ(s.options[0], (kit::TerminalInjectOption{"1", "Yes"}));
    EXPECT_EQ(s.options[2].digit, "3");
    EXPECT_EQ(s.approvalPrompt, "Bash command\nrm -rf build\nRemove the build folder");
    EXPECT_FALSE(s.boxText);
    EXPECT_FALSE(s.menu);

    TerminalScreen repeated =
        TerminalScreenClassifier::classify(screenFixture("claude-approval-repeated-digit.txt"));
    TerminalScreen bare;
    bare.state = State::unsupportedDialog;
    EXPECT_EQ(repeated, bare);
}

TEST(TerminalScreenClassifierTest, ApprovalTextOverSixHundredCharactersOrWithEscapeIsLeftOut) {
    TerminalScreen s = TerminalScreenClassifier::classify(screenFixture("claude-approval-long.txt"));
    EXPECT_EQ(s.state, State::waitingApproval);
    EXPECT_EQ(s.options.size(), 2u);
    EXPECT_FALSE(s.approvalPrompt);
    EXPECT_FALSE(TerminalScreen::actionLines({"rm \x1b[1mx"}));
    EXPECT_FALSE(TerminalScreen::actionLines({"  ", "Do you want to proceed?"}));
    EXPECT_EQ(TerminalScreen::actionLines({std::string(600, 'a')}), std::string(600, 'a'));
    EXPECT_FALSE(TerminalScreen::actionLines({std::string(601, 'a')}));
}

TEST(TerminalScreenClassifierTest, OtherDialogsCarryTheMenuAndTheChoice) {
    TerminalScreen s = TerminalScreenClassifier::classify(screenFixture("claude-choice.txt"));
    EXPECT_EQ(s.state, State::unsupportedDialog);
    ASSERT_TRUE(s.menu);
    EXPECT_EQ(s.menu->options.size(), 3u);
    EXPECT_EQ(s.menu->title, "Which library should we use?");
    ASSERT_TRUE(s.choice);
    EXPECT_EQ(s.choice->header, "Library");
    EXPECT_EQ(s.choice->question, "Which library should we use?");
    ASSERT_EQ(s.choice->options.size(), 3u);
    EXPECT_EQ(s.choice->options[0].detail, "The small one");
    EXPECT_EQ(s.choice->options[2].isCustom, true);
    EXPECT_FALSE(s.choiceSubmit);
}

TEST(TerminalScreenClassifierTest, RulesAreUnindentedLongOrLabelled) {
    struct Case {
        std::string line;
        bool rule;
    };
    const Case cases[] = {
        {rule(20), true},
        {rule(19), false},
        {"  " + rule(30), false},
        {rule(10) + "\u254C\u254C" + rule(10), true},
        {"\u2500\u2500\u2500 label text \u2500\u2500\u2500\u2500\u2500\u2500", true},
        {"\u2500\u2500 label text \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500", false},
        {rule(25) + " x", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalScreenClassifier::isRule(c.line), c.rule) << c.line;
}

TEST(TerminalScreenClassifierTest, JobNoticeRepairRebuildsThePromptRowAndTheBottomRule) {
    std::vector<std::string> lines = {"text", rule(),
                                      "\u276F [1]  + done  claude -r abc  keep this " + rule(20)};
    ASSERT_TRUE(TerminalScreenClassifier::repairJobNoticeBox(lines, 0));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "\u276F keep this");
    EXPECT_EQ(lines[3], rule(40));

    std::vector<std::string> twoRules = {rule(), "\u276F [1] + done claude x " + rule(20), rule()};
    EXPECT_FALSE(TerminalScreenClassifier::repairJobNoticeBox(twoRules, 0));
    std::vector<std::string> otherCommand = {rule(), "\u276F [1] + done vim " + rule(20)};
    EXPECT_FALSE(TerminalScreenClassifier::repairJobNoticeBox(otherCommand, 0));
    std::vector<std::string> ruleLast = {"x", rule()};
    EXPECT_FALSE(TerminalScreenClassifier::repairJobNoticeBox(ruleLast, 0));
}

TEST(TerminalScreenClassifierTest, OptionLinesAndCountsAndPlaceholders) {
    auto cursor = TerminalScreenClassifier::parseOption("  \u276F  2. Yes, always");
    ASSERT_TRUE(cursor);
    EXPECT_TRUE(cursor->cursor);
    EXPECT_EQ(cursor->option, (kit::TerminalInjectOption{"2", "Yes, always"}));
    for (std::string_view line : {"10. Ten", "\u276F", "1.", "1 Yes", "a. Yes"})
        EXPECT_FALSE(TerminalScreenClassifier::parseOption(line)) << line;

    EXPECT_EQ(TerminalScreenClassifier::backgroundTaskCount(
                  {"2 shells, 1 monitor", "1 local agent · 3 cloud sessions"}),
              7);
    EXPECT_EQ(TerminalScreenClassifier::backgroundTaskCount({"a2 shells 1.2 shells _3 teams 4 shellsx"}), 0);

    EXPECT_TRUE(TerminalScreenClassifier::isTryPlaceholder("Try \"fix lint errors\""));
    EXPECT_TRUE(TerminalScreenClassifier::isTryPlaceholder("Try \"a\""));
    EXPECT_FALSE(TerminalScreenClassifier::isTryPlaceholder("Try \"\""));
    EXPECT_FALSE(TerminalScreenClassifier::isTryPlaceholder("Try \"a \"b\" c\""));
    EXPECT_FALSE(TerminalScreenClassifier::isTryPlaceholder("try \"a\""));
}

TEST(TerminalScreenClassifierTest, BoxGeometry) {
    std::string three = "above\n" + rule() + "\n\u276F one\n  two\n  three\n" + rule() + "\nfooter\n";
    EXPECT_EQ(TerminalScreenClassifier::boxLineCount(three), 3);
    EXPECT_EQ(TerminalScreenClassifier::boxLineCount("no box at all"), 1);
    EXPECT_EQ(TerminalScreenClassifier::boxLineCount(rule() + "\n" + rule()), 1);
    EXPECT_FALSE(TerminalScreenClassifier::textRowLeadsBoxWithOnlyTrailingPadding(three));
    std::string padded = rule() + "\n\u276F text\n   \n\n" + rule();
    EXPECT_TRUE(TerminalScreenClassifier::textRowLeadsBoxWithOnlyTrailingPadding(padded));
    EXPECT_FALSE(
        TerminalScreenClassifier::textRowLeadsBoxWithOnlyTrailingPadding(rule() + "\n\u276F \n" + rule()));

    auto split = TerminalScreenClassifier::splitAtBox(three);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->above, std::vector<std::string>{"above"});
    EXPECT_EQ(split->box, (std::vector<std::string>{"\u276F one", "  two", "  three"}));
}

TEST(TerminalScreenClassifierTest, PopupsOverTheBoxAndTheTranscript) {
    std::string popup = screenFixture("claude-popup.txt");
    std::string plain = screenFixture("claude-popup-plain.txt");
    EXPECT_TRUE(TerminalScreenClassifier::popupOpenOverBox(popup));
    EXPECT_FALSE(TerminalScreenClassifier::popupOpenOverBox(plain));
    EXPECT_FALSE(TerminalScreenClassifier::popupOpenOverBox(screenFixture("claude-draft.txt")));
    EXPECT_EQ(TerminalScreenClassifier::transcript(popup), TerminalScreenClassifier::transcript(plain));
    EXPECT_EQ(TerminalScreenClassifier::transcript(plain),
              "\u23FA Read 3 files\n  src/main.cpp\n\n\u23FA The build passes now.");
    EXPECT_EQ(TerminalScreenClassifier::transcript("just text"), "just text");

    EXPECT_TRUE(TerminalScreenClassifier::isPopupLine("  /help  Show help"));
    EXPECT_FALSE(TerminalScreenClassifier::isPopupLine("/help"));
    EXPECT_TRUE(TerminalScreenClassifier::isPopupLine(std::string(20, ' ') + "x"));
    EXPECT_TRUE(TerminalScreenClassifier::isPopupLine("\u276F /review"));
}

} // namespace
} // namespace zentrova::app
