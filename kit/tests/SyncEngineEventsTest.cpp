// The connection and freshness loops in virtual time: short drops never show and the reconnect work
// runs once per return, long drops show the channel's state after the grace, and computers that fall
// silent while the phone listens in the foreground are shown offline.

#include "kit/tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

/// The connection loop of an engine, fed by the test.
class SyncEngineEventsTest : public ::testing::Test {
protected:
    // The connection loop starts here and stays suspended between reports, so a test only has to
    // feed it states.
    SyncEngineEventsTest() {
        engine = harness.make();
        auto target = engine;
        loop = harness.begin([target]() -> platform::Async<void> { co_await target->runConnectionStates(); });
    }
    // The loop would otherwise go on waiting for states, so it is cancelled while the harness and
    // the engine still exist.
    ~SyncEngineEventsTest() override { loop.cancel(); }

    // Draining lets the loop take in the state before the next check; without it the test would
    // look at the engine as it was before the report.
    void report(const RealtimeConnectionState& state) {
        harness.realtime->states.yield(state);
        harness.queue.drain();
    }
    // Reads the state in the snapshot, which the user sees. It can stay behind what the channel
    // last reported.
    SyncConnectionState shown() {
        SyncConnectionState state;
        harness.onEngine(
            [&](SyncCoordinator& e) { state = SyncCoordinatorTestPeer::snapshot(e).connection; });
        return state;
    }
    /// The reconnect work tells the new connection the app state first.
    std::size_t reconnects() const { return harness.realtime->appStates.size(); }

    // Declared first and so destroyed last, after the loop handle and the engine reference.
    SyncEngineHarness harness;
    std::shared_ptr<SyncCoordinator> engine;
    platform::TaskHandle loop;
};

// Compares two views of the same drop: the engine's own bookkeeping reacts at once, while the
// shown state does not move.
TEST_F(SyncEngineEventsTest, AShortDropNeverShowsYetTheReturnRunsTheReconnectOnce) {
    report(RealtimeConnectionState::connected());
    EXPECT_EQ(shown(), SyncConnectionState::connected());
    EXPECT_EQ(reconnects(), 1u);
    report(RealtimeConnectionState::connected());
    EXPECT_EQ(reconnects(), 1u) << "a second connected report runs nothing";

    report(RealtimeConnectionState::disconnected("ping timeout"));
    // The drop is recorded immediately, which is how the later return counts as a new connection
    // and runs the reconnect work a second time.
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_FALSE(SyncCoordinatorTestPeer::connectedAt(e));
        EXPECT_TRUE(SyncCoordinatorTestPeer::lastNotConnectedAt(e));
    });
    // Five seconds lies inside the grace of 9,000 ms that the next test measures.
    harness.advance(std::chrono::seconds(5));
    EXPECT_EQ(shown(), SyncConnectionState::connected());
    report(RealtimeConnectionState::connected());
    // Now 15 s have passed since the drop. A grace timer that the return had not stopped would
    // have fired by now and changed the shown state.
    harness.advance(std::chrono::seconds(10));
    EXPECT_EQ(shown(), SyncConnectionState::connected());
    EXPECT_EQ(reconnects(), 2u);
}

// The second report changes the text but does not restart the grace: 4,000 plus 4,900 ms is still
// connected, and the last 100 ms complete 9,000 ms counted from the first drop.
TEST_F(SyncEngineEventsTest, ALongDropShowsTheChannelsLatestStateAfterTheGrace) {
    report(RealtimeConnectionState::connected());
    report(RealtimeConnectionState::disconnected("ping timeout"));
    harness.advance(std::chrono::milliseconds(4000));
    report(RealtimeConnectionState::disconnected("transport close"));
    harness.advance(std::chrono::milliseconds(4900));
    EXPECT_EQ(shown(), SyncConnectionState::connected());
    harness.advance(std::chrono::milliseconds(100));
    // The reason shown is that of the later report, so the state is read when the grace ends and
    // not when it begins.
    EXPECT_EQ(shown(), SyncConnectionState::offline("transport close"));
}

