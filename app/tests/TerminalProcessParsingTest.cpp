#include "app/Sessions/TerminalProcessParsing.hpp"

#include "app/Inject/Handoff/SystemHandoffProcessInspector.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Inject/Service/SystemTerminalBridgeScanner.hpp"
#include "app/Mirror/Probes/BackgroundProcessProbe.hpp"
#include "app/Mirror/Probes/ClaudeProcessProbe.hpp"
#include "app/Mirror/Probes/CodexProcessProbe.hpp"
#include "app/Sessions/SystemTerminalProcessProbe.hpp"
#include "app/SessionsWindow/LiveSessionListProvider.hpp"
#include "app/tests/SystemProcessListing.hpp"
#include "platform/process/ProcessSnapshotCache.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace zentrova::app {
namespace {

using P = TerminalProcessParsing;
using platform::ProcessEntry;

ProcessEntry entry(std::int32_t pid, std::string tty, std::vector<std::string> arguments) {
    ProcessEntry e;
    e.pid = pid;
    e.parentPid = 1;
    e.tty = std::move(tty);
    e.arguments = std::move(arguments);
    return e;
}

TEST(TerminalProcessParsingTest, FindsAgentProcessesOnTerminals) {
    const std::vector<ProcessEntry> table = {
        entry(10, "pts/3", {"/home/u/.local/bin/claude", "--resume", "x"}),
        entry(11, "pts/4", {"/usr/bin/node", "/usr/lib/node_modules/@anthropic-ai/claude-code/cli.js"}),
        entry(12, "pts/5", {"/usr/bin/node", "/opt/claude-code/cli.js", "--via", "pelto"}),
        entry(13, "", {"claude"}),
        entry(14, "pts/6", {"/home/u/.zentrova/bin/claude-zentrova", "claude"}),
        entry(15, "pts/7", {"/home/u/.local/share/claude/versions/2.1.0", "-r", "abc"}),
        entry(16, "pts/8", {"bash", "-c", "ZENTROVA_PLAIN=1", "claude"}),
        entry(17, "pts/9", {"/usr/bin/vim", "claude.md"}),
        entry(18, "ttys003", {"claude"}),
    };
    auto found = P::claudeProcesses(table);
    std::vector<std::pair<std::int32_t, bool>> kept;
    for (const auto& p : found)
        kept.emplace_back(p.pid, p.viaPelto);
    EXPECT_EQ(kept, (std::vector<std::pair<std::int32_t, bool>>{
                        {10, false}, {11, false}, {15, false}, {18, false}}));
    EXPECT_EQ(found.front().command, "/home/u/.local/bin/claude --resume x");
    EXPECT_EQ(found.front().tty, "pts/3");
    EXPECT_FALSE(found.front().cwd);

    EXPECT_TRUE(P::isNodeLaunchedClaude("/usr/local/bin/node /x/claude-code/cli.js"));
    EXPECT_FALSE(P::isNodeLaunchedClaude("/usr/local/bin/node server.js"));
    EXPECT_FALSE(P::isNodeLaunchedClaude("/usr/bin/deno claude-code/cli.js"));
    EXPECT_TRUE(P::isClaudeBinary("/a/claude/versions/2.0"));
    EXPECT_FALSE(P::isClaudeBinary("/a/claude-zentrova"));
}

TEST(TerminalProcessParsingTest, WrappedAgentsAreMarked) {
    auto found = P::claudeProcesses(
        {entry(20, "pts/1", {"/usr/local/bin/claude", "--settings", "/x/zentrova/s.json"})});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found.front().viaPelto);
}

