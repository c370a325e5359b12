// The app's lifecycle hooks: how long the app was away decides between a plain connect and a forced
// reconnect, the background keeps its first moment, the reconnect triggers pick the refresh reason,
// resuming restarts the computers' clocks, and the focused session reaches the relay. Also the
// reconnect work a returning connection runs: its pending opens and its computer clocks.

#include "kit/tests/SyncEngineDecodeFixtures.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

// The canned answer and the request counts both use this text as their key. Counting requests on
// it is how the tests tell whether a refresh went out or was held back.
const std::string foregroundSessionsRoute = "GET /v2/sessions";

// GoogleTest builds a new fixture for each test, so connect counts and recorded triggers start
// from nothing. Both list routes are answered before the engine is made, with no sessions and no
// computers, so a refresh set off by a hook succeeds without bringing in records that a test did
// not put there.
class SyncEngineForegroundTest : public ::testing::Test {
protected:
    SyncEngineForegroundTest() {
        harness.routes->answerJSON(foregroundSessionsRoute, 200,
                                   {{"sessions", platform::Json::array()}, {"hasNext", false}});
        harness.routes->answerJSON("GET /v1/machines", 200, platform::Json::array());
        engine = harness.make();
    }
    // The step hands back the engine's own coroutine and the inner lambda awaits it, so a test
    // names just the one call it wants. The expectations after a run rely on that call having
    // finished.
    void run(std::function<platform::Async<void>(SyncCoordinator&)> step) {
        auto target = engine;
        harness.run([target, step]() -> platform::Async<void> { co_await step(*target); });
    }
    /// Entering the background pauses 80 ms before it sends the acknowledgements.
    void background() {
        auto target = engine;
        bool done = false;
        // The hook is started with begin because it cannot finish yet: its pause ends only when
        // the test moves the time forward below.
        harness.begin([target, &done]() -> platform::Async<void> {
            co_await target->appDidEnterBackground();
            done = true;
        });
        harness.advance(std::chrono::milliseconds(80));
        // The flag is set after the hook returns, so this shows that 80 ms is enough for the hook
        // to run to its end, and that callers go on with a completed background entry.
        EXPECT_TRUE(done);
    }

    // Declared before the engine, so it exists when the constructor body uses it, and the fixture
    // lets go of its engine reference before the harness is destroyed.
    SyncEngineHarness harness;
    std::shared_ptr<SyncCoordinator> engine;
};

