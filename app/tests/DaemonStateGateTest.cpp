/*
 * Checks when the state gate opens, and how the claims of mirror owners are gathered, written and
 * timed. The gate test writes an owner-daemon.json for each case and asks with chosen times, so
 * the beat window and the grace need no waiting. The later tests save state files, collect the
 * live ids from them, write a claim and read it back, and step the schedule through time. Files
 * live in temporary folders, and the process check is replaced except in the test that is about
 * it.
 */
#include "app/Mirror/Engines/DaemonStateGate.hpp"

#include "app/Mirror/Controller/MirrorOwnerClaims.hpp"
#include "app/Mirror/Controller/OwnerClaimSchedule.hpp"
#include "app/Sessions/MirrorStateStore.hpp"
#include "app/Sessions/MirrorTime.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace zentrova::app {
namespace {

using namespace std::chrono_literals;
using WallTime = std::chrono::system_clock::time_point;

const WallTime stateNow = WallTime(std::chrono::milliseconds(1766140000000));

// Takes 64-bit numbers so that a pid too large for the gate can be written. Without ids the key is
// absent, which differs from an empty list.
std::string daemonClaim(std::int64_t version, std::int64_t pid, double heartbeatMs, bool withIds = true) {
    platform::Json json = {{"version", version}, {"pid", pid}, {"heartbeatMs", heartbeatMs}};
    if (withIds) {
        json["ids"] = platform::Json::array({"a"});
    }
    return platform::json::writeCompact(json);
}

TEST(DaemonStateGateTest, OpensForABeatingDaemonElseAfterTheGrace) {
    testing::TempDir dir("gate");
    const double nowMs = MirrorTime::unixMilliseconds(stateNow);
    const std::int32_t self = ::getpid();
    struct Case {
        std::string name;
        std::optional<std::string> file;
        bool aliveAnswer;
        bool openAtStart;
    };
    // The beat may lie up to 30 s away on either side, limits included. The bad pids come with a
    // liveness answer of true, so it is their value that keeps the gate closed. 1LL << 33 would
    // become 0 if it were cut to 32 bits.
    const std::vector<Case> cases = {
        {"beat 30 s ago", daemonClaim(2, self, nowMs - 30000), true, true},
        {"beat 30 s ahead", daemonClaim(2, self, nowMs + 30000), true, true},
        {"beat 31 s ago", daemonClaim(2, self, nowMs - 31000), true, false},
        {"version 1", daemonClaim(1, self, nowMs), true, false},
        {"no ids", daemonClaim(2, self, nowMs, false), true, false},
        {"dead pid", daemonClaim(2, self, nowMs), false, false},
        {"pid 0", daemonClaim(2, 0, nowMs), true, false},
        {"negative pid", daemonClaim(2, -1, nowMs), true, false},
        {"pid past 32 bits", daemonClaim(2, 1LL << 33, nowMs), true, false},
        {"no file", std::nullopt, true, false},
        {"unreadable", std::string("{"), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / "owner-daemon.json";
        // The cases share one folder, so the previous claim has to go or "no file" would read it.
        std::filesystem::remove(file);
        if (c.file) {
            platform::Files::writeAtomically(file, *c.file);
        }
        DaemonStateGate gate{dir.path()};
        gate.alive = [&](std::int32_t) { return c.aliveAnswer; };
        // The second argument starts the grace. At 1 s and 59 s the claim alone decides, and from
        // 60 s on the gate is open even with a dead or broken claim.
        EXPECT_EQ(gate.isOpen(stateNow, stateNow - 1s), c.openAtStart);
        EXPECT_EQ(gate.isOpen(stateNow, stateNow - 59s), c.openAtStart);
        EXPECT_TRUE(gate.isOpen(stateNow, stateNow - 60s));
    }
}

TEST(DaemonStateGateTest, LivenessBySignalZero) {
    EXPECT_TRUE(DaemonStateGate::isAlive(::getpid()));
    // Another user's process answers EPERM and counts as alive; pid 1 belongs to root.
    if (::geteuid() != 0) {
        EXPECT_TRUE(DaemonStateGate::isAlive(1));
    }
    // For kill(), 0 means the caller's own process group, -1 every process it may signal, and
    // other negative values a group. Such a call could succeed, so these values must be refused
    // before it is made.
    EXPECT_FALSE(DaemonStateGate::isAlive(0));
    EXPECT_FALSE(DaemonStateGate::isAlive(-1));
    EXPECT_FALSE(DaemonStateGate::isAlive(-::getpgrp()));
    // Positive and within 32 bits, but far above the pids that Linux or macOS hand out, so no
    // process answers.
    EXPECT_FALSE(DaemonStateGate::isAlive(0x3FFFFFFF));
}

// Collects the map keys of the sessions, not their relay ids. A session counts when it has a relay
// id and is neither ended nor managed.
TEST(DaemonStateGateTest, LiveIdsComeFromEveryStateFile) {
    testing::TempDir dir("claims");
    const auto session = [](std::optional<std::string> relay, bool ended, bool managed, bool shared) {
        MirrorSessionState s;
        s.peltoSessionId = std::move(relay);
        s.ended = ended;
        s.managed = managed;
        // Left untouched when false, so the saved state looks like one where sharing was never
        // set.
        if (shared) {
            s.shared = true;
        }
        return s;
    };
    MirrorState claude;
    claude.sessions = {{"c-live", session("r1", false, false, true)},
                       {"c-ended", session("r2", true, false, true)},
                       {"c-managed", session("r3", false, true, true)},
                       {"c-unsent", session(std::nullopt, false, false, true)},
                       {"both", session("r4", false, false, false)}};
    MirrorStateStore{dir.path(), {1}, "http://127.0.0.1/"}.save(claude);
    MirrorState otherAccount;
    otherAccount.sessions = {{"o-live", session("r5", false, false, false)}};
    MirrorStateStore{dir.path(), {2}, "http://127.0.0.1/"}.save(otherAccount);
    MirrorState codex;
    codex.version = 7; // the listing does not look at the version
    // "both" is live in two files but shared only in this one. It must be listed once, and one
    // sharing file is enough to put it among the shared ids.
    codex.sessions = {{"both", session("r6", false, false, true)},
                      {"x-live", session("r7", false, false, false)}};
    MirrorStateStore{dir / "codex", {1}, "http://127.0.0.1/"}.save(codex);
    // A state file that cannot be parsed must not hide the ids found in the others.
    platform::Files::writeAtomically(dir / "dsh" / "state-broken.json", "{");
    platform::Files::writeAtomically(dir / "dsh" / "other.json", claude.encode().dump());

    const auto live = MirrorOwnerClaims::liveIdSets(dir.path());
    // The lists are compared in order, so the ids have to come out sorted and without duplicates.
    EXPECT_EQ(live.ids, (std::vector<std::string>{"both", "c-live", "o-live", "x-live"}));
    EXPECT_EQ(live.shared, (std::vector<std::string>{"both", "c-live"}));
    EXPECT_TRUE(MirrorOwnerClaims::liveIdSets(dir / "missing").ids.empty());
}

TEST(DaemonStateGateTest, OwnerClaimFileAndSchedule) {
    testing::TempDir dir("claim");
    const auto on = MirrorOwnerClaims::claim(true, 42, stateNow + 500us, {{"a", "b"}, {"b"}});
    MirrorOwnerClaims::write(dir.path(), on);
    const auto read = MirrorOwnerClaims::File::decode(
        platform::json::parse(*platform::Files::read(dir / "owner-mac.json")));
    EXPECT_EQ(read, on);
    EXPECT_EQ(read.heartbeatMs, 1766140000001.0); // 0.5 ms rounds away from zero
    // Only the owner may read or write the claim file.
    EXPECT_EQ(testing::fileMode(dir / "owner-mac.json"), 0600U);
    // A claim that is switched off carries no ids, even when live ones are passed in.
    const auto off = MirrorOwnerClaims::claim(false, 42, stateNow, {{"a"}, {"a"}});
    EXPECT_TRUE(off.ids.empty());
    EXPECT_TRUE(off.sharedIds.empty());
    EXPECT_FALSE(off.enabled);

    // Each true answer restarts the interval. After the flag change at 7.9 s, 15.8 s is only 7.9 s
    // later and not yet due, while 15.9 s makes 8.0 s and is.
    OwnerClaimSchedule schedule;
    EXPECT_TRUE(schedule.take(true, stateNow));
    EXPECT_FALSE(schedule.take(true, stateNow + 7900ms));
    EXPECT_TRUE(schedule.take(false, stateNow + 7900ms)); // a changed flag is due at once
    EXPECT_FALSE(schedule.take(false, stateNow + 15800ms));
    EXPECT_TRUE(schedule.take(false, stateNow + 15900ms));
}

} // namespace
} // namespace zentrova::app
