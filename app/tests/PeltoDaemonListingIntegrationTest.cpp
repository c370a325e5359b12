// Live: the stand-in daemon (daemon/zentrova-daemon.mjs under node) lists what its children file holds,
// re-read at every listing, and the control client reads it over the loopback control server.

#include "app/Sessions/DaemonListLog.hpp"
#include "app/Sessions/PeltoDaemonControlClient.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/Eventually.hpp"
#include "testing/StandInDaemon.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>

namespace zentrova::app {
namespace {

/// The stand-in daemon with a children file.
testing::StandInDaemon::Options peltoListingIn(const testing::TempDir& dir,
                                               const std::filesystem::path& childrenFile) {
    testing::StandInDaemon::Options o;
    o.home = dir / "home";
    o.dataHome = dir / "data";
    o.environment = {{"ZENTROVA_DAEMON_CHILDREN_FILE", childrenFile.string()}};
    o.readyWithin = std::chrono::milliseconds::zero();
    return o;
}

TEST(PeltoDaemonListingIntegrationTest, ListsTheChildrenFileAtEveryRequest) {
    testing::TempDir dir("listing");
    const auto childrenFile = dir / "children.jsonl";
    std::ofstream(childrenFile) << R"({"peltoSessionId":"relay-1","pid":101})"
                                << "\n";
    testing::StandInDaemon daemon(peltoListingIn(dir, childrenFile));
    const auto stateFile = dir / "home" / "daemon.state.json";
    ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(stateFile); }));

    DaemonListLog log;
    PeltoDaemonControlClient client(stateFile, nullptr, &log);
    platform::MainQueue queue;
    std::vector<HandoffDaemonSession> sessions;
    auto list = [&] {
        platform::runToCompletion(queue,
                                  [&]() -> platform::Async<void> { sessions = co_await client.sessions(); });
    };
    ASSERT_TRUE(testing::eventually([&] {
        list();
        return !sessions.empty();
    }));
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].sessionId, "relay-1");
    EXPECT_EQ(sessions[0].pid, 101);

    // A wrapper that starts later appends itself; the next listing has it.
    std::ofstream(childrenFile, std::ios::app)
        << R"({"peltoSessionId":"relay-2","pid":202,"nativeAgent":"codex","nativeInputMode":"terminal-inject","nativeSessionId":"n-2"})"
        << "\n";
    list();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[1].nativeInputMode, "terminal-inject");
}

} // namespace
} // namespace zentrova::app
