/*
 * Feeds screen texts, most of them fixtures and a few inline strings, to the static classify
 * functions of three screen classifiers and checks the TerminalScreen each returns. Plain states
 * run as tables through one shared helper, while the approval screens are checked on their own
 * because their options and prompt have no column in the table. The tests share no state, so they
 * can run in any order.
 */
#include "ScreenFixtures.hpp"
#include "app/Screen/CodexScreenClassifier.hpp"
#include "app/Screen/DshScreenClassifier.hpp"
#include "app/Screen/OpenCodeScreenClassifier.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using State = kit::TerminalInjectState;
using test::screenFixture;

// One table row: the fixture to load and the three result fields that vary between rows. What
// should be the same for the whole table is asserted in expectCases instead.
struct AgentCase {
    const char* fixture;
    State state;
    std::optional<std::string> boxText;
    // Set only when the state is draft. Text typed while the agent is busy shows up in boxText
    // alone, as "typed meanwhile" does in codex-busy.txt.
    std::optional<std::string> draft;
};

// Takes a plain function pointer, so classify has to be a static member or a free function with
// exactly this signature.
void expectCases(TerminalScreen (*classify)(std::string_view), std::initializer_list<AgentCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::string screen = screenFixture(c.fixture);
        // An ASSERT returns from this helper only: the remaining rows are skipped, but the calling
        // test goes on. Without it an empty fixture would be judged by the blank-screen result
        // rather than by the case it is named for.
        ASSERT_FALSE(screen.empty());
        TerminalScreen s = classify(screen);
        EXPECT_EQ(s.state, c.state);
        EXPECT_EQ(s.boxText, c.boxText);
        EXPECT_EQ(s.draft, c.draft);
        EXPECT_EQ(s.backgroundTasks, 0);
        EXPECT_FALSE(s.choice);
        // Options and a prompt belong to the approval state alone; in any other state a leftover
        // value from a half-recognised dialog fails here.
        if (c.state != State::waitingApproval) {
            EXPECT_TRUE(s.options.empty());
            EXPECT_FALSE(s.approvalPrompt);
        }
    }
}

TEST(AgentScreenClassifiersTest, CodexStates) {
    expectCases(CodexScreenClassifier::classify,
                {
                    {"codex-idle.txt", State::idle, "", std::nullopt},
                    {"codex-placeholder.txt", State::idle, "", std::nullopt},
                    {"codex-draft.txt", State::draft, "fix the build", "fix the build"},
                    {"codex-busy.txt", State::busy, "typed meanwhile", std::nullopt},
                    {"codex-spinner.txt", State::busy, "", std::nullopt},
                    {"codex-spinner-no-footer.txt", State::unknown, std::nullopt, std::nullopt},
                    {"codex-queued.txt", State::busy, "", std::nullopt},
                    {"codex-shell.txt", State::shell, std::nullopt, std::nullopt},
                    {"codex-option-row.txt", State::unknown, std::nullopt, std::nullopt},
                    {"codex-approval-two-cursors.txt", State::unsupportedDialog, std::nullopt, std::nullopt},
                    {"codex-approval-same-digit.txt", State::unsupportedDialog, std::nullopt, std::nullopt},
                    {"codex-approval-far.txt", State::unsupportedDialog, std::nullopt, std::nullopt},
                    {"codex-question.txt", State::unsupportedDialog, std::nullopt, std::nullopt},
                });
}

// A recognised approval fills options and approvalPrompt and leaves menu unset, the reverse of the
// unsupported dialog in the next test.
TEST(AgentScreenClassifiersTest, CodexApproval) {
    TerminalScreen s = CodexScreenClassifier::classify(screenFixture("codex-approval.txt"));
    EXPECT_EQ(s.state, State::waitingApproval);
    EXPECT_EQ(s.options, (std::vector<kit::TerminalInjectOption>{
                             {"1", "Yes, proceed"}, {"2", "No, and tell Codex what to do differently"}}));
    EXPECT_EQ(s.approvalPrompt, "$ make test");
    EXPECT_FALSE(s.menu);

    auto spinner = CodexScreenClassifier::hasSpinner;
    // One braille glyph standing between spaces counts as a spinner. The blank pattern U+2800 and
    // two glyphs side by side do not.
    EXPECT_TRUE(spinner("x \u2839 y"));
    EXPECT_FALSE(spinner("\u2800 blank"));
    EXPECT_FALSE(spinner("\u2839\u2839 two"));
    // A row numbered 10 is refused even with the cursor mark in front of it.
    EXPECT_FALSE(CodexScreenClassifier::parseOption("\u203A 10. ten"));
}

// A numbered dialog that is no approval still hands over its rows: here two options, with the
// cursor mark on the first.
TEST(AgentScreenClassifiersTest, CodexDialogsCarryTheMenu) {
    std::string screen =
        "Select a model\n\n\u203A 1. fast\n  2. deep\n\nPress enter to confirm or esc to cancel\n";
    TerminalScreen s = CodexScreenClassifier::classify(screen);
    EXPECT_EQ(s.state, State::unsupportedDialog);
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(s.menu);
    EXPECT_EQ(s.menu->options.size(), 2u);
}

TEST(AgentScreenClassifiersTest, OpenCodeStates) {
    expectCases(
        OpenCodeScreenClassifier::classify,
        {
            {"opencode-idle.txt", State::idle, "", std::nullopt},
            {"opencode-draft.txt", State::draft, "hello world", "hello world"},
            {"opencode-busy.txt", State::busy, "more please", std::nullopt},
            {"opencode-one-row.txt", State::unknown, std::nullopt, std::nullopt},
            {"opencode-no-status.txt", State::unknown, std::nullopt, std::nullopt},
            {"opencode-permission-above-box.txt", State::draft, "hi", "hi"},
            {"opencode-permission-no-answers.txt", State::unsupportedDialog, std::nullopt, std::nullopt},
            {"opencode-confirm.txt", State::unsupportedDialog, std::nullopt, std::nullopt},
            {"opencode-shell.txt", State::shell, std::nullopt, std::nullopt},
        });
    // Checked outside the table, since the two answers and the command need exact values. The
    // numbers "1" and "2" accompany the labels in the expected options.
    TerminalScreen s = OpenCodeScreenClassifier::classify(screenFixture("opencode-approval.txt"));
    EXPECT_EQ(s.state, State::waitingApproval);
    EXPECT_EQ(s.options, (std::vector<kit::TerminalInjectOption>{{"1", "Allow once"}, {"2", "Reject"}}));
    EXPECT_EQ(s.approvalPrompt, "$ rm -rf build");
}

TEST(AgentScreenClassifiersTest, EmptyScreensAndDsh) {
    for (std::string_view screen : {"", "\n \n\t\n"}) {
        // Compares whole objects, so a field that a classifier fills on a blank screen fails the
        // test, whichever field it is.
        EXPECT_EQ(CodexScreenClassifier::classify(screen), TerminalScreen{});
        EXPECT_EQ(OpenCodeScreenClassifier::classify(screen), TerminalScreen{});
        EXPECT_EQ(DshScreenClassifier::classify(screen), TerminalScreen{});
    }
    // Blank lines after the prompt do not hide it. A prompt that is followed by a command, "~ %
    // ls", gives unknown instead of shell.
    EXPECT_EQ(DshScreenClassifier::classify("output\n~ %\n\n").state, State::shell);
    EXPECT_EQ(DshScreenClassifier::classify("root# ").state, State::shell);
    EXPECT_EQ(DshScreenClassifier::classify("~ % ls\n").state, State::unknown);
}

} // namespace
} // namespace zentrova::app
