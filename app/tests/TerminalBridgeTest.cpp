/*
 * Tests how daemon sessions are paired with the agents that run in terminals. The match function
 * walks the process table down from each daemon's pid to an agent and takes the session id from
 * the registry or the command line; nativeItems handles sessions whose own process sits in a
 * terminal. The scanner joins both, fed here by stubs for the process probe and the daemon
 * listing. Tables, agents and sessions are tied together by pid alone, so the numbers must agree
 * between the lists.
 */
#include "app/Inject/Service/TerminalBridge.hpp"

#include "app/Inject/Service/SystemTerminalBridgeScanner.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using Item = TerminalBridgeScanItem;
const std::string uuid = "0b6a2c1e-1111-4222-8333-944455556666";
// A second id, given only by the registry, shows which source a matched id came from.
const std::string other = "11111111-2222-4333-8444-555555555555";

HandoffDaemonSession bridgeSession(std::int64_t pid, std::string id) {
    HandoffDaemonSession s;
    s.pid = pid;
    s.sessionId = std::move(id);
    return s;
}

// The terminal name is built from the pid and differs from the one in the table rows: pid 102 has
// pts/102 here and pts/1 there. The expected items thus show that the agent's value is used. The
// final true marks a start through the wrapper.
ClaudeTerminalProcess agent(std::int32_t pid, std::optional<std::string> cwd,
                            std::string command = "claude") {
    return {pid, "pts/" + std::to_string(pid), std::move(command), std::move(cwd), true};
}

TEST(TerminalBridgeTest, MatchesTheFirstAgentBelowEachDaemonSession) {
    // 100 → 101 → 102 (agent, two levels down); 200 → 201 (agent without cwd) → 202 (agent with cwd);
    // 300 has no children; 400 → 401 with a registry entry that wins over its command line.
    const std::vector<ProcessTableRow> table{
        {101, 100, "pts/1", "node wrapper"},
        {102, 101, "pts/1", "claude"},
        {201, 200, "pts/2", "claude"},
        {202, 201, "pts/2", "claude"},
        {401, 400, "pts/4", "claude"},
        {501, 500, "pts/5", "claude"},
        // A loop in the table does not hang the walk.
        {601, 602, "pts/6", "a"},
        {602, 601, "pts/6", "b"},
        {601, 600, "pts/6", "a"},
    };
    // Agent 501 names no session on its command line and has no registry entry, so d5 yields no
    // item.
    const std::vector<ClaudeTerminalProcess> agents{
        agent(102, "/p1", "claude --resume " + uuid),
        agent(201, std::nullopt, "claude --resume " + uuid),
        agent(202, "/p2", "claude --resume " + uuid),
        agent(401, "/p4", "claude --resume " + uuid),
        agent(501, "/p5", "claude"),
    };
    const std::vector<HandoffDaemonSession> daemon{bridgeSession(100, "d1"), bridgeSession(200, "d2"),
                                                   bridgeSession(300, "d3"), bridgeSession(400, "d4"),
                                                   bridgeSession(500, "d5"), bridgeSession(600, "d6")};
    // The registry gives pid 401 a different id from its command line, and the registry's id must
    // win.
    const std::vector<ClaudeRegistryEntry> registry{{401, other, "/p4"}};
    // For d2 the search stops at 201, the first agent below it. That agent has no working
    // directory, so the session is dropped and 202 is not tried in its place.
    EXPECT_EQ(TerminalBridge::match(daemon, table, agents, registry),
              (std::vector<Item>{{"d1", uuid, "/p1", 102, "pts/102", "claude", false},
                                 {"d4", other, "/p4", 401, "pts/401", "claude", false}}));
    // Without registry entries the command line names the session.
    EXPECT_EQ(TerminalBridge::match(daemon, table, agents, std::nullopt).back(),
              (Item{"d4", uuid, "/p4", 401, "pts/401", "claude", false}));
}

