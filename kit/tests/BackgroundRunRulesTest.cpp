/*
 * Runs tables of environments, command lines and folders through the rules that say why an agent
 * run counts as a background run, and through the rule that recognises an agent's own folder. The
 * reason rules answer with an optional code such as "print-mode", where an empty optional means no
 * reason was found. The tables write that as a null pointer, which a small helper turns into the
 * optional to compare with. The folder rule answers with a plain boolean and is tried with and
 * without a known home directory.
 */
#include "kit/Mirror/BackgroundRunRules.hpp"

#include "kit/Mirror/AgentHomeDirRules.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;

namespace {

// A null pointer stands for "no reason". It has to be caught here because building a std::string
// from a null pointer is undefined behaviour.
std::optional<std::string> code(const char* text) {
    return text == nullptr ? std::nullopt : std::optional<std::string>(text);
}

} // namespace

TEST(BackgroundRunRulesTest, ReasonsFromEnvironmentsAndCommandLines) {
    struct Case {
        const char* environment;
        const char* expected;
    };
    // The value is compared without regard to case ("Yes" counts), but the variable name must
    // match exactly, so the lower-case name gives nothing. Zero, an empty value and a quoted "1"
    // do not count. A first assignment of 0 does not end the search: the later one set to true
    // still gives the marker.
    for (const auto& c :
         {Case{"node x ZENTROVA_BACKGROUND=Yes HOME=/h", "env-marker"},
          Case{"x\tZENTROVA_BACKGROUND=on\n", "env-marker"},
          Case{"ZENTROVA_BACKGROUND=0 ZENTROVA_BACKGROUND=true", "env-marker"},
          Case{"x ZENTROVA_BACKGROUND=0", nullptr}, Case{"x ZENTROVA_BACKGROUND=", nullptr},
          Case{"x ZENTROVA_BACKGROUND=\"1\"", nullptr}, Case{"x zentrova_background=1", nullptr}}) {
        // All rows share one assertion, so the trace is what tells which input failed.
        SCOPED_TRACE(c.environment);
        EXPECT_EQ(BackgroundRunRules::reasonFromEnvironment(c.environment), code(c.expected));
    }

    struct Command {
        const char* agent;
        const char* command;
        const char* expected;
    };
    // The agent name selects the flags that count: "-p" means print mode for claude but nothing
    // for kimi or hermes, and "Claude" with a capital matches no rule. Flags are compared whole or
    // up to "=", so "--prompt" is not taken for "--print". For codex the subcommand must come
    // straight after the program name, hence no reason for "codex --model o3 exec". With two
    // "--profile" flags the first one decides.
    for (const auto& c : {
             Command{"claude", "claude -p hi", "print-mode"},
             Command{"claude", "claude --print", "print-mode"},
             Command{"claude", "claude --print=json", "print-mode"},
             Command{"claude", "claude --prompt x", nullptr},
             Command{"Claude", "claude -p hi", nullptr},
             Command{"kimi", "kimi -p x", nullptr},
             Command{"kimi", "kimi --print", "print-mode"},
             Command{"gemini", "gemini --prompt=x", "print-mode"},
             Command{"codex", "codex exec ls", "exec-mode"},
             Command{"codex", "codex e", "exec-mode"},
             Command{"codex", "codex", nullptr},
             Command{"codex", "codex resume", nullptr},
             Command{"codex", "codex --model o3 exec", nullptr},
             Command{"opencode", "opencode run task", "exec-mode"},
             Command{"dsh", "dsh --profile headless", "headless-profile"},
             Command{"dsh", "dsh --profile=headless", "headless-profile"},
             Command{"dsh", "dsh --profile work --profile headless", nullptr},
             Command{"dsh", "dsh --profile", nullptr},
             Command{"hermes", "hermes -p x", nullptr},
         }) {
        SCOPED_TRACE(std::string(c.agent) + ": " + c.command);
        EXPECT_EQ(BackgroundRunRules::reasonFromCommand(c.agent, c.command), code(c.expected));
    }
    // Both sources would give a reason here, and the environment marker wins. The next check drops
    // the marker and the same command falls back to "print-mode".
    EXPECT_EQ(BackgroundRunRules::reason("claude", "claude -p", std::string("x ZENTROVA_BACKGROUND=1")),
              code("env-marker"));
    EXPECT_EQ(BackgroundRunRules::reason("claude", "claude -p", std::string("x")), code("print-mode"));
    EXPECT_EQ(BackgroundRunRules::reason("claude", "claude", std::nullopt), std::nullopt);
}