TEST_F(SyncEngineEventsTest, ADropRightAfterComingToTheForegroundShowsOnlyAfter12Seconds) {
    report(RealtimeConnectionState::connected());
    // Notes the foreground at the harness clock's current time, right before the drop, so the
    // longer grace applies.
    harness.onEngine([&](SyncCoordinator& e) {
        SyncCoordinatorTestPeer::connectionDisplay(e).noteForeground(harness.clock.now());
    });
    report(RealtimeConnectionState::connecting());
    // Ten seconds would be enough to show an ordinary drop, so staying connected here proves the
    // longer limit. Two more seconds reach 12.
    harness.advance(std::chrono::seconds(10));
    EXPECT_EQ(shown(), SyncConnectionState::connected());
    harness.advance(std::chrono::seconds(2));
    EXPECT_EQ(shown(), SyncConnectionState::connecting());
}

/// A computer record as the relay lists it.
Machine eventsMachine(const std::string& id, bool active) {
    Machine machine;
    machine.id = id;
    machine.active = active;
    // A fixed old time. The freshness tests measure silence from the local heartbeat instead: if
    // this value counted, even the 70,000 ms row would be far past the limit.
    machine.activeAt = 1;
    return machine;
}

// The limit itself is still allowed: 70,000 ms keeps the computer online and 70,001 ms does not.
// The other two rows are silent for 500,000 ms but the phone was not listening, so the silence
// proves nothing.
TEST(SyncEngineEventsFreshnessTest, SilenceMarksAComputerOfflineOnlyPastTheLimitAndInTheForeground) {
    struct Case {
        std::string name;
        std::int64_t silence;
        bool connected;
        bool active;
        bool offline;
    };
    const std::vector<Case> cases = {
        {"70,000 ms", 70'000, true, true, false},
        {"70,001 ms", 70'001, true, true, true},
        {"not connected", 500'000, false, true, false},
        {"in the background", 500'000, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncEngineHarness harness;
        harness.make();
        // Used both as the clock override and as the argument below, so the rebuild and the
        // evaluation agree on the time.
        const std::int64_t now = 2'000'000'000'000;
        harness.onEngine([&](SyncCoordinator& e) {
            SyncCoordinatorTestPeer::snapshot(e).connection =
                c.connected ? SyncConnectionState::connected() : SyncConnectionState::connecting();
            SyncCoordinatorTestPeer::appActive(e) = c.active;
            SyncCoordinatorTestPeer::machineRecords(e)["m1"] = eventsMachine("m1", true);
            SyncCoordinatorTestPeer::machineHeartbeatLocal(e)["m1"] = now - c.silence;
            SyncCoordinatorTestPeer::machineClockOverride(e) = now;
            // Puts the computer into the snapshot as online first, so that the evaluation has a
            // shown state to change.
            e.rebuildMachines();
            e.evaluateMachineFreshness(now);
            // A failed assertion leaves only this lambda, which is enough because the checks that
            // index the list are all inside it.
            ASSERT_EQ(SyncCoordinatorTestPeer::snapshot(e).machines.size(), 1u);
            EXPECT_EQ(SyncCoordinatorTestPeer::snapshot(e).machines[0].isOnline, !c.offline);
            // A computer that fell silent goes straight to offline, without being shown as
            // reconnecting in between.
            EXPECT_FALSE(SyncCoordinatorTestPeer::snapshot(e).machines[0].isReconnecting);
            EXPECT_EQ(SyncCoordinatorTestPeer::machineRecords(e)["m1"].active, !c.offline);
            EXPECT_EQ(SyncCoordinatorTestPeer::machineHeartbeatLocal(e)["m1"],
                      c.connected && c.active ? now - c.silence : now)
                << "while not listening, silence counts from now";
        });
    }
}

// Neither computer is active, so only the time since they went offline decides how they are shown.
TEST(SyncEngineEventsFreshnessTest, AShownPresenceThatNoLongerMatchesTheTimeRebuilds) {
    SyncEngineHarness harness;
    harness.make();
    const std::int64_t now = 2'000'000'000'000;
    harness.onEngine([&](SyncCoordinator& e) {
        SyncCoordinatorTestPeer::machineClockOverride(e) = now;
        SyncCoordinatorTestPeer::machineRecords(e)["ten"] = eventsMachine("ten", false);
        SyncCoordinatorTestPeer::machineRecords(e)["fifty"] = eventsMachine("fifty", false);
        // The first rebuild sees 1 s and 40 s offline. Moving these starts back afterwards has the
        // effect of time passing while `now` stays the same.
        SyncCoordinatorTestPeer::machineOfflineSince(e)["ten"] = now - 1'000;
        SyncCoordinatorTestPeer::machineOfflineSince(e)["fifty"] = now - 40'000;
        e.rebuildMachines();
        // Time passes: 10 s offline is reconnecting, 50 s is offline.
        SyncCoordinatorTestPeer::machineOfflineSince(e)["ten"] = now - 10'000;
        SyncCoordinatorTestPeer::machineOfflineSince(e)["fifty"] = now - 50'000;
        e.evaluateMachineFreshness(now);
        // Keyed by id, so the check does not depend on the snapshot's order. A reconnecting
        // computer still counts as online, hence the pair of two trues.
        std::map<std::string, std::pair<bool, bool>> shown;
        for (const auto& summary : SyncCoordinatorTestPeer::snapshot(e).machines)
            shown[summary.id] = {summary.isOnline, summary.isReconnecting};
        EXPECT_EQ(shown, (std::map<std::string, std::pair<bool, bool>>{{"ten", {true, true}},
                                                                       {"fifty", {false, false}}}));

        // A computer in the snapshot without a record never rebuilds.
        SyncCoordinatorTestPeer::machineRecords(e).clear();
        SyncCoordinatorTestPeer::machineOfflineSince(e).clear();
        // Copied before the call. A rebuild would start from the emptied records and lose both
        // computers, so an unchanged list shows that none took place.
        auto before = SyncCoordinatorTestPeer::snapshot(e).machines;
        e.evaluateMachineFreshness(now + 100'000);
        EXPECT_EQ(SyncCoordinatorTestPeer::snapshot(e).machines, before);
    });
}

// Silence counted across a sleep would blame the computer for the phone's pause. The late tick
// therefore restarts the heartbeat, and only silence after it counts.
TEST(SyncEngineEventsFreshnessTest, ATickAfterASuspensionRestartsEveryHeartbeatClock) {
    SyncEngineHarness harness;
    auto engine = harness.make();
    const std::int64_t start = harness.clock.nowMs();
    harness.onEngine([&](SyncCoordinator& e) {
        SyncCoordinatorTestPeer::snapshot(e).connection = SyncConnectionState::connected();
        SyncCoordinatorTestPeer::machineRecords(e)["m1"] = eventsMachine("m1", true);
        // One second short of the limit. At the late tick the silence would be 78 s, so without
        // the restart the computer would be marked offline.
        SyncCoordinatorTestPeer::machineHeartbeatLocal(e)["m1"] = start - 69'000;
        e.rebuildMachines();
    });
    auto loop =
        harness.begin([engine]() -> platform::Async<void> { co_await engine->runMachineFreshness(); });
    // The phone sleeps for 7 s between ticks: the tick lands 9 s after the previous one.
    harness.clock.advance(std::chrono::seconds(7));
    harness.advance(std::chrono::seconds(2));
    harness.onEngine([&](SyncCoordinator& e) {
        EXPECT_EQ(SyncCoordinatorTestPeer::machineHeartbeatLocal(e)["m1"], start + 9'000);
        EXPECT_TRUE(SyncCoordinatorTestPeer::machineRecords(e)["m1"].active);
    });
    // Ordinary ticks count the silence on: 70 s after the reset is not yet past the limit.
    for (int i = 0; i < 35; ++i)
        harness.advance(std::chrono::seconds(2));
    // The 35 ticks of 2 s add up to exactly 70,000 ms of silence, which the limit still allows.
    harness.onEngine(
        [](SyncCoordinator& e) { EXPECT_TRUE(SyncCoordinatorTestPeer::machineRecords(e)["m1"].active); });
    // The 36th tick makes 72,000 ms, the first one past the limit.
    harness.advance(std::chrono::seconds(2));
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_FALSE(SyncCoordinatorTestPeer::machineRecords(e)["m1"].active)
            << "silent for more than 70 s after the reset";
        // The engine remembers that the computer was online before it fell silent.
        EXPECT_TRUE(SyncCoordinatorTestPeer::machineWasOnline(e).contains("m1"));
    });
    // The loop does not end by itself. Cancelling and then draining lets it finish while the
    // harness still exists.
    loop.cancel();
    harness.queue.drain();
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