TEST(TerminalProcessParsingTest, ForegroundGroups) {
    // pid 30 leads the foreground group; 31 is a background job.
    const std::vector<TTYProcessRow> rows = {
        {29, 29, 30, "", "/usr/bin/bash", "-bash"},
        {30, 30, 30, "+", "/home/u/.local/share/claude/versions/2.1.0", "claude"},
        {31, 31, 30, "", "/usr/bin/claude", "claude"},
    };
    EXPECT_TRUE(P::inForegroundGroup(rows, 30));
    EXPECT_FALSE(P::inForegroundGroup(rows, 31));
    EXPECT_FALSE(P::inForegroundGroup(rows, 99));
    EXPECT_TRUE(P::foregroundIsClaude(rows, 30, false, false));
    EXPECT_FALSE(P::foregroundIsClaude(rows, 31, false, false));

    // Linux resolves the link: only argv[0] still says "claude".
    const std::vector<TTYProcessRow> linked = {{40, 40, 40, "+", "/opt/agent/bin/agent-2.1", "claude"}};
    EXPECT_TRUE(P::foregroundIsClaude(linked, 40, false, false));

    // Node-launched: the leader is node itself.
    const std::vector<TTYProcessRow> node = {{50, 50, 50, "+", "/usr/bin/node", "node"}};
    EXPECT_FALSE(P::foregroundIsClaude(node, 50, false, false));
    EXPECT_TRUE(P::foregroundIsClaude(node, 50, false, true));

    // Through a wrapper: the agent is in the foreground group that a node wrapper leads.
    const std::vector<TTYProcessRow> wrapped = {
        {60, 61, 61, "+", "/usr/local/bin/claude", "claude"},
        {61, 61, 61, "+", "/usr/bin/node", "node"},
    };
    EXPECT_TRUE(P::foregroundIsClaude(wrapped, 60, true, false));
    EXPECT_FALSE(P::foregroundIsClaude(wrapped, 60, false, false));
    auto shellLeader = wrapped;
    shellLeader[1].comm = "/usr/bin/bash";
    shellLeader[1].argv0 = "bash";
    EXPECT_FALSE(P::foregroundIsClaude(shellLeader, 60, true, false));
}

TEST(TerminalProcessParsingTest, ResumeScansAndReopenChecks) {
    EXPECT_EQ(P::resumeScan(std::nullopt), (ResumeScan{std::nullopt, "ps-failed"}));
    std::vector<ProcessTableRow> two = {{1, 0, "??", "init"}, {2, 1, "pts/1", "bash"}};
    EXPECT_EQ(P::resumeScan(two), (ResumeScan{std::nullopt, "ps-empty"}));
    two.push_back({3, 2, "pts/1", "claude --resume=abc"});
    ResumeScan scan = P::resumeScan(two);
    ASSERT_TRUE(scan.listed);
    EXPECT_EQ(scan.listed->size(), 3u);

    using K = P::ReopenKind;
    EXPECT_EQ(P::reopenCheck("abc", scan).kind, K::alreadyRunning);
    EXPECT_EQ(P::reopenCheck("", scan).kind, K::scanClean);
    EXPECT_EQ(P::reopenCheck("abcd", ResumeScan{std::vector<std::string>{"claude --resume abc"}, ""}).kind,
              K::scanClean);
    EXPECT_EQ(P::reopenCheck("abc", ResumeScan{std::vector<std::string>{"claude --resume abcd"}, ""}).kind,
              K::scanClean);
    EXPECT_EQ(P::reopenCheck("x", ResumeScan{std::nullopt, "ps-empty"}),
              (P::ReopenCheck{K::scanUnavailable, "ps-empty"}));
}

