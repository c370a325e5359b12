// The engine's life in virtual time: one set of loops however often it starts, the pacing and
// coalescing of refreshes, how a failed or cancelled pass is recorded, a stop that waits for commits
// and leaves nothing in flight, a restart, and a stop in the middle of a refresh after which nothing
// reaches the relay and nothing of the engine keeps running.

#include "kit/tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

const std::string sessionsRoute = "GET /v2/sessions";
const std::string machinesRoute = "GET /v1/machines";

platform::Json lifecycleMachine(const std::string& id) {
    return {{"id", id},       {"seq", 1},      {"createdAt", 1},       {"updatedAt", 1},
            {"active", true}, {"activeAt", 1}, {"metadataVersion", 0}, {"daemonStateVersion", 0}};
}

class SyncEngineLifecycleTest : public ::testing::Test {
protected:
    SyncEngineLifecycleTest() {
        answerSessions(200);
        harness.routes->answerJSON(machinesRoute, 200, platform::Json::array({lifecycleMachine("m1")}));
        engine = harness.make();
    }
    void answerSessions(int status) {
        if (status == 200)
            harness.routes->answerJSON(sessionsRoute, 200,
                                       {{"sessions", platform::Json::array()}, {"hasNext", false}});
        else
            harness.routes->answerJSON(sessionsRoute, status, {{"error", "unavailable"}});
    }
    void start() {
        auto target = engine;
        harness.run([target]() -> platform::Async<void> { co_await target->start(); });
    }
    void stop() {
        auto target = engine;
        harness.run([target]() -> platform::Async<void> { co_await target->stop(); });
    }
    void refresh(SyncCoordinator::RefreshReason reason) {
        auto target = engine;
        harness.run([target, reason]() -> platform::Async<void> { co_await target->refreshAll(reason); });
    }
    platform::TaskHandle beginRefresh(SyncCoordinator::RefreshReason reason) {
        auto target = engine;
        return harness.begin(
            [target, reason]() -> platform::Async<void> { co_await target->refreshAll(reason); });
    }
    std::optional<SyncRefreshFailure> failure() {
        std::optional<SyncRefreshFailure> out;
        harness.onEngine([&](SyncCoordinator& e) { out = e.lastRefreshFailure; });
        return out;
    }
    void elapse(std::chrono::seconds by) { harness.clock.advance(by); }

    SyncEngineHarness harness;
    std::shared_ptr<SyncCoordinator> engine;
};

TEST_F(SyncEngineLifecycleTest, TwoStartsRunOneSetOfLoopsAndAStartAfterStopRunsThemAgain) {
    start();
    start();
    harness.onEngine([](SyncCoordinator& e) { EXPECT_EQ(e.runTasks.size(), 4u); });
    EXPECT_EQ(harness.realtime->connects, 1);
    EXPECT_EQ(harness.realtime->events.streamCount(), 1u);
    EXPECT_EQ(harness.realtime->states.streamCount(), 1u);
    EXPECT_EQ(harness.networkMonitor->starts, 1);
    EXPECT_EQ(harness.routes->count(sessionsRoute), 1u) << "start refreshes once";

    stop();
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_TRUE(e.runTasks.empty());
        EXPECT_EQ(e.snapshot.connection, SyncConnectionState::offline("no-network"));
    });
    EXPECT_EQ(harness.realtime->events.streamCount(), 0u) << "the loops ended";
    EXPECT_EQ(harness.networkMonitor->stops, 1);
    EXPECT_EQ(harness.realtime->disconnects, 1);

    start();
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_EQ(e.runTasks.size(), 4u);
        EXPECT_EQ(e.snapshot.connection, SyncConnectionState::connecting());
    });
    EXPECT_EQ(harness.realtime->connects, 2);
    EXPECT_EQ(harness.realtime->events.streamCount(), 1u);
    stop();
}

