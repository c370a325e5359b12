#include "app/Inject/Injector/TerminalInjector.hpp"

#include "app/Inject/Injector/TerminalTakeoverIDs.hpp"
#include "app/Inject/Mac/ITermAdapter.hpp"
#include "app/Inject/Mac/TerminalAppAdapter.hpp"
#include "app/tests/InjectorTestSupport.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace zentrova::app {
namespace {

using test::InjectorHarness;
using Resolution = TerminalInjector::Resolution;
using ResolutionKind = Resolution::Kind;

constexpr const char* injectorSession = "0b9f4c1e-5d2a-4e8b-9c3d-7a6b5c4d3e2f";
constexpr const char* otherSession = "11111111-2222-3333-4444-555555555555";

ClaudeTerminalProcess process(std::int32_t pid, std::string tty, std::string command,
                              std::optional<std::string> cwd = "/work/proj", bool viaPelto = false) {
    return {pid, std::move(tty), std::move(command), std::move(cwd), viaPelto};
}

TerminalInjectTarget injectorTarget(std::optional<PinnedProcess> pinned = std::nullopt,
                                    const TerminalAgent& agent = TerminalAgent::claude()) {
    return {injectorSession, "/work/proj", agent, std::move(pinned)};
}

TEST(TerminalInjectorHelpersTest, RecognisesUUIDShapes) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"0b9f4c1e-5d2a-4e8b-9c3d-7a6b5c4d3e2f", true},  {"0B9F4C1E-5D2A-4E8B-9C3D-7A6B5C4D3E2F", true},
        {"0b9f4c1e5d2a4e8b9c3d7a6b5c4d3e2f", false},     {"0b9f4c1e-5d2a-4e8b-9c3d-7a6b5c4d3e2f-00", false},
        {"0b9f4c1e-5d2a-4e8b-9c3d-7a6b5c4d3e2g", false}, {"0b9f4c1e-5d2a-4e8b-9c3d7-a6b5c4d3e2f", false},
        {"0b9f4c1e--5d2a-4e8b-9c3d-7a6b5c4d3e2", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalTakeoverIDs::looksLikeUUID(c.text), c.expected) << c.text;
}

TEST(TerminalInjectorHelpersTest, TellsWhenACommandLineResumesAnotherSession) {
    const struct {
        std::string command;
        bool expected;
    } cases[] = {
        {std::string("claude -r ") + otherSession, true},
        {std::string("claude  --resume   ") + otherSession + " --verbose", true},
        {std::string("claude -r ") + injectorSession, false},
        {"claude --resume latest", false},
        {"claude --resume", false},
        {std::string("claude --resume latest -r ") + otherSession, true},
        {"claude", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalInjector::namesAnotherSession(c.command, injectorSession), c.expected) << c.command;
}

TEST(TerminalInjectorHelpersTest, HashesToSixteenHexDigits) {
    EXPECT_EQ(TerminalInjector::hash(""), "e3b0c44298fc1c14");
    EXPECT_EQ(TerminalInjector::hash("abc"), "ba7816bf8f01cfea");
    EXPECT_EQ(TerminalInjector::hash("╭─ box ─╮\n│ > │"), TerminalInjector::hash("╭─ box ─╮\n│ > │"));
    EXPECT_EQ(TerminalInjector::hash("x").size(), 16u);
}

TEST(TerminalInjectorHelpersTest, SanitizeDropsControlsButKeepsTabsLineFeedsAndText) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"plain text", "plain text"},
        {"a\tb\nc", "a\tb\nc"},
        {"line\r\nnext", "line\nnext"},
        {std::string("\x1b[200~evil\x1b[201~", 16), "[200~evil[201~"},
        {std::string("a\0b\x07\x08\x0b\x0c\x1f\x7f"
                     "c",
                     10),
         "abc"},
        {"x\xc2\x85y\xc2\x9fz", "xyz"},
        {"caf\xc3\xa9 \xc2\xa0nbsp \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xc2\xa0nbsp \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
        {"\xe2\x80\x85 stays", "\xe2\x80\x85 stays"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalInjector::sanitize(c.text), c.expected);
}

