// The gate against the stand-in daemon (daemon/zentrova-daemon.mjs under node): its owner claim in
// the shared terminal-mirror folder opens the gate at once; a claim that stopped beating, or a daemon
// that is gone, leaves the grace rule to decide.

#include "app/Mirror/DaemonStateGate.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "testing/Eventually.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace zentrova::app {
namespace {

using namespace std::chrono_literals;

class StandInDaemon {
public:
    StandInDaemon(const testing::TempDir& dir, const std::string& scenario) {
        const std::string script =
            (testing::TestEnvironment::sourceDir() / "daemon/zentrova-daemon.mjs").string();
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("XDG_DATA_HOME=", 0) != 0 && entry.rfind("ZENTROVA_HOME_DIR=", 0) != 0) {
                environment.push_back(entry);
            }
        }
        environment.push_back("ZENTROVA_HOME_DIR=" + (dir / "home").string());
        environment.push_back("XDG_DATA_HOME=" + (dir / "data").string());
        environment.push_back("ZENTROVA_DAEMON_MIRROR_IDS=[\"s-1\"]");
        std::vector<char*> envp;
        for (auto& e : environment) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> args = {"node", script, "daemon", "start-sync", "--scenario=" + scenario};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawnp(&pid_, "node", nullptr, nullptr, argv.data(), envp.data()) != 0) {
            ADD_FAILURE() << "node is needed for the stand-in daemon";
            pid_ = 0;
        }
    }
    StandInDaemon(const StandInDaemon&) = delete;
    StandInDaemon& operator=(const StandInDaemon&) = delete;
    ~StandInDaemon() { stop(); }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = 0;
        }
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = 0;
};

TEST(DaemonStateGateIntegrationTest, OpensAtOnceForABeatingDaemon) {
    testing::TempDir dir("gate");
    const auto folder = dir / "data" / "Zentrova" / "terminal-mirror";
    StandInDaemon daemon(dir, "claim-stop-after=0");
    ASSERT_TRUE(
        zentrova::testing::eventually([&] { return std::filesystem::exists(folder / "owner-daemon.json"); }));
    const auto claim = platform::json::parse(*platform::Files::read(folder / "owner-daemon.json"));
    EXPECT_EQ(claim["version"], 2);
    EXPECT_EQ(claim["pid"], daemon.pid());
    EXPECT_EQ(claim["ids"], platform::Json::array({"s-1"}));
    const auto beat = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(static_cast<std::int64_t>(claim["heartbeatMs"].get<double>())));

    const DaemonStateGate gate{folder};
    EXPECT_TRUE(gate.isOpen(beat + 1s, beat));
    // The claim stopped beating: 31 s later only the grace opens the gate.
    EXPECT_FALSE(gate.isOpen(beat + 31s, beat + 30s));
    EXPECT_TRUE(gate.isOpen(beat + 31s, beat - 29s));

    daemon.stop();
    EXPECT_FALSE(gate.isOpen(beat + 1s, beat));
}

TEST(DaemonStateGateIntegrationTest, NoClaimMeansTheGraceDecides) {
    testing::TempDir dir("gate");
    const auto folder = dir / "data" / "Zentrova" / "terminal-mirror";
    StandInDaemon daemon(dir, "no-claim");
    ASSERT_TRUE(zentrova::testing::eventually(
        [&] { return std::filesystem::exists(dir / "home" / "daemon.state.json"); }));
    EXPECT_FALSE(std::filesystem::exists(folder / "owner-daemon.json"));
    const auto now = std::chrono::system_clock::now();
    const DaemonStateGate gate{folder};
    EXPECT_FALSE(gate.isOpen(now, now - 59s));
    EXPECT_TRUE(gate.isOpen(now, now - 60s));
}

} // namespace
} // namespace zentrova::app