TEST_F(SyncEngineLifecycleTest, AutomaticRefreshesWaitFourSecondsAfterASuccessButNotAfterAFailure) {
    using Reason = SyncCoordinator::RefreshReason;
    refresh(Reason::user);
    EXPECT_EQ(harness.routes->count(sessionsRoute), 1u);
    elapse(std::chrono::seconds(3));
    refresh(Reason::automatic);
    EXPECT_EQ(harness.routes->count(sessionsRoute), 1u) << "3 s after a success: skipped";
    refresh(Reason::user);
    EXPECT_EQ(harness.routes->count(sessionsRoute), 2u) << "a user refresh is never paced";
    elapse(std::chrono::seconds(5));
    refresh(Reason::automatic);
    EXPECT_EQ(harness.routes->count(sessionsRoute), 3u) << "5 s after: runs";

    answerSessions(503);
    refresh(Reason::user);
    ASSERT_TRUE(failure());
    const auto afterFailure = harness.routes->count(sessionsRoute);
    elapse(std::chrono::seconds(3));
    refresh(Reason::automatic);
    EXPECT_GT(harness.routes->count(sessionsRoute), afterFailure) << "3 s after a failure: runs";
}

TEST_F(SyncEngineLifecycleTest, RequestsWhileARefreshRunsMakeOneMorePassAtMost) {
    using Reason = SyncCoordinator::RefreshReason;
    std::vector<std::string> signposts;
    platform::Signposter::setObserver([&](const platform::Signposter::Record& record) {
        if (record.name == "refreshAll")
            signposts.push_back(record.phase == platform::Signposter::Record::Phase::begin ? "begin" : "end");
    });
    harness.routes->hold(sessionsRoute);
    auto running = beginRefresh(Reason::user);
    harness.onEngine([](SyncCoordinator& e) { EXPECT_TRUE(e.snapshot.isRefreshing); });
    refresh(Reason::user);
    refresh(Reason::user);
    refresh(Reason::automatic);
    harness.onEngine([](SyncCoordinator& e) { EXPECT_TRUE(e.needsRefresh); });
    EXPECT_EQ(harness.routes->count(sessionsRoute), 1u)
        << "the requests returned without a pass of their own";
    harness.routes->release(sessionsRoute);
    ASSERT_TRUE(zentrova::testing::eventually([&] { return running.isFinished(); }, std::chrono::seconds(10),
                                              [&] { harness.queue.drain(); }));
    platform::Signposter::setObserver({});
    EXPECT_EQ(harness.routes->count(sessionsRoute), 2u) << "one extra pass for all of them";
    EXPECT_EQ(harness.routes->count(machinesRoute), 2u);
    EXPECT_EQ(signposts, (std::vector<std::string>{"begin", "end"})) << "one interval spans every pass";
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_FALSE(e.snapshot.isRefreshing);
        EXPECT_FALSE(e.needsRefresh);
        EXPECT_TRUE(e.lastRefreshFinishedAt);
    });
}

TEST_F(SyncEngineLifecycleTest, AFailedListPassIsRecordedAndLeavesItsComputersUnapplied) {
    answerSessions(503);
    refresh(SyncCoordinator::RefreshReason::user);
    EXPECT_EQ(failure(), (SyncRefreshFailure{SyncRefreshFailure::Http{503}}));
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_TRUE(e.machineRecords.empty());
        EXPECT_EQ(e.snapshot.refreshFailure, (SyncRefreshFailure{SyncRefreshFailure::Http{503}}));
        EXPECT_FALSE(e.snapshot.lastRefreshSucceededAt);
    });

    answerSessions(200);
    harness.routes->answerJSON(machinesRoute, 200, {{"not", "a list"}});
    refresh(SyncCoordinator::RefreshReason::user);
    auto broken = failure();
    ASSERT_TRUE(broken);
    EXPECT_TRUE(std::holds_alternative<SyncRefreshFailure::Transport>(broken->value))
        << "a machine list that "
           "does not decode";

    harness.routes->answerJSON(machinesRoute, 200, platform::Json::array({lifecycleMachine("m1")}));
    refresh(SyncCoordinator::RefreshReason::user);
    EXPECT_EQ(failure(), std::nullopt);
    harness.onEngine([&](SyncCoordinator& e) {
        EXPECT_TRUE(e.machineRecords.contains("m1"));
        EXPECT_EQ(e.snapshot.refreshFailure, std::nullopt);
        EXPECT_EQ(e.snapshot.lastRefreshSucceededAt, harness.clock.now());
    });
}

TEST_F(SyncEngineLifecycleTest, ACancelledPassKeepsTheEarlierFailure) {
    answerSessions(503);
    refresh(SyncCoordinator::RefreshReason::user);
    ASSERT_TRUE(failure());
    answerSessions(200);
    harness.routes->hold(sessionsRoute);
    auto running = beginRefresh(SyncCoordinator::RefreshReason::user);
    stop();
    ASSERT_TRUE(zentrova::testing::eventually([&] { return running.isFinished(); }, std::chrono::seconds(10),
                                              [&] { harness.queue.drain(); }));
    EXPECT_EQ(failure(), (SyncRefreshFailure{SyncRefreshFailure::Http{503}}));
    harness.onEngine([](SyncCoordinator& e) { EXPECT_FALSE(e.snapshot.isRefreshing); });
}

