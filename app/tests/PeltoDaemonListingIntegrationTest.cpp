// Live: the stand-in daemon (daemon/zentrova-daemon.mjs under node) lists what its children file holds,
// re-read at every listing, and the control client reads it over the loopback control server.

#include "app/Inject/DaemonListLog.hpp"
#include "app/Inject/PeltoDaemonControlClient.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/Eventually.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

namespace zentrova::app {
namespace {

class ListingDaemon {
public:
    ListingDaemon(const testing::TempDir& dir, const std::filesystem::path& childrenFile) {
        const std::string script =
            (testing::TestEnvironment::sourceDir() / "daemon/zentrova-daemon.mjs").string();
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("XDG_DATA_HOME=", 0) != 0 && entry.rfind("ZENTROVA_HOME_DIR=", 0) != 0)
                environment.push_back(entry);
        }
        environment.push_back("ZENTROVA_HOME_DIR=" + (dir / "home").string());
        environment.push_back("XDG_DATA_HOME=" + (dir / "data").string());
        environment.push_back("ZENTROVA_DAEMON_CHILDREN_FILE=" + childrenFile.string());
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = {"node", script, "daemon", "start-sync"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&pid_, "node", nullptr, nullptr, argv.data(), envp.data()) != 0) {
            ADD_FAILURE() << "node is needed for the stand-in daemon";
            pid_ = 0;
        }
    }
    ListingDaemon(const ListingDaemon&) = delete;
    ListingDaemon& operator=(const ListingDaemon&) = delete;
    ~ListingDaemon() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

private:
    pid_t pid_ = 0;
};

TEST(PeltoDaemonListingIntegrationTest, ListsTheChildrenFileAtEveryRequest) {
    testing::TempDir dir("listing");
    const auto childrenFile = dir / "children.jsonl";
    std::ofstream(childrenFile) << R"({"peltoSessionId":"relay-1","pid":101})"
                                << "\n";
    ListingDaemon daemon(dir, childrenFile);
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
