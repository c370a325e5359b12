// The gate against the stand-in daemon (daemon/zentrova-daemon.mjs under node): its owner claim in
// the shared terminal-mirror folder opens the gate at once; a claim that stopped beating, or a daemon
// that is gone, leaves the grace rule to decide.

#include "app/Mirror/Engines/DaemonStateGate.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "testing/Eventually.hpp"
#include "testing/StandInDaemon.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

extern char** environ;

namespace zentrova::app {
namespace {

using namespace std::chrono_literals;

testing::StandInDaemon::Options daemonIn(const testing::TempDir& dir, const std::string& scenario) {
    testing::StandInDaemon::Options o;
    o.home = dir / "home";
    o.dataHome = dir / "data";
    o.environment = {{"ZENTROVA_DAEMON_MIRROR_IDS", "[\"s-1\"]"}};
    o.arguments = {"--scenario=" + scenario};
    o.readyWithin = std::chrono::milliseconds::zero();
    return o;
}

TEST(DaemonStateGateIntegrationTest, OpensAtOnceForABeatingDaemon) {
    testing::TempDir dir("gate");
    const auto folder = dir / "data" / "Zentrova" / "terminal-mirror";
    testing::StandInDaemon daemon(daemonIn(dir, "claim-stop-after=0"));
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
    testing::StandInDaemon daemon(daemonIn(dir, "no-claim"));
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