TEST(TerminalProcessParsingTest, ResumeIds) {
    const std::string lower = "0a1b2c3d-0000-4abc-8def-0123456789ab";
    const std::string upper = "0A1B2C3D-0000-4ABC-8DEF-0123456789AB";
    struct Case {
        std::string command;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"claude --resume " + lower, lower},
        {"claude -r " + upper + " --model x", upper},
        {"claude --resume", std::nullopt},
        {"claude --resume nope -r " + lower, lower},
        {"claude --resume=" + lower, std::nullopt},
        {"claude --resume 0a1b2c3g-0000-4abc-8def-0123456789ab", std::nullopt},
        {"claude --resume 0a1b2c3d-000-4abc-8def-0123456789ab", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(P::resumeId(c.command), c.id) << c.command;
}

TEST(TerminalProcessParsingTest, TerminalNamesAndTheLiveTable) {
    EXPECT_TRUE(P::isTerminalName("pts/12"));
    EXPECT_TRUE(P::isTerminalName("ttys003"));
    EXPECT_TRUE(P::isTerminalName("ttys"));
    EXPECT_FALSE(P::isTerminalName("pts/1a"));
    EXPECT_FALSE(P::isTerminalName("tty1"));
    SystemTerminalProcessProbe probe(testsupport::systemProcessListing());
    EXPECT_TRUE(probe.rows("console").empty());
    EXPECT_FALSE(probe.isTerminalAppRunning());
    auto table = probe.processTable();
    ASSERT_TRUE(table);
    EXPECT_TRUE(std::any_of(table->begin(), table->end(), [](const auto& r) { return r.pid == getpid(); }));
}

/// A table of two terminals that counts how often it is walked.
class ScriptedTable final : public platform::ProcessListing {
public:
    std::vector<ProcessEntry> snapshot() const override {
        ++walks;
        auto agent = entry(30, "pts/2", {"/home/u/.local/bin/claude"});
        agent.processGroup = 30;
        agent.terminalForegroundGroup = 30;
        return {entry(29, "pts/2", {"bash"}), agent, entry(31, "pts/3", {"bash"})};
    }
    std::optional<std::string> workingDirectory(std::int32_t pid) const override {
        return "/p/" + std::to_string(pid);
    }
    std::optional<std::vector<std::string>> environment(std::int32_t) const override { return std::nullopt; }
    mutable std::atomic<int> walks = 0;
};

TEST(TerminalProcessParsingTest, TheLooksOfOnePassThroughTheSharedTableWalkItOnce) {
    auto table = std::make_shared<ScriptedTable>();
    platform::ManualClock clock;
    // What an observation asks: the agents, the rows of the agent's terminal, the host's ancestry.
    SystemTerminalProcessProbe probe(std::make_shared<platform::ProcessSnapshotCache>(table, clock));
    const auto agents = probe.claudeProcesses();
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(agents.front().cwd, "/p/30");
    EXPECT_EQ(probe.rows("pts/2").size(), 2u);
    EXPECT_EQ(probe.processTable()->size(), 3u);
    EXPECT_EQ(table->walks, 1);

    clock.advance(platform::ProcessSnapshotCache::defaultLifetime);
    EXPECT_EQ(probe.rows("pts/3").size(), 1u);
    EXPECT_EQ(table->walks, 2);

    // Read straight from the table, every look walks it.
    SystemTerminalProcessProbe direct(table);
    direct.claudeProcesses();
    direct.rows("pts/2");
    EXPECT_EQ(table->walks, 4);
}

/// A terminal whose shell (29) has handed the foreground to the agent (30) and its child (32), beside a
/// second terminal; it counts its walks and its looks at one process.
class ForegroundTable final : public platform::ProcessListing {
public:
    std::vector<ProcessEntry> snapshot() const override {
        ++walks;
        auto shell = entry(29, "pts/2", {"bash"});
        shell.processGroup = 29;
        shell.terminalForegroundGroup = 30;
        auto agent = entry(30, "pts/2", {"/home/u/.local/bin/claude", "--resume"});
        agent.processGroup = 30;
        agent.terminalForegroundGroup = 30;
        auto child = entry(32, "pts/2", {"node", "tool.js"});
        child.processGroup = 30;
        child.terminalForegroundGroup = 30;
        auto other = entry(31, "pts/3", {"bash"});
        other.processGroup = 31;
        other.terminalForegroundGroup = 31;
        return {shell, agent, other, child};
    }
    std::optional<ProcessEntry> processEntry(std::int32_t pid) const override {
        ++looks;
        const auto all = snapshot();
        --walks;
        for (const auto& e : all)
            if (e.pid == pid)
                return e;
        return std::nullopt;
    }
    std::optional<std::string> workingDirectory(std::int32_t pid) const override {
        return "/p/" + std::to_string(pid);
    }
    std::optional<std::vector<std::string>> environment(std::int32_t) const override { return std::nullopt; }
    mutable std::atomic<int> walks = 0;
    mutable std::atomic<int> looks = 0;
};

TEST(TerminalProcessParsingTest, ALookAtOneProcessReadsItAndItsForegroundLeaderAsTheTableWouldShowThem) {
    auto table = std::make_shared<ForegroundTable>();
    SystemTerminalProcessProbe probe(table);
    const TerminalProcessProbing& walking = probe;

    const auto agent = probe.claudeProcess(30);
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->tty, "pts/2");
    EXPECT_EQ(agent->command, "/home/u/.local/bin/claude --resume");
    EXPECT_EQ(agent->cwd, "/p/30");
    EXPECT_FALSE(probe.claudeProcess(29)) << "a shell is no agent";
    EXPECT_FALSE(probe.claudeProcess(99)) << "no such process";
    EXPECT_EQ(table->walks, 0);
    // The table's own answer, found in a walk, is the same.
    EXPECT_EQ(walking.TerminalProcessProbing::claudeProcess(30)->cwd, agent->cwd);

    struct Case {
        const char* tty;
        std::int32_t pid;
        std::size_t rows;
    };
    const Case cases[] = {
        {"pts/2", 30, 1}, // the agent leads the foreground itself
        {"pts/2", 29, 2}, // the shell, and the agent that leads
        {"pts/2", 32, 2}, // the agent's child, and the agent
        {"pts/3", 30, 0}, // not on that terminal
        {"pts/2", 99, 0}, // no such process
        {"console", 30, 0},
    };
    for (const auto& c : cases) {
        const auto targeted = probe.foregroundRows(c.tty, c.pid);
        const int walks = table->walks;
        EXPECT_EQ(targeted, walking.TerminalProcessProbing::foregroundRows(c.tty, c.pid))
            << c.tty << " " << c.pid;
        EXPECT_EQ(targeted.size(), c.rows) << c.tty << " " << c.pid;
        EXPECT_EQ(table->walks, walks + (P::isTerminalName(c.tty) ? 1 : 0)) << "only the default walks";
    }
    EXPECT_TRUE(P::foregroundIsClaude(probe.foregroundRows("pts/2", 30), 30, false, false));
    EXPECT_FALSE(P::foregroundIsClaude(probe.foregroundRows("pts/2", 29), 29, false, false));
}