TEST(TerminalBridgeTest, NativeSessionsTypedInATerminal) {
    auto native = [](std::int64_t pid, std::string id, std::optional<std::string> mode) {
        auto s = bridgeSession(pid, std::move(id));
        s.nativeAgent = "codex";
        s.nativeSessionId = "native-" + s.sessionId;
        s.nativeInputMode = std::move(mode);
        return s;
    };
    const std::vector<ProcessTableRow> table{{10, 1, "pts/3", "codex"},
                                             {20, 1, "pts/4", "codex"},
                                             {30, 1, "??", "codex"},
                                             {40, 1, "pts/5", "codex"}};
    const std::vector<HandoffDaemonSession> daemon{
        native(10, "a", "terminal-inject"), native(20, "b", "terminal"),
        native(30, "c", "terminal-inject"), native(40, "d", "terminal-inject"),
        native(50, "e", "terminal-inject"), bridgeSession(10, "plain")};
    std::vector<std::int64_t> asked;
    auto items =
        TerminalBridge::nativeItems(daemon, table, [&](std::int64_t pid) -> std::optional<std::string> {
            // Records the pids whose folder is looked up, to show that the other checks come
            // first. Pid 20 fails on its input mode, 30 on its terminal, 50 on the missing row,
            // and "plain" is not native. Pid 40 gets as far as the lookup but has no folder, so it
            // gives no item.
            asked.push_back(pid);
            return pid == 40 ? std::nullopt : std::optional<std::string>("/w");
        });
    EXPECT_EQ(items, (std::vector<Item>{{"a", "native-a", "/w", 10, "pts/3", "codex", true}}));
    EXPECT_EQ(asked, (std::vector<std::int64_t>{10, 40}));
}

// A probe that knows only the processes a test puts in. It has no process table, so a scan has to
// use the table function handed to the scanner.
class NoProbe final : public TerminalProcessProbing {
public:
    std::vector<ClaudeTerminalProcess> processes;
    bool isTerminalAppRunning() const override { return false; }
    bool isITermRunning() const override { return false; }
    std::vector<ClaudeTerminalProcess> claudeProcesses() const override { return processes; }
    std::vector<TTYProcessRow> rows(std::string_view) const override { return {}; }
    std::optional<std::vector<ProcessTableRow>> processTable() const override { return std::nullopt; }
};

// Answers with a fixed list and never suspends, so a scan needs no running daemon.
class BridgeFixedListing final : public PeltoDaemonListing {
public:
    std::vector<HandoffDaemonSession> list;
    platform::Async<std::vector<HandoffDaemonSession>> sessions() override { co_return list; }
};

TEST(TerminalBridgeTest, ScanJoinsTheListingAndTheTable) {
    auto probe = std::make_shared<NoProbe>();
    probe->processes = {agent(102, "/p1", "claude --resume " + uuid)};
    auto plainAgent = agent(103, "/p3", "claude --resume " + uuid);
    // This agent sits directly below daemon 110 and has a folder and a session id, so only this
    // flag keeps it from matching d2.
    plainAgent.viaPelto = false;
    probe->processes.push_back(plainAgent);
    auto listing = std::make_shared<BridgeFixedListing>();
    auto nativeSession = bridgeSession(20, "n");
    nativeSession.nativeAgent = "opencode";
    nativeSession.nativeSessionId = "ses_1";
    nativeSession.nativeInputMode = "terminal-inject";
    listing->list = {bridgeSession(100, "d1"), bridgeSession(110, "d2"), nativeSession};
    std::vector<ProcessTableRow> table{
        {102, 100, "pts/1", "claude"}, {103, 110, "pts/2", "claude"}, {20, 1, "pts/7", "opencode"}};
    // The lambdas capture listing and table by reference, so both must outlive the scans. The
    // result holds the matched sessions first and the native ones after them.
    SystemTerminalBridgeScanner scanner(
        probe, nullptr, [&] { return listing; }, [&] { return table; },
        [](std::int64_t) { return std::optional<std::string>("/n"); });
    platform::MainQueue queue;
    std::vector<Item> items;
    platform::runToCompletion(queue, [&]() -> platform::Async<void> { items = co_await scanner.scan(); });
    // The agent that was not started through the wrapper is never matched.
    EXPECT_EQ(items, (std::vector<Item>{{"d1", uuid, "/p1", 102, "pts/102", "claude", false},
                                        {"n", "ses_1", "/n", 20, "pts/7", "opencode", true}}));

    // Without a daemon listing the scan is empty, although the probe and the table still hold
    // agents that would match. The two items left from the first scan must be overwritten.
    SystemTerminalBridgeScanner none(
        probe, nullptr, [] { return std::shared_ptr<PeltoDaemonListing>(); }, [&] { return table; },
        [](std::int64_t) { return std::optional<std::string>("/n"); });
    platform::runToCompletion(queue, [&]() -> platform::Async<void> { items = co_await none.scan(); });
    EXPECT_TRUE(items.empty());
}

} // namespace
} // namespace zentrova::app
