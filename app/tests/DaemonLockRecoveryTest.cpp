/*
 * Feeds the lock recovery policy scripted facts about one process and compares the action it
 * picks. The decide() helper connects a DaemonWorld to the policy's four hooks, runs the coroutine
 * to its end on a local queue and returns the action. Lock texts come from jsonLock() or are
 * written by hand, and ages are measured from one fixed time, so no real process or clock takes
 * part. The world also counts questions, which lets a test check what the policy did not ask.
 */
#include "app/Daemon/DaemonLockRecovery.hpp"

#include "platform/runtime/MainQueue.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using platform::Async;
using ClockWallTime = platform::Clock::WallTime;
using namespace std::chrono_literals;

namespace {

// A fixed time in whole seconds, so limits such as exactly 90 s can be hit and the conversion to
// milliseconds loses nothing.
const ClockWallTime lockNow = ClockWallTime(std::chrono::seconds(1'700'000'000));

std::int64_t msSinceEpoch(ClockWallTime t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Tests fill this by position as alive, info, responds, so the order of the first three fields
// matters. The counters stay at zero until a hook runs.
struct DaemonWorld {
    bool alive = true;
    std::optional<DaemonLockFile::ProcessInfo> info;
    bool responds = false;
    int infoCalls = 0;
    int respondsCalls = 0;
};

// Takes the world by reference because the hooks raise its counters and the caller reads them
// afterwards.
DaemonLockAction decide(DaemonWorld& world, std::optional<std::string> lock) {
    DaemonLockRecovery policy;
    policy.isAlive = [&](std::int32_t) { return world.alive; };
    policy.processInfo = [&](std::int32_t) -> Async<std::optional<DaemonLockFile::ProcessInfo>> {
        ++world.infoCalls;
        co_return world.info;
    };
    policy.responds = [&](std::int32_t) -> Async<bool> {
        ++world.respondsCalls;
        co_return world.responds;
    };
    policy.now = [] { return lockNow; };
    DaemonLockAction action;
    platform::MainQueue queue;
    // The coroutine reads its captures through the lambda object. That temporary lives until the
    // end of this statement, which covers the whole run, and action is set by then.
    platform::runToCompletion(queue, [&]() -> Async<void> { action = co_await policy.decide(lock); });
    return action;
}

// A time that is not given leaves its key out instead of writing null. With procStart one hour
// before lockNow the text is {"pid": 4242, "procStart": 1699996400000}.
std::string jsonLock(std::optional<ClockWallTime> procStart, std::optional<ClockWallTime> startedAt) {
    std::string text = "{\"pid\": 4242";
    if (procStart)
        text += ", \"procStart\": " + std::to_string(msSinceEpoch(*procStart));
    if (startedAt)
        text += ", \"startedAt\": " + std::to_string(msSinceEpoch(*startedAt));
    return text + "}";
}

} // namespace

TEST(DaemonLockRecoveryTest, DecidesFromTheLockAndTheProcessItNames) {
    const auto started = lockNow - 1h;
    const DaemonLockFile::ProcessInfo ours{started, "node /x/dist/index.mjs daemon start-sync"};
    const DaemonLockFile::ProcessInfo foreign{started, "sleep 1000"};
    struct Case {
        const char* name;
        std::optional<std::string> lock;
        bool alive;
        std::optional<DaemonLockFile::ProcessInfo> info;
        bool responds;
        DaemonLockAction expected;
    };
    // The pid 2147483648 is one past the 32-bit maximum, so that lock counts as damaged. A start
    // time 2 s off still matches, 10 s off means the pid was reused. A bare number carries no
    // start time, so there the command line decides, and the age comes from the process itself: 10
    // s is young, one hour is old.
    const std::vector<Case> cases{
        {"no lock", std::nullopt, true, ours, false, DaemonLockAction::nothing()},
        {"damaged", std::string("{\"pid\": 2147483648}"), true, ours, false,
         DaemonLockAction::removeLock("锁文件已损坏")},
        {"gone", jsonLock(started, {}), false, ours, false,
         DaemonLockAction::removeLock("进程 4242 已不存在")},
        {"pid reused, even though it answers", jsonLock(started + 10s, {}), true, ours, true,
         DaemonLockAction::removeLock("进程号 4242 已被其他程序占用")},
        {"answers", jsonLock(started + 2s, {}), true, ours, true, DaemonLockAction::leave(4242, "running")},
        {"no process information", jsonLock(started, {}), true, std::nullopt, false,
         DaemonLockAction::leave(4242, "unknown")},
        {"ours, started 30 s ago", jsonLock(started, lockNow - 30s), true, ours, false,
         DaemonLockAction::leave(4242, "starting")},
        {"ours, started 120 s ago", jsonLock(started, lockNow - 120s), true, ours, false,
         DaemonLockAction::stopHolder(4242)},
        {"ours, exactly 90 s", jsonLock(started, lockNow - 90s), true, ours, false,
         DaemonLockAction::stopHolder(4242)},
        {"start matches, foreign command line", jsonLock(started, {}), true, foreign, false,
         DaemonLockAction::stopHolder(4242)},
        {"legacy, our command line, old", std::string("4242"), true, ours, false,
         DaemonLockAction::stopHolder(4242)},
        {"legacy, our command line, young", std::string("4242"), true,
         DaemonLockFile::ProcessInfo{lockNow - 10s, ours.command}, false,
         DaemonLockAction::leave(4242, "starting")},
        {"legacy, foreign", std::string("4242"), true, foreign, false,
         DaemonLockAction::removeLock("进程号 4242 属于其他程序")},
    };
    for (const auto& c : cases) {
        DaemonWorld world{c.alive, c.info, c.responds};
        EXPECT_EQ(decide(world, c.lock), c.expected) << c.name;
    }
}

// An answer outweighs missing process information: the same missing information without an answer
// gives "unknown" in the table above.
TEST(DaemonLockRecoveryTest, AsksForProcessInformationOnceBeforeAskingWhetherItAnswers) {
    DaemonWorld world{true, std::nullopt, true};
    EXPECT_EQ(decide(world, std::string("4242")), DaemonLockAction::leave(4242, "running"));
    EXPECT_EQ(world.infoCalls, 1);
    EXPECT_EQ(world.respondsCalls, 1);
    // A dead pid settles the matter before either question, so the sum of both counters stays
    // zero.
    DaemonWorld dead{false, std::nullopt, true};
    decide(dead, std::string("4242"));
    EXPECT_EQ(dead.infoCalls + dead.respondsCalls, 0);
}

TEST(DaemonLockRecoveryTest, DescribesActionsForTheLog) {
    EXPECT_EQ(DaemonLockAction::removeLock("x").description(), "removeLock(why: \"x\")");
    EXPECT_EQ(DaemonLockAction::stopHolder(4242).description(), "stopHolder(pid: 4242)");
    EXPECT_EQ(DaemonLockAction::leave(4242, "running").description(), "leave(pid: 4242, why: \"running\")");
    EXPECT_EQ(DaemonLockAction::nothing().description(), "none");
}
