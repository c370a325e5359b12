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
    SyncEngineEventsTest() {
        engine = harness.make();
        auto target = engine;
        loop = harness.begin([target]() -> platform::Async<void> { co_await target->runConnectionStates(); });
    }
    ~SyncEngineEventsTest() override { loop.cancel(); }

    void report(const RealtimeConnectionState& state) {
        harness.realtime->states.yield(state);
        harness.queue.drain();
    }
    SyncConnectionState shown() {
        SyncConnectionState state;
        harness.onEngine([&](SyncCoordinator& e) { state = e.snapshot.connection; });
        return state;
    }
    /// The reconnect work tells the new connection the app state first.
    std::size_t reconnects() const { return harness.realtime->appStates.size(); }

    SyncEngineHarness harness;
    std::shared_ptr<SyncCoordinator> engine;
    platform::TaskHandle loop;
};

TEST_F(SyncEngineEventsTest, AShortDropNeverShowsYetTheReturnRunsTheReconnectOnce) {
    report(RealtimeConnectionState::connected());
    EXPECT_EQ(shown(), SyncConnectionState::connected());
    EXPECT_EQ(reconnects(), 1u);
    report(RealtimeConnectionState::connected());
    EXPECT_EQ(reconnects(), 1u) << "a second connected report runs nothing";

    report(RealtimeConnectionState::disconnected("ping timeout"));
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_FALSE(e.connectedAt);
        EXPECT_TRUE(e.lastNotConnectedAt);
    });
    harness.advance(std::chrono::seconds(5));
    EXPECT_EQ(shown(), SyncConnectionState::connected());
    report(RealtimeConnectionState::connected());
    harness.advance(std::chrono::seconds(10));
    EXPECT_EQ(shown(), SyncConnectionState::connected());
    EXPECT_EQ(reconnects(), 2u);
}

TEST_F(SyncEngineEventsTest, ALongDropShowsTheChannelsLatestStateAfterTheGrace) {
    report(RealtimeConnectionState::connected());
    report(RealtimeConnectionState::disconnected("ping timeout"));
    harness.advance(std::chrono::milliseconds(4000));
    report(RealtimeConnectionState::disconnected("transport close"));
    harness.advance(std::chrono::milliseconds(4900));
    EXPECT_EQ(shown(), SyncConnectionState::connected());
    harness.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(shown(), SyncConnectionState::offline("transport close"));
}

TEST_F(SyncEngineEventsTest, ADropRightAfterComingToTheForegroundShowsOnlyAfter12Seconds) {
    report(RealtimeConnectionState::connected());
    harness.onEngine([&](SyncCoordinator& e) { e.connectionDisplay.noteForeground(harness.clock.now()); });
    report(RealtimeConnectionState::connecting());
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
    machine.activeAt = 1;
    return machine;
}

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
        const std::int64_t now = 2'000'000'000'000;
        harness.onEngine([&](SyncCoordinator& e) {
            e.snapshot.connection =
                c.connected ? SyncConnectionState::connected() : SyncConnectionState::connecting();
            e.appActive = c.active;
            e.machineRecords["m1"] = eventsMachine("m1", true);
            e.machineHeartbeatLocal["m1"] = now - c.silence;
            e.machineClockOverrideForTesting = now;
            e.rebuildMachines();
            e.evaluateMachineFreshness(now);
            ASSERT_EQ(e.snapshot.machines.size(), 1u);
            EXPECT_EQ(e.snapshot.machines[0].isOnline, !c.offline);
            EXPECT_FALSE(e.snapshot.machines[0].isReconnecting);
            EXPECT_EQ(e.machineRecords["m1"].active, !c.offline);
            EXPECT_EQ(e.machineHeartbeatLocal["m1"], c.connected && c.active ? now - c.silence : now)
                << "while not listening, silence counts from now";
        });
    }
}

TEST(SyncEngineEventsFreshnessTest, AShownPresenceThatNoLongerMatchesTheTimeRebuilds) {
    SyncEngineHarness harness;
    harness.make();
    const std::int64_t now = 2'000'000'000'000;
    harness.onEngine([&](SyncCoordinator& e) {
        e.machineClockOverrideForTesting = now;
        e.machineRecords["ten"] = eventsMachine("ten", false);
        e.machineRecords["fifty"] = eventsMachine("fifty", false);
        e.machineOfflineSince["ten"] = now - 1'000;
        e.machineOfflineSince["fifty"] = now - 40'000;
        e.rebuildMachines();
        // Time passes: 10 s offline is reconnecting, 50 s is offline.
        e.machineOfflineSince["ten"] = now - 10'000;
        e.machineOfflineSince["fifty"] = now - 50'000;
        e.evaluateMachineFreshness(now);
        std::map<std::string, std::pair<bool, bool>> shown;
        for (const auto& summary : e.snapshot.machines)
            shown[summary.id] = {summary.isOnline, summary.isReconnecting};
        EXPECT_EQ(shown, (std::map<std::string, std::pair<bool, bool>>{{"ten", {true, true}},
                                                                       {"fifty", {false, false}}}));

        // A computer in the snapshot without a record never rebuilds.
        e.machineRecords.clear();
        e.machineOfflineSince.clear();
        auto before = e.snapshot.machines;
        e.evaluateMachineFreshness(now + 100'000);
        EXPECT_EQ(e.snapshot.machines, before);
    });
}

TEST(SyncEngineEventsFreshnessTest, ATickAfterASuspensionRestartsEveryHeartbeatClock) {
    SyncEngineHarness harness;
    auto engine = harness.make();
    const std::int64_t start = harness.clock.nowMs();
    harness.onEngine([&](SyncCoordinator& e) {
        e.snapshot.connection = SyncConnectionState::connected();
        e.machineRecords["m1"] = eventsMachine("m1", true);
        e.machineHeartbeatLocal["m1"] = start - 69'000;
        e.rebuildMachines();
    });
    auto loop =
        harness.begin([engine]() -> platform::Async<void> { co_await engine->runMachineFreshness(); });
    // The phone sleeps for 7 s between ticks: the tick lands 9 s after the previous one.
    harness.clock.advance(std::chrono::seconds(7));
    harness.advance(std::chrono::seconds(2));
    harness.onEngine([&](SyncCoordinator& e) {
        EXPECT_EQ(e.machineHeartbeatLocal["m1"], start + 9'000);
        EXPECT_TRUE(e.machineRecords["m1"].active);
    });
    // Ordinary ticks count the silence on: 70 s after the reset is not yet past the limit.
    for (int i = 0; i < 35; ++i)
        harness.advance(std::chrono::seconds(2));
    harness.onEngine([](SyncCoordinator& e) { EXPECT_TRUE(e.machineRecords["m1"].active); });
    harness.advance(std::chrono::seconds(2));
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_FALSE(e.machineRecords["m1"].active) << "silent for more than 70 s after the reset";
        EXPECT_TRUE(e.machineWasOnline.contains("m1"));
    });
    loop.cancel();
    harness.queue.drain();
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