struct ResolveCase {
    const char* name;
    std::vector<ClaudeTerminalProcess> processes;
    std::optional<std::vector<ClaudeRegistryEntry>> registry;
    TerminalInjectTarget target;
    Resolution expected;
};

TEST(TerminalInjectorResolveTest, ResolvesTargetsFromProcessesAndRegistry) {
    const std::string resumeOther = std::string("claude --resume ") + otherSession;
    const std::string resumeMine = std::string("claude --resume ") + injectorSession;
    const std::vector<ResolveCase> cases = {
        {"pinned claude: the pid decides, the process's tty is taken",
         {process(40, "pts/9", "claude")},
         std::vector<ClaudeRegistryEntry>{},
         injectorTarget(PinnedProcess{40, "pts/1"}),
         Resolution::found(40, "pts/9")},
        {"pinned claude whose pid is gone",
         {process(41, "pts/1", "claude")},
         std::vector<ClaudeRegistryEntry>{},
         injectorTarget(PinnedProcess{40, "pts/1"}),
         Resolution::notFound()},
        {"one registry entry",
         {process(50, "pts/2", "claude", "/elsewhere"), process(51, "pts/3", "claude")},
         std::vector<ClaudeRegistryEntry>{{50, injectorSession, "/elsewhere"}},
         injectorTarget(),
         Resolution::found(50, "pts/2")},
        {"one registry entry without its process: no scan",
         {process(51, "pts/3", "claude")},
         std::vector<ClaudeRegistryEntry>{{50, injectorSession, "/work/proj"}},
         injectorTarget(),
         Resolution::notFound()},
        {"two registry entries",
         {process(50, "pts/2", "claude"), process(51, "pts/3", "claude")},
         std::vector<ClaudeRegistryEntry>{{50, injectorSession, {}}, {51, injectorSession, {}}},
         injectorTarget(),
         Resolution::ambiguous()},
        {"scan excludes the pids of other sessions' entries",
         {process(50, "pts/2", "claude"), process(51, "pts/3", "claude")},
         std::vector<ClaudeRegistryEntry>{{50, otherSession, "/work/proj"}},
         injectorTarget(),
         Resolution::found(51, "pts/3")},
        {"unreadable registry: scan without exclusions",
         {process(50, "pts/2", "claude")},
         std::nullopt,
         injectorTarget(),
         Resolution::found(50, "pts/2")},
        {"the process naming the session wins",
         {process(50, "pts/2", "claude"), process(51, "pts/3", resumeMine)},
         std::vector<ClaudeRegistryEntry>{},
         injectorTarget(),
         Resolution::found(51, "pts/3")},
        {"a process resuming another session drops out",
         {process(50, "pts/2", resumeOther), process(51, "pts/3", "claude")},
         std::vector<ClaudeRegistryEntry>{},
         injectorTarget(),
         Resolution::found(51, "pts/3")},
        {"two unnamed processes in the project",
         {process(50, "pts/2", "claude"), process(51, "pts/3", "claude --verbose")},
         std::vector<ClaudeRegistryEntry>{},
         injectorTarget(),
         Resolution::ambiguous()},
        {"a wrapped process without the session id is never a candidate",
         {process(50, "pts/2", "node cli.js --via pelto", "/work/proj", true)},
         std::vector<ClaudeRegistryEntry>{},
         injectorTarget(),
         Resolution::notFound()},
        {"a wrapped process naming the session",
         {process(50, "pts/2", std::string("node cli.js --via pelto --resume ") + injectorSession,
                  "/work/proj", true)},
         std::vector<ClaudeRegistryEntry>{},
         injectorTarget(),
         Resolution::found(50, "pts/2")},
        {"working directories compare without case; unknown ones never match",
         {process(50, "pts/2", "claude", "/WORK/Proj/"), process(51, "pts/3", "claude", std::nullopt),
          process(52, "pts/4", "claude", "/work/other")},
         std::vector<ClaudeRegistryEntry>{},
         injectorTarget(),
         Resolution::found(50, "pts/2")},
        {"an unpinned agent of another kind scans the Claude Code processes too",
         {process(50, "pts/2", "claude")},
         std::vector<ClaudeRegistryEntry>{},
         injectorTarget(std::nullopt, TerminalAgent::codex()),
         Resolution::found(50, "pts/2")},
    };
    for (const auto& c : cases) {
        InjectorHarness h;
        h.probe->processes = c.processes;
        h.registry->entries = c.registry;
        EXPECT_EQ(h.run(h.injector->resolve(c.target)), c.expected) << c.name;
    }
}