// Each reader of the process table reads the one it is given (the application's shared reading) and
// is not built without one.
TEST(TerminalProcessParsingTest, EveryReaderOfTheProcessTableNeedsOne) {
    auto table = std::make_shared<ScriptedTable>();
    const auto inspected = SystemHandoffProcessInspector(table).processes("pts/2");
    ASSERT_EQ(inspected.size(), 2u);
    EXPECT_EQ(inspected[1].pid, 30);
    EXPECT_EQ(CodexProcessProbe(table).claudeWorkingDirectories(), std::set<std::string>{});
    EXPECT_EQ(table->walks, 2);

    const std::shared_ptr<const platform::ProcessListing> none;
    const std::pair<const char*, std::function<void()>> readers[] = {
        {"terminal probe", [&] { SystemTerminalProcessProbe{none}; }},
        {"Claude Code probe", [&] { ClaudeProcessProbe{none}; }},
        {"Codex probe", [&] { CodexProcessProbe{none}; }},
        {"background probe", [&] { BackgroundProcessProbe{none}; }},
        {"hand-off inspector", [&] { SystemHandoffProcessInspector{none}; }},
        {"bridge scan",
         [&] {
             SystemTerminalBridgeScanner(std::make_shared<SystemTerminalProcessProbe>(table), nullptr, {},
                                         none);
         }},
        {"injector", [&] { TerminalInjector::production("/nonexistent", none); }},
        {"live session list",
         [&] {
             LiveSessionListProvider::standard("/nonexistent", nullptr, platform::Runtime::pool(), none);
         }},
    };
    for (const auto& [name, build] : readers)
        EXPECT_THROW(build(), std::invalid_argument) << name;
}

} // namespace
} // namespace zentrova::app