TEST(BackgroundRunRulesTest, TemporaryFoldersAndSingleRuns) {
    struct Case {
        std::optional<std::string> path;
        const char* expected;
    };
    // A root matches itself and whatever lies below it, but only at a path separator, so "/tmpfoo"
    // and "/var/tmpx" are refused. The path is taken as written: a leading space makes it a
    // different path.
    for (const auto& c :
         {Case{"/tmp", "temp-dir"}, Case{"/tmp/a/b", "temp-dir"}, Case{"/var/tmp/x", "temp-dir"},
          Case{"/private/var/folders/x/y", "temp-dir"}, Case{"/var/folders", "temp-dir"},
          Case{"/tmpfoo", nullptr}, Case{"/var/tmpx", nullptr}, Case{" /tmp", nullptr},
          Case{"/home/dev/tmp", nullptr}, Case{"", nullptr}, Case{std::nullopt, nullptr}}) {
        SCOPED_TRACE(c.path.value_or("(none)"));
        EXPECT_EQ(BackgroundRunRules::reasonFromDirectory(c.path), code(c.expected));
    }
    // All three conditions are needed: the agent dsh, a count of exactly 1 and a true flag. Each
    // of the next three checks changes just one of them and loses the reason.
    EXPECT_EQ(BackgroundRunRules::singleRunReason("dsh", 1, true), code("single-run"));
    EXPECT_EQ(BackgroundRunRules::singleRunReason("dsh", 2, true), std::nullopt);
    EXPECT_EQ(BackgroundRunRules::singleRunReason("dsh", 1, false), std::nullopt);
    EXPECT_EQ(BackgroundRunRules::singleRunReason("codex", 1, true), std::nullopt);
}

TEST(AgentHomeDirRulesTest, AgentFoldersWithAndWithoutAHome) {
    const std::map<std::string, std::string> none;
    // The padding and the trailing slash are deliberate: "/opt/kimi" must still match, so the
    // value has to be tidied before it is compared.
    const std::map<std::string, std::string> kimi = {{"KIMI_CODE_HOME", " /opt/kimi/ "}};
    // A relative value is ignored, even when the path under test is the very same text.
    const std::map<std::string, std::string> relativeKimi = {{"KIMI_CODE_HOME", "kimi"}};
    struct Case {
        std::optional<std::string> path;
        std::optional<std::string> home;
        // Held by reference, so the maps must outlive the loop; they are locals of the test for
        // that reason.
        const std::map<std::string, std::string>& environment;
        bool expected;
    };
    const std::optional<std::string> a = std::string("/Users/a");
    const std::optional<std::string> noHome;
    // With a known home, only agent folders directly in that home count, so another user's
    // "/Users/b/.claude" is refused. Without one, the shapes "/Users/name" and "/home/name" stand
    // in for it, which accepts the same path but not "/Volumes/x/.claude" or the deeper
    // "/Users/b/work/.claude". The folder from the environment counts only while a home is given.
    for (const auto& c : {
             Case{"/Users/a/.claude", a, none, true},
             Case{"/Users/a/.claude/projects/x", a, none, true},
             Case{" /Users/a/.codex/ ", a, none, true},
             Case{"/Users/a/.claude-old", a, none, false},
             Case{"/Users/a", a, none, false},
             Case{"/Users/a/code", a, none, false},
             Case{"/Users/b/.claude", a, none, false},
             Case{"/Users/b/.claude", noHome, none, true},
             Case{"/Users/b/.gemini/tmp", noHome, none, true},
             Case{"/home/c/.dsh", noHome, none, true},
             Case{"/Volumes/x/.claude", noHome, none, false},
             Case{"/Users/b", noHome, none, false},
             Case{"/Users/b/work/.claude", noHome, none, false},
             Case{"/opt/kimi", a, kimi, true},
             Case{"/opt/kimi/logs", a, kimi, true},
             Case{"/opt/kimi/logs", noHome, kimi, false},
             Case{"kimi", a, relativeKimi, false},
             Case{std::nullopt, a, none, false},
             Case{"", noHome, none, false},
             Case{"   ", a, none, false},
             Case{"/", a, none, false},
             Case{"/", noHome, none, false},
         }) {
        SCOPED_TRACE(c.path.value_or("(none)") + " home " + c.home.value_or("(none)"));
        EXPECT_EQ(AgentHomeDirRules::isAgentHomeDirectory(c.path, c.home, c.environment), c.expected);
    }
}