TEST(TerminalInjectorResolveTest, PinnedOtherAgentsAreConfirmedInTheProcessTable) {
    InjectorHarness h;
    h.probe->table = std::vector<ProcessTableRow>{{70, 1, "pts/7", "codex"}, {71, 1, "pts/8", "codex"}};
    const auto& codex = TerminalAgent::codex();
    EXPECT_EQ(h.run(h.injector->resolve(injectorTarget(PinnedProcess{70, "pts/7"}, codex))),
              Resolution::found(70, "pts/7"));
    EXPECT_EQ(h.run(h.injector->resolve(injectorTarget(PinnedProcess{70, "ttys007"}, codex))),
              Resolution::notFound());
    EXPECT_EQ(h.run(h.injector->resolve(injectorTarget(PinnedProcess{71, "pts/7"}, codex))),
              Resolution::notFound());
    EXPECT_EQ(h.probe->tableListings, 3);

    EXPECT_EQ(h.run(h.injector->resolve(injectorTarget(PinnedProcess{70, "console"}, codex))),
              Resolution::notFound());
    EXPECT_EQ(h.probe->tableListings, 3);

    h.probe->table.reset();
    EXPECT_EQ(h.run(h.injector->resolve(injectorTarget(PinnedProcess{70, "pts/7"}, codex))),
              Resolution::notFound());

    const auto memory = h.run(h.injector->memory());
    EXPECT_EQ(memory.agentByTTY, (std::map<std::string, std::string>{{"pts/7", "codex"}}));
    EXPECT_TRUE(memory.viaPeltoPIDs.empty());
}

TEST(TerminalInjectorResolveTest, MatchesProjectsThroughSymbolicLinks) {
    testing::TempDir dir{"inject"};
    const auto real = dir.path() / "Real";
    std::filesystem::create_directories(real);
    std::filesystem::create_symlink(real, dir.path() / "link");

    InjectorHarness h;
    h.probe->processes = {process(50, "pts/2", "claude", real.string())};
    TerminalInjectTarget t = injectorTarget();
    t.cwd = (dir.path() / "link").string();
    EXPECT_EQ(h.run(h.injector->resolve(t)), Resolution::found(50, "pts/2"));
}

TEST(TerminalInjectorResolveTest, RemembersWrappedAndNodeStartedProcesses) {
    InjectorHarness h(true, false);
    h.probe->processes = {
        process(60, "pts/2", std::string("claude --via pelto -r ") + injectorSession, "/work/proj", true),
        process(61, "pts/3", "/usr/bin/node /usr/lib/node_modules/@anthropic-ai/claude-code/cli.js",
                "/work/proj"),
    };
    EXPECT_EQ(h.run(h.injector->resolve(injectorTarget())), Resolution::found(60, "pts/2"));
    EXPECT_TRUE(h.run(h.injector->runsUnderWrapper(injectorTarget())));

    h.probe->processes[0].command = "claude --via pelto";
    EXPECT_EQ(h.run(h.injector->resolve(injectorTarget())), Resolution::found(61, "pts/3"));
    EXPECT_FALSE(h.run(h.injector->runsUnderWrapper(injectorTarget())));

    const auto memory = h.run(h.injector->memory());
    EXPECT_EQ(memory.viaPeltoPIDs, (std::set<std::int32_t>{60}));
    EXPECT_EQ(memory.nodeClaudePIDs, (std::set<std::int32_t>{61}));
    EXPECT_EQ(memory.agentByTTY,
              (std::map<std::string, std::string>{{"pts/2", "claude"}, {"pts/3", "claude"}}));

    h.probe->processes.clear();
    EXPECT_TRUE(h.run(h.injector->runsUnderWrapper(injectorTarget())));
}

