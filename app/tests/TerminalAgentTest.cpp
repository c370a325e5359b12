/*
 * Pins the table of terminal agents: the key bytes that clear or interrupt input, the shell line
 * that resumes a session, and which agents may be typed into. The first test compares the table
 * row by row and in order, so a new or moved agent needs the same change here. The others cover
 * the session id check that guards the resume commands, the lookup by stored id with its read-only
 * result for unknown ids, and the text form of the terminal hosts.
 */
#include "app/Sessions/TerminalAgent.hpp"

#include "app/Inject/Hosts/TerminalHost.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

TEST(TerminalAgentTest, TableHoldsTheEightAgentsWithTheirKeys) {
    // An empty optional means that the agent has no such keys or no resume command, which differs
    // from having an empty string.
    struct Row {
        std::string id;
        std::string name;
        bool verified;
        std::string clear;
        std::optional<std::string> multiline;
        std::optional<std::string> interrupt;
        bool registry;
        std::optional<std::string> resumeOfAbc;
    };
    // In the key strings \x05 is Ctrl-E, \x15 is Ctrl-U, \x7f is Delete and \x03 is Ctrl-C. So
    // "\x05\x15" goes to the end of the line before erasing back to its start, and text after the
    // cursor goes too.
    const std::vector<Row> rows{
        {"claude", "Claude Code", true, "\x05\x15", "\x7f\x05\x15", "\x03", true,
         TerminalAgent::claudeResumeLine("abc")},
        {"codex", "Codex", true, "\x15", std::nullopt, std::nullopt, false, "codex resume abc"},
        {"dsh", "DeepSeek Harness", false, "\x05\x15", std::nullopt, "\x03", true,
         "dsh --profile tui --resume abc"},
        {"opencode", "OpenCode", true, "\x15", std::nullopt, std::nullopt, false,
         "command opencode --session abc"},
        {"hermes", "Hermes", false, "\x05\x15", std::nullopt, "\x03", true, std::nullopt},
        {"openclaw", "OpenClaw", false, "\x05\x15", std::nullopt, "\x03", true, std::nullopt},
        {"gemini", "Gemini", false, "\x05\x15", std::nullopt, "\x03", true, std::nullopt},
        {"pi", "Pi", false, "\x05\x15", std::nullopt, "\x03", true, std::nullopt},
    };
    const auto& all = TerminalAgent::all();
    // Has to stop the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(all.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        const auto& agent = all[i];
        EXPECT_EQ(agent.id, rows[i].id);
        EXPECT_EQ(agent.displayName, rows[i].name);
        EXPECT_EQ(agent.injectionVerified, rows[i].verified);
        // A reason is present exactly when injection is not verified, so the two fields must
        // change together.
        EXPECT_EQ(agent.readOnlyReason.has_value(), !rows[i].verified);
        EXPECT_EQ(agent.clearKeys, rows[i].clear);
        EXPECT_EQ(agent.clearKeysMultiline, rows[i].multiline);
        EXPECT_EQ(agent.interruptKeys, rows[i].interrupt);
        EXPECT_EQ(agent.usesClaudeRegistry, rows[i].registry);
        EXPECT_EQ(agent.resumeCommand("abc"), rows[i].resumeOfAbc);
        // An unsafe id never becomes shell text.
        EXPECT_EQ(agent.resumeCommand("a b"), std::nullopt);
        EXPECT_EQ(agent.resumeCommand("a;rm -rf ~"), std::nullopt);
        // Only "opencode" turns approval digits into keys; its answers are checked below the loop.
        if (agent.id != "opencode") {
            for (std::string digit : {"1", "2", "3"})
                EXPECT_EQ(agent.approvalKeys(digit), std::nullopt);
        }
    }
    EXPECT_EQ(TerminalAgent::claude().id, "claude");
    EXPECT_EQ(TerminalAgent::codex().id, "codex");
    EXPECT_EQ(TerminalAgent::dsh().id, "dsh");
    EXPECT_EQ(TerminalAgent::opencode().id, "opencode");

    const auto& opencode = TerminalAgent::opencode();
    EXPECT_EQ(opencode.approvalKeys("1"), "\r");
    // \x1b[C is the Right arrow, so the second answer moves two places to the right before Return,
    // while the first is Return alone. A third answer has no keys.
    EXPECT_EQ(opencode.approvalKeys("2"), "\x1b[C\x1b[C\r");
    EXPECT_EQ(opencode.approvalKeys("3"), std::nullopt);
}

// An id may hold ASCII letters, digits, hyphen and underscore, up to 80 characters: 80 pass and 81
// fail. Accented letters are refused both as one code point and as a letter with a combining mark,
// and so is a line break in the middle.
TEST(TerminalAgentTest, SafeSessionIds) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"", false},
        {std::string(80, 'a'), true},
        {std::string(81, 'a'), false},
        {"a_b-C9", true},
        {"a b", false},
        {"a.b", false},
        {"a/b", false},
        {"caf\u00e9", false},
        {"e\u0301", false},
        {"ab\r\ncd", false},
        {"0b6a2c1e-1111-4222-8333-944455556666", true},
    };
    for (const auto& [id, safe] : cases)
        EXPECT_EQ(TerminalAgent::isSafeSessionId(id), safe) << id;
}

TEST(TerminalAgentTest, ClaudeResumeLinePrefersTheWrapper) {
    // The wrapper is looked for when the shell runs the line, not when the line is built, so $HOME
    // is that of the shell. In the else branch "command" passes over a shell function or alias of
    // the same name.
    EXPECT_EQ(TerminalAgent::claudeResumeLine("abc"),
              "if [ -x \"$HOME/.zentrova/bin/claude-zentrova\" ]; then env -u ZENTROVA_PLAIN "
              "\"$HOME/.zentrova/bin/claude-zentrova\" --resume abc; else command claude --resume abc; fi");
}

TEST(TerminalAgentTest, AgentOfAStoredId) {
    EXPECT_EQ(TerminalAgent::forId("").id, "claude");
    EXPECT_EQ(TerminalAgent::forId("codex").displayName, "Codex");
    // An id that is not in the table still gives an agent, with the id as its display name. It is
    // read-only, cannot be resumed, and reads the screens below as the default TerminalScreen.
    auto unknown = TerminalAgent::forId("foo");
    EXPECT_EQ(unknown.id, "foo");
    EXPECT_EQ(unknown.displayName, "foo");
    EXPECT_FALSE(unknown.injectionVerified);
    // Must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(unknown.readOnlyReason);
    EXPECT_TRUE(unknown.readOnlyReason->starts_with("foo ")) << *unknown.readOnlyReason;
    EXPECT_EQ(unknown.resumeCommand("abc"), std::nullopt);
    for (std::string screen : {"", "\u276F hello", "$ "})
        EXPECT_EQ(unknown.classify(screen), TerminalScreen{});
    // Equality is by id alone.
    EXPECT_EQ(TerminalAgent::readOnly("claude", "Other"), TerminalAgent::claude());
}

TEST(TerminalAgentTest, HostRawValues) {
    for (TerminalHost host : {TerminalHost::terminalApp, TerminalHost::iTerm, TerminalHost::tmux})
        EXPECT_EQ(terminalHost(rawValue(host)), host);
    EXPECT_EQ(rawValue(TerminalHost::iTerm), "iTerm");
    // The match is exact, letter case included: "iTerm" is a host and "iterm" is not.
    for (std::string raw : {"iterm", "Tmux", "terminal", ""})
        EXPECT_EQ(terminalHost(raw), std::nullopt) << raw;
}

} // namespace
} // namespace zentrova::app