TEST_F(SyncEngineLifecycleTest, StopWaitsForCommitsAndLeavesNothingInFlight) {
    start();
    PersistedOutboxMessage sending;
    sending.localId = "l1";
    sending.encryptedContent = "AAAA";
    sending.deliveryState = OutboxDeliveryState::sending;
    PersistedOutboxMessage failed = sending;
    failed.localId = "l2";
    failed.deliveryState = OutboxDeliveryState::failed;
    platform::SharedTask<void> commit;
    harness.onEngine([&](SyncCoordinator& e) {
        e.outbox = {{"s", {sending, failed}}};
        e.commitTasks.emplace(e.makeUUID(), commit);
        e.focusedSessionID = "s";
        e.waitingForNetwork.insert("s");
    });
    auto target = engine;
    auto stopping = harness.begin([target]() -> platform::Async<void> { co_await target->stop(); });
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_NE(e.snapshot.connection, SyncConnectionState::offline("no-network")) << "still waiting";
    });
    EXPECT_FALSE(stopping.isFinished());
    commit.resolve();
    ASSERT_TRUE(zentrova::testing::eventually([&] { return stopping.isFinished(); }, std::chrono::seconds(10),
                                              [&] { harness.queue.drain(); }));
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_EQ(e.outbox.at("s")[0].deliveryState, OutboxDeliveryState::queued);
        EXPECT_EQ(e.outbox.at("s")[1].deliveryState, OutboxDeliveryState::failed);
        EXPECT_TRUE(e.commitTasks.empty());
        EXPECT_FALSE(e.focusedSessionID);
        EXPECT_TRUE(e.waitingForNetwork.empty());
        EXPECT_EQ(e.snapshot.connection, SyncConnectionState::offline("no-network"));
    });
    auto saved = harness.disk().loadOutbox();
    EXPECT_EQ(saved.at("s")[0].deliveryState, OutboxDeliveryState::queued);
}

TEST_F(SyncEngineLifecycleTest, TheNetworkComingBackRefreshesAndAsksForAReconnect) {
    start();
    ASSERT_TRUE(harness.networkMonitor->handler);
    elapse(std::chrono::seconds(10));
    auto handler = harness.networkMonitor->handler;
    harness.run([handler]() -> platform::Async<void> { co_await handler(); });
    EXPECT_EQ(harness.routes->count(sessionsRoute), 2u);
    EXPECT_EQ(harness.realtime->reconnects,
              (std::vector<ReconnectTrigger::Kind>{ReconnectTrigger::Kind::networkPathRestored}));
    stop();
    std::weak_ptr<SyncCoordinator> weak = engine;
    engine.reset();
    harness.engine.reset();
    harness.queue.drain();
    EXPECT_TRUE(weak.expired());
    harness.run([handler]() -> platform::Async<void> { co_await handler(); });
    EXPECT_EQ(harness.routes->count(sessionsRoute), 2u) << "a released engine ignores the network";
}

TEST_F(SyncEngineLifecycleTest, AnEngineStoppedAndReleasedMidRefreshLeavesNoTaskAndSendsNothingMore) {
    harness.routes->hold(sessionsRoute);
    auto target = engine;
    auto starting = harness.begin([target]() -> platform::Async<void> { co_await target->start(); });
    target.reset();
    EXPECT_EQ(harness.routes->count(sessionsRoute), 1u);
    stop();
    const auto sentBeforeStopReturned = harness.routes->requests().size();
    std::weak_ptr<SyncCoordinator> weak = engine;
    engine.reset();
    harness.engine.reset();
    harness.routes->release(sessionsRoute);
    ASSERT_TRUE(zentrova::testing::eventually([&] { return starting.isFinished(); }, std::chrono::seconds(10),
                                              [&] { harness.queue.drain(); }));
    harness.advance(std::chrono::seconds(60));
    EXPECT_TRUE(weak.expired()) << "no task of the engine holds it";
    EXPECT_EQ(harness.sleeper.sleeperCount(), 0u);
    EXPECT_EQ(harness.routes->requests().size(), sentBeforeStopReturned) << "nothing after stop returned";
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