TEST(TerminalInjectorHostRunTest, AnswersReplyWordsAndThrowsOnlyWithoutABetterAnswer) {
    {
        InjectorHarness h;
        EXPECT_EQ(h.run(h.injector->hostRun({})), TerminalHostAnswer::tabNotFound());
        EXPECT_TRUE(h.runner->calls.empty());
    }
    {
        // No host shows the terminal: Terminal.app's script does not find it, tmux has no such pane.
        InjectorHarness h;
        h.runner->answer(std::string("TAB NOT FOUND"));
        h.tmux->replies.push_back(std::string("/dev/pts/1\t%1\n"));
        EXPECT_EQ(h.run(h.injector->hostRun(TerminalHostRequest::contents("/dev/pts/3"))),
                  TerminalHostAnswer::tabNotFound());
        EXPECT_EQ(h.tmux->calls.size(), 1u);
    }
    {
        // The second desktop terminal refuses control and the last host does not know the terminal.
        InjectorHarness h;
        h.probe->iTermRunning = true;
        h.runner->answer(std::string("TAB NOT FOUND"));
        h.runner->answer(TerminalScriptError::notAuthorized());
        h.tmux->replies.push_back(std::string(""));
        try {
            h.run(h.injector->hostRun(TerminalHostRequest::contents("/dev/pts/3")));
            ADD_FAILURE() << "expected the script error";
        } catch (const TerminalScriptError& error) {
            EXPECT_EQ(error, TerminalScriptError::notAuthorized());
        }
    }
    {
        // An earlier host threw, the last one tried answered that it does not run: that reply wins.
        InjectorHarness h;
        h.probe->iTermRunning = true;
        h.tmux->socketList.clear();
        h.runner->answer(TerminalScriptError::timedOut());
        h.runner->answer(std::string("TERMINAL NOT RUNNING"));
        EXPECT_EQ(h.run(h.injector->hostRun(TerminalHostRequest::contents("/dev/pts/3"))),
                  TerminalHostAnswer::terminalNotRunning());
    }
}

TEST(TerminalInjectorHostRunTest, TriesTheHostThatLastAnsweredFirst) {
    InjectorHarness h;
    h.probe->iTermRunning = true;
    h.runner->answer(std::string("TAB NOT FOUND"));
    h.runner->answer(std::string("screen one"));
    EXPECT_EQ(h.run(h.injector->hostRun(TerminalHostRequest::contents("/dev/pts/3"))),
              TerminalHostAnswer::screen("screen one"));
    EXPECT_EQ(h.run(h.injector->memory()).hostByTTY.at("pts/3"), TerminalHost::iTerm);

    h.runner->calls.clear();
    h.runner->answer(std::string("screen two"));
    EXPECT_EQ(h.run(h.injector->hostRun(TerminalHostRequest::contents("/dev/pts/3"))),
              TerminalHostAnswer::screen("screen two"));
    ASSERT_EQ(h.runner->calls.size(), 1u);
    EXPECT_EQ(h.runner->calls[0].script, ITermAdapter::script());

    // Another terminal still starts with the first adapter.
    h.runner->calls.clear();
    h.runner->answer(std::string("other"));
    EXPECT_EQ(h.run(h.injector->hostRun(TerminalHostRequest::contents("/dev/pts/4"))),
              TerminalHostAnswer::screen("other"));
    EXPECT_EQ(h.runner->calls.at(0).script, TerminalAppAdapter::script());

    // A tmux pane answers and is remembered.
    h.runner->answer(std::string("TAB NOT FOUND"));
    h.runner->answer(std::string("TAB NOT FOUND"));
    h.tmux->replies.push_back(std::string("/dev/pts/5\t%4\n"));
    h.tmux->replies.push_back(std::string("/dev/pts/5\npane text"));
    EXPECT_EQ(h.run(h.injector->hostRun(TerminalHostRequest::contents("/dev/pts/5"))),
              TerminalHostAnswer::screen("pane text"));
    h.runner->calls.clear();
    // The remembered pane is captured again without a listing.
    h.tmux->replies.push_back(std::string("/dev/pts/5\npane again"));
    EXPECT_EQ(h.run(h.injector->hostRun(TerminalHostRequest::contents("/dev/pts/5"))),
              TerminalHostAnswer::screen("pane again"));
    EXPECT_TRUE(h.runner->calls.empty());
}