TEST_F(SyncEngineForegroundTest, TimeAwayDecidesBetweenConnectingAndAForcedReconnect) {
    run([](SyncCoordinator& e) { return e.appDidBecomeActive(); });
    EXPECT_EQ(harness.realtime->connects, 1) << "the first activation after launch connects";
    EXPECT_TRUE(harness.realtime->reconnects.empty());

    background();
    harness.onEngine([](SyncCoordinator& e) { EXPECT_FALSE(SyncCoordinatorTestPeer::appActive(e)); });
    // The background's own 80 ms pause counts as time away.
    harness.clock.advance(std::chrono::milliseconds(9'920));
    // 80 ms plus 9,920 ms makes exactly 10,000 ms, and the limit itself still belongs to the plain
    // connect. One more millisecond in the advance above would no longer test the boundary.
    run([](SyncCoordinator& e) { return e.appDidBecomeActive(); });
    EXPECT_EQ(harness.realtime->connects, 2) << "exactly 10 s away connects";
    EXPECT_TRUE(harness.realtime->reconnects.empty());

    background();
    harness.clock.advance(std::chrono::seconds(5));
    // A second entry keeps the first moment of the stay.
    background();
    harness.clock.advance(std::chrono::milliseconds(5'340));
    run([](SyncCoordinator& e) { return e.appDidBecomeActive(); });
    EXPECT_EQ(harness.realtime->connects, 2);
    // The stay adds up to 80 + 5,000 + 80 + 5,340 = 10,500 ms. Had the second entry replaced the
    // first moment, only 5,420 ms would count and the engine would have made a plain connect
    // instead.
    ASSERT_EQ(harness.realtime->reconnectTriggers.size(), 1u);
    EXPECT_EQ(harness.realtime->reconnectTriggers[0],
              ReconnectTrigger::foreground(std::chrono::milliseconds(10'500)));
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::appActive(e));
        // The stored moment is cleared on return, so a later activation cannot measure from a stay
        // that is already over.
        EXPECT_FALSE(SyncCoordinatorTestPeer::backgroundedAt(e));
    });
    // The second background entry leaves the stored moment alone but still reports its state,
    // hence the two false values in a row.
    EXPECT_EQ(harness.realtime->appStates, (std::vector<bool>{true, false, true, false, false, true}));
}

TEST_F(SyncEngineForegroundTest, TheReconnectTriggerPicksTheRefreshReason) {
    run([](SyncCoordinator& e) { return e.refreshAll(SyncCoordinator::RefreshReason::user); });
    ASSERT_EQ(harness.routes->count(foregroundSessionsRoute), 1u);
    // No connect runs in this test. Setting the moment by hand makes the engine treat itself as
    // connected, which is why the reconnects below go out without a connect first.
    harness.onEngine(
        [&](SyncCoordinator& e) { SyncCoordinatorTestPeer::connectedAt(e) = harness.clock.now(); });
    // An automatic refresh right after a good one is paced away; a user's is not.
    run([](SyncCoordinator& e) { return e.reconnect(ReconnectTrigger::selfHeal()); });
    EXPECT_EQ(harness.routes->count(foregroundSessionsRoute), 1u);
    run([](SyncCoordinator& e) { return e.reconnect(ReconnectTrigger::userRequest()); });
    EXPECT_EQ(harness.routes->count(foregroundSessionsRoute), 2u);
    run([](SyncCoordinator& e) { return e.reconnectNow(); });
    EXPECT_EQ(harness.routes->count(foregroundSessionsRoute), 3u);
    EXPECT_EQ(harness.realtime->connects, 0) << "connected: no connect before the reconnect request";
    // The self-healing request is in the list although its refresh was held back: pacing applies
    // to the refresh, not to the reconnect. reconnectNow counts as a user request, so it refreshes
    // too.
    EXPECT_EQ(harness.realtime->reconnects,
              (std::vector<ReconnectTrigger::Kind>{ReconnectTrigger::Kind::selfHeal,
                                                   ReconnectTrigger::Kind::userRequest,
                                                   ReconnectTrigger::Kind::userRequest}));
}

TEST_F(SyncEngineForegroundTest, ResumingRestartsOnlyTheComputerClocksThatExist) {
    run([](SyncCoordinator& e) { return e.appDidBecomeActive(); });
    harness.onEngine([](SyncCoordinator& e) {
        // An activation with both maps empty leaves them empty, so restarting writes to existing
        // entries and creates none.
        EXPECT_TRUE(SyncCoordinatorTestPeer::machineHeartbeatLocal(e).empty());
        EXPECT_TRUE(SyncCoordinatorTestPeer::machineOfflineSince(e).empty());
        SyncCoordinatorTestPeer::machineHeartbeatLocal(e) = {{"a", 1}, {"b", 2}};
        SyncCoordinatorTestPeer::machineOfflineSince(e) = {{"c", 3}};
    });
    harness.clock.advance(std::chrono::seconds(3));
    // Read after the clock has moved, so the restarted entries can be compared exactly. No
    // background entry lies between the two activations, which shows that the restart does not
    // depend on time away.
    const std::int64_t now = harness.clock.nowMs();
    run([](SyncCoordinator& e) { return e.appDidBecomeActive(); });
    harness.onEngine([&](SyncCoordinator& e) {
        EXPECT_EQ(SyncCoordinatorTestPeer::machineHeartbeatLocal(e),
                  (std::map<std::string, std::int64_t>{{"a", now}, {"b", now}}));
        EXPECT_EQ(SyncCoordinatorTestPeer::machineOfflineSince(e),
                  (std::map<std::string, std::int64_t>{{"c", now}}));
    });
}

TEST_F(SyncEngineForegroundTest, TheFocusedSessionIsStoredAndPassedOnAbsenceIncluded) {
    run([](SyncCoordinator& e) { return e.setFocusedSession(std::string("s1")); });
    harness.onEngine(
        [](SyncCoordinator& e) { EXPECT_EQ(SyncCoordinatorTestPeer::focusedSessionID(e), "s1"); });
    // Clearing the focus is a call of its own that carries no value. If it were dropped, the
    // transport would still have s1 as the last focus it was told.
    run([](SyncCoordinator& e) { return e.setFocusedSession(std::nullopt); });
    harness.onEngine([](SyncCoordinator& e) { EXPECT_FALSE(SyncCoordinatorTestPeer::focusedSessionID(e)); });
    EXPECT_EQ(harness.realtime->focused, (std::vector<std::optional<std::string>>{"s1", std::nullopt}));
}

TEST_F(SyncEngineForegroundTest, AReturningConnectionCatchesUpTheOpenSessionsAndRestartsClocks) {
    auto gate = std::make_shared<SyncEnginePendingOpensGate>();
    for (int i = 0; i < 15; ++i)
        gate->pending.push_back("p" + std::to_string(i));
    harness.onEngine([&](SyncCoordinator& e) {
        SyncCoordinatorTestPeer::detailCacheGate(e) = gate;
        // Every pending session gets a crypto, a record and, further down, an answered route. A
        // missing request for p10 therefore cannot be blamed on missing set-up.
        for (int i = 0; i < 15; ++i) {
            const std::string id = "p" + std::to_string(i);
            SyncCoordinatorTestPeer::sessionCryptos(e).insert_or_assign(id, decodeFixtureCrypto());
            Session record;
            record.id = id;
            SyncCoordinatorTestPeer::sessionRecords(e)[id] = record;
        }
        // Indexing creates the entry, and its presence is what makes p3 an open session. With the
        // last sequence below, this is all that sets it apart from the other fourteen.
        SyncCoordinatorTestPeer::openTimelines(e)["p3"];
        SyncCoordinatorTestPeer::lastSequence(e)["p3"] = 1;
        SyncCoordinatorTestPeer::machineHeartbeatLocal(e) = {{"a", 1}};
        SyncCoordinatorTestPeer::machineOfflineSince(e) = {{"b", 2}};
    });
    for (int i = 0; i < 15; ++i)
        harness.routes->answerJSON("GET /v3/sessions/p" + std::to_string(i) + "/messages", 200,
                                   {{"messages", platform::Json::array()}, {"hasMore", false}});
    const std::int64_t now = harness.clock.nowMs();
    run([](SyncCoordinator& e) { return e.handleReconnect(); });
    EXPECT_EQ(harness.routes->count("GET /v3/sessions/p3/messages"), 1u) << "the open session is caught up";
    EXPECT_EQ(harness.routes->count("GET /v3/sessions/p10/messages"), 0u);
    harness.onEngine([&](SyncCoordinator& e) {
        EXPECT_EQ(SyncCoordinatorTestPeer::machineHeartbeatLocal(e),
                  (std::map<std::string, std::int64_t>{{"a", now}}));
        EXPECT_EQ(SyncCoordinatorTestPeer::machineOfflineSince(e),
                  (std::map<std::string, std::int64_t>{{"b", now}}));
    });
    EXPECT_EQ(harness.realtime->appStates, (std::vector<bool>{true}));
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
