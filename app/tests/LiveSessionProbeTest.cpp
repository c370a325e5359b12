// The live-session probe: the walk over a process table, the pids of the daemon's "list" reply, and
// the whole probe against the stand-in daemon whose children run the fake agent as claude, codex and
// opencode (directly, and as a grandchild under a shell).

#include "app/Dashboard/LiveSessionProbe.hpp"

#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/Eventually.hpp"
#include "testing/StandInDaemon.hpp"
#include "testing/TestEnvironment.hpp"
#include "testing/TmuxServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace live_session_probe_test {

using namespace zentrova;
using namespace zentrova::app;
using ProbeRow = LiveSessionProbe::Row;
using ProbeIds = std::set<std::string>;

TEST(LiveSessionProbeTest, EachChildGivesTheFirstAgentOfItsWalk) {
    const std::vector<ProbeRow> table{
        {100, 1, "/bin/sh -c codex-run"},
        {101, 100, "node /opt/codex/bin/codex --yolo"},
        // Both agents below 200: its own command first, then the last-listed child's subtree first.
        {200, 1, "/bin/zsh"},
        {201, 200, "/usr/bin/claude"},
        {202, 200, "/usr/local/bin/codex"},
        {300, 1, "/usr/bin/opencode"},
        {301, 1, "/usr/bin/opencode  serve  --port 1"},
        // A loop in the table (a pid its own grandparent) ends the walk without losing what was met.
        {400, 401, "hermes"},
        {401, 400, "/bin/sh"},
    };
    const struct {
        const char* what;
        std::vector<std::int64_t> pids;
        ProbeIds agents;
    } cases[] = {
        {"a shell child with a codex grandchild", {100}, {"codex"}},
        {"the walk order decides", {200}, {"codex"}},
        {"two opencode children give one id", {300, 301}, {"opencode"}},
        {"a revisited pid ends the walk", {401}, {"hermes"}},
        {"an unknown pid", {999}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LiveSessionProbe::agents(c.pids, table), c.agents) << c.what;
}

TEST(LiveSessionProbeTest, ChildPIDsTakeWholeNumbersAboveOne) {
    const struct {
        const char* reply;
        std::vector<std::int64_t> pids;
    } cases[] = {
        {R"({"children":[{"pid":4242}]})", {4242}},
        {R"({"children":[{"pid":4242.0}]})", {4242}},
        {R"({"children":[{"pid":4242.5},{"pid":"4242"},{"id":7},5,{"pid":null}]})", {}},
        // Walking from 0 or 1 would take in every process of the computer.
        {R"({"children":[{"pid":0},{"pid":1},{"pid":-3},{"pid":1.0},{"pid":77}]})", {77}},
        {R"({"children":[]})", {}},
        {R"({"children":{"pid":5}})", {}},
        {R"({})", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LiveSessionProbe::childPIDs(mcp::JSONValue::decode(platform::Json::parse(c.reply))), c.pids)
            << c.reply;
}

struct ProbeDaemonFixture {
    explicit ProbeDaemonFixture(const std::vector<std::vector<std::string>>& commands,
                                const std::string& listed = "[]") {
        zentrova::testing::StandInDaemon::Options options;
        options.home = home.path();
        std::string spawn = "[";
        for (const auto& argv : commands) {
            spawn += spawn.size() > 1 ? "," : "";
            spawn += platform::Json(argv).dump();
        }
        options.environment["ZENTROVA_DAEMON_SCENARIO"] = "spawn-children";
        options.environment["ZENTROVA_DAEMON_SPAWN"] = spawn + "]";
        options.environment["ZENTROVA_DAEMON_CHILDREN"] = listed;
        daemon = std::make_unique<zentrova::testing::StandInDaemon>(options);
    }
    mcp::McpDaemonControlClient client() const {
        return mcp::McpDaemonControlClient::forStateFile(home / "daemon.state.json",
                                                         mcp::McpDaemonControlClient::defaultTransport());
    }
    ProbeIds probe(std::function<std::vector<ProbeRow>()> table = {}) {
        ProbeIds result;
        platform::runToCompletion(queue, [&]() -> platform::Async<void> {
            result = co_await LiveSessionProbe::liveAgents(client(), table);
        });
        return result;
    }

    zentrova::testing::TempDir home{"probe"};
    platform::MainQueue queue;
    std::unique_ptr<zentrova::testing::StandInDaemon> daemon;
};

TEST(LiveSessionProbeTest, FindsTheAgentsTheStandInDaemonRuns) {
    if (zentrova::testing::StandInDaemon::node().empty())
        GTEST_SKIP() << "node is not installed";
    zentrova::testing::TempDir bin("probebin");
    const auto claude = zentrova::testing::TmuxServer::installFakeAgent(bin.path(), "claude").string();
    const auto codex = zentrova::testing::TmuxServer::installFakeAgent(bin.path(), "codex").string();
    const auto opencode = zentrova::testing::TmuxServer::installFakeAgent(bin.path(), "opencode").string();
    ProbeDaemonFixture f({{claude}, {"/bin/sh", "-c", codex + "; true"}, {opencode}, {opencode}});
    EXPECT_TRUE(zentrova::testing::eventually([&] {
        return f.probe() == ProbeIds{"claude", "codex", "opencode"};
    }));
}

TEST(LiveSessionProbeTest, NoDaemonOrNoChildGivesNothingWithoutReadingTheTable) {
    platform::MainQueue queue;
    zentrova::testing::TempDir home("probenone");
    int reads = 0;
    auto counting = [&reads] {
        ++reads;
        return std::vector<ProbeRow>{{5, 1, "claude"}};
    };
    ProbeIds result{"stale"};
    platform::runToCompletion(queue, [&]() -> platform::Async<void> {
        result = co_await LiveSessionProbe::liveAgents(
            mcp::McpDaemonControlClient::forStateFile(home / "daemon.state.json",
                                                      mcp::McpDaemonControlClient::defaultTransport()),
            counting);
    });
    EXPECT_EQ(result, ProbeIds{});

    if (zentrova::testing::StandInDaemon::node().empty())
        GTEST_SKIP() << "node is not installed";
    ProbeDaemonFixture empty({});
    EXPECT_EQ(empty.probe(counting), ProbeIds{});
    EXPECT_EQ(reads, 0);
    // With a child the table is read once per probe, whatever the number of children.
    ProbeDaemonFixture one(std::vector<std::vector<std::string>>{{"/bin/sleep", "30"}, {"/bin/sleep", "31"}});
    EXPECT_EQ(one.probe(counting), ProbeIds{});
    EXPECT_EQ(reads, 1);
}

TEST(LiveSessionProbeTest, PidsZeroAndOneAreNoDaemonChildren) {
    // The real table reads: this test's own process is in it, with its command line.
    const auto table = LiveSessionProbe::processTable();
    EXPECT_TRUE(std::any_of(table.begin(), table.end(), [](const ProbeRow& row) {
        return row.pid == ::getpid() && row.ppid == ::getppid() && !row.command.empty();
    }));
    // Unmended, a walk from 1 takes in every process, a claude of the user's own included.
    EXPECT_EQ(LiveSessionProbe::agents({1}, {{1, 0, "/sbin/init"}, {2, 1, "/usr/bin/claude"}}),
              ProbeIds{"claude"});
    if (zentrova::testing::StandInDaemon::node().empty())
        GTEST_SKIP() << "node is not installed";
    zentrova::testing::TempDir bin("probemend");
    const auto claude = zentrova::testing::TmuxServer::installFakeAgent(bin.path(), "claude").string();
    // The claude runs beside the daemon (a sibling, not a child); the daemon lists pids 0 and 1.
    ProbeDaemonFixture f({}, R"([{"pid":0},{"pid":1},{"pid":1.0}])");
    ProbeDaemonFixture running({{claude}});
    ASSERT_TRUE(zentrova::testing::eventually([&] { return running.probe() == ProbeIds{"claude"}; }));
    EXPECT_EQ(f.probe(), ProbeIds{});
}

} // namespace live_session_probe_test