TEST(TerminalInjectorHostRunTest, RawKeysFallBackToSendWhereTheHostHasNone) {
    InjectorHarness h;
    h.tmux->socketList.clear();
    h.runner->answer(std::string("SENT"));
    EXPECT_EQ(h.run(h.injector->hostKeys("ttys003", "\x1b")), TerminalHostAnswer::sent());
    ASSERT_EQ(h.runner->calls.size(), 1u);
    EXPECT_EQ(h.runner->calls[0].arguments, (std::vector<std::string>{"/dev/ttys003", "send", "\x1b"}));

    // Once tmux answered for the terminal, raw keys go to it first.
    InjectorHarness t;
    t.runner->answer(std::string("TAB NOT FOUND"));
    t.tmux->replies.push_back(std::string("/dev/pts/2\t%7\n"));
    t.tmux->replies.push_back(std::string("/dev/pts/2\nscreen"));
    EXPECT_EQ(t.run(t.injector->hostRun(TerminalHostRequest::contents("/dev/pts/2"))),
              TerminalHostAnswer::screen("screen"));
    t.tmux->replies.push_back(std::string("/dev/pts/2\n"));
    t.tmux->replies.push_back(std::string(""));
    EXPECT_EQ(t.run(t.injector->hostKeys("pts/2", "\x1b")), TerminalHostAnswer::sent());
    EXPECT_EQ(t.runner->calls.size(), 1u);
    EXPECT_EQ(t.tmux->calls.back(), (std::vector<std::string>{"send-keys", "-t", "%7", "Escape"}));
}

TEST(TerminalInjectorHostRunTest, ATestBuiltInjectorNeverReachesTmuxUnlessGivenARunner) {
    InjectorHarness h(false, true, std::nullopt, false);
    EXPECT_EQ(h.run(h.injector->hostRun(TerminalHostRequest::contents("/dev/pts/3"))),
              TerminalHostAnswer::tabNotFound());
    EXPECT_TRUE(h.tmux->calls.empty());
    EXPECT_TRUE(h.runner->calls.empty());
}

TEST(TerminalInjectorHostRunTest, TheFirstAttemptOnANewTerminalIsTmuxHere) {
    // The injector's own hosts: the other platform's desktop terminals answer unavailable, so no script
    // runs before tmux is asked, not even while the probe reports one running.
    InjectorHarness h(true, true, std::nullopt, false);
    h.probe->terminalAppRunning = true;
    h.probe->iTermRunning = true;
    h.tmux->replies.push_back(std::string("/dev/pts/3\t%2\n"));
    h.tmux->replies.push_back(std::string("/dev/pts/3\nscreen"));
    EXPECT_EQ(h.run(h.injector->hostRun(TerminalHostRequest::contents("/dev/pts/3"))),
              TerminalHostAnswer::screen("screen"));
    EXPECT_EQ(h.tmux->calls.front(),
              (std::vector<std::string>{"list-panes", "-a", "-F", "#{pane_tty}\t#{pane_id}"}));
    EXPECT_EQ(h.run(h.injector->memory()).hostByTTY.at("pts/3"), TerminalHost::tmux);

    // Typing and raw keys into a terminal no host shows: tmux alone is asked.
    h.tmux->replies.push_back(std::string("/dev/pts/1\t%1\n"));
    EXPECT_EQ(h.run(h.injector->hostKeys("pts/4", "x")), TerminalHostAnswer::tabNotFound());
    EXPECT_TRUE(h.runner->calls.empty());
}

} // namespace
} // namespace zentrova::app
