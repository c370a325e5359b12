// The engine's life in virtual time: one set of loops however often it starts, the pacing and
// coalescing of refreshes, how a failed or cancelled pass is recorded, a stop that waits for commits
// and leaves nothing in flight, a restart, and a stop in the middle of a refresh after which nothing
// reaches the relay and nothing of the engine keeps running.

#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Sync/TransientDetailGate.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"
#include "zentrova/Version.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

// Drives one SyncCoordinator by hand: time moves only when a test advances the clock, HTTP answers
// are scripted per route, and queued work runs when the harness pumps it. Internal state is read
// or planted through SyncCoordinatorTestPeer inside onEngine. To catch a pass halfway, a test
// holds the sessions route, begins the work, acts while it is suspended, then releases the route
// or stops the engine and drains the queue until the task ends. The last three tests build their
// own harness because they need a particular gate, marker file or set of options before the engine
// starts.
const std::string sessionsRoute = "GET /v2/sessions";
// The same text keys both the scripted answer and the request count, so the two uses have to share
// this constant.
const std::string machinesRoute = "GET /v1/machines";

// Builds a machine record the engine can decode, fixed except for its id. The recovery test
// depends on that, since it looks for m1 among the applied records after a good pass.
platform::Json lifecycleMachine(const std::string& id) {
    return {{"id", id},       {"seq", 1},      {"createdAt", 1},       {"updatedAt", 1},
            {"active", true}, {"activeAt", 1}, {"metadataVersion", 0}, {"daemonStateVersion", 0}};
}

/// The transient gate, recording what the engine tells it to retain.
class RetainRecordingGate final : public DetailCacheGating {
public:
    std::optional<DetailCacheState> state(const std::string& id) override { return inner.state(id); }
    DetailCacheOpenDecision beginOpen(const std::string& id, std::int64_t now) override {
        return inner.beginOpen(id, now);
    }
    void openFailed(const std::string& id, std::int64_t now) override { inner.openFailed(id, now); }
    bool shouldFetch(const std::string& id) override { return inner.shouldFetch(id); }
    // Answered here instead of by inner: this gate reports that it persists nothing, and the fixed
    // answers below for cached messages, pending opens and cache size agree with that.
    bool persistsMessages() const override { return false; }
    bool shouldAppendLiveMessage(const std::string& id) override { return inner.shouldAppendLiveMessage(id); }
    void commitMessages(const std::string& id, const std::vector<DetailCachePersistItem>& messages,
                        const std::optional<DetailCachePage>& page, std::int64_t now) override {
        inner.commitMessages(id, messages, page, now);
    }
    std::vector<SessionMessage> cachedMessages(const std::string& id, std::optional<std::int64_t> before,
                                               int limit) override {
        return inner.cachedMessages(id, before, limit);
    }
    bool hasCachedMessages(const std::string&) override { return false; }
    std::vector<std::string> pendingOpenSessionIDs() override { return {}; }
    std::int64_t messageCacheBytes() override { return 0; }
    std::int64_t clearMessageCache() override { return inner.clearMessageCache(); }
    void removeMessages(const std::string& id) override { inner.removeMessages(id); }
    // Appends each call in order, those carrying nullopt included, so the front entry is the first
    // thing the engine said. The call ends here; inner is not told.
    void setRetainedSessionIDs(const std::optional<std::set<std::string>>& ids) override {
        retained.push_back(ids);
    }

    TransientDetailGate inner;
    // An empty vector means the gate was not called at all. An entry of nullopt means it was
    // called without a set, which differs from an entry holding an empty set.
    std::vector<std::optional<std::set<std::string>>> retained;
};

class SyncEngineLifecycleTest : public ::testing::Test {
protected:
    // Both lists are scripted before the engine exists, so a test that starts or refreshes
    // straight away gets a successful pass with no sessions and one machine, m1.
    SyncEngineLifecycleTest() {
        answerSessions(200);
        harness.routes->answerJSON(machinesRoute, 200, platform::Json::array({lifecycleMachine("m1")}));
        engine = harness.make();
    }
    // Replaces the scripted sessions answer. The 200 body is an empty page with hasNext false, so
    // a good pass costs one request on this route, and the exact counts in the tests rest on that.
    void answerSessions(int status) {
        if (status == 200)
            harness.routes->answerJSON(sessionsRoute, 200,
                                       {{"sessions", platform::Json::array()}, {"hasNext", false}});
        else
            harness.routes->answerJSON(sessionsRoute, status, {{"error", "unavailable"}});
    }
    // The coroutine works on a captured copy of the pointer, not on the member, so it does not
    // depend on what the test later does with engine. The other wrappers below do the same.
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
    // Hands back the task so that a test can act while the pass is suspended on a held route, then
    // poll isFinished() once the pass has been released or cancelled.
    platform::TaskHandle beginRefresh(SyncCoordinator::RefreshReason reason) {
        auto target = engine;
        return harness.begin(
            [target, reason]() -> platform::Async<void> { co_await target->refreshAll(reason); });
    }
    // Copies the value out from inside onEngine so the assertions can run outside it. The callback
    // writes to a local by reference, so it has to have run before onEngine returns.
    std::optional<SyncRefreshFailure> failure() {
        std::optional<SyncRefreshFailure> out;
        harness.onEngine([&](SyncCoordinator& e) { out = SyncCoordinatorTestPeer::lastRefreshFailure(e); });
        return out;
    }
    // Moves the virtual clock that refresh pacing is measured against, without real waiting.
    void elapse(std::chrono::seconds by) { harness.clock.advance(by); }

    // Must stay declared before engine: members are destroyed in reverse order, so the fixture's
    // pointer goes while the clock, sleeper and queue still exist. The harness has an engine
    // pointer of its own, which is why the release tests reset both.
    SyncEngineHarness harness;
    std::shared_ptr<SyncCoordinator> engine;
};

TEST_F(SyncEngineLifecycleTest, TwoStartsRunOneSetOfLoopsAndAStartAfterStopRunsThemAgain) {
    start();
    start();
    harness.onEngine([](SyncCoordinator& e) { EXPECT_EQ(SyncCoordinatorTestPeer::runTasks(e).size(), 4u); });
    EXPECT_EQ(harness.realtime->connects, 1);
    // The task count alone would still read 4 if a second start replaced the handles and left the
    // old loops running. A second subscription to events or states would show up here as 2.
    EXPECT_EQ(harness.realtime->events.streamCount(), 1u);
    EXPECT_EQ(harness.realtime->states.streamCount(), 1u);
    EXPECT_EQ(harness.networkMonitor->starts, 1);
    EXPECT_EQ(harness.routes->count(sessionsRoute), 1u) << "start refreshes once";

    stop();
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::runTasks(e).empty());
        EXPECT_EQ(SyncCoordinatorTestPeer::snapshot(e).connection,
                  SyncConnectionState::offline("no-network"));
    });
    // Emptying the task list could merely drop the handles; the stream count falling to 0 shows
    // that the subscriptions really went away.
    EXPECT_EQ(harness.realtime->events.streamCount(), 0u) << "the loops ended";
    EXPECT_EQ(harness.networkMonitor->stops, 1);
    EXPECT_EQ(harness.realtime->disconnects, 1);

    start();
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_EQ(SyncCoordinatorTestPeer::runTasks(e).size(), 4u);
        EXPECT_EQ(SyncCoordinatorTestPeer::snapshot(e).connection, SyncConnectionState::connecting());
    });
    // Connects accumulate over the whole test, so 2 means one for each start that took effect. The
    // stream count covers live streams only and is therefore back at 1.
    EXPECT_EQ(harness.realtime->connects, 2);
    EXPECT_EQ(harness.realtime->events.streamCount(), 1u);
    stop();
}

TEST_F(SyncEngineLifecycleTest, AutomaticRefreshesWaitFourSecondsAfterASuccessButNotAfterAFailure) {
    using Reason = SyncCoordinator::RefreshReason;
    // Timeline: a success at 0 s, an automatic request skipped at 3 s, a user pass at 3 s, then an
    // automatic pass at 8 s, which is 5 s after the latest success and so outside the four-second
    // window.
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

    // The last success was at 8 s, and so is this failure. The automatic request at 11 s is only 3
    // s after both, so it would be skipped if the failure did not lift the pacing.
    answerSessions(503);
    refresh(Reason::user);
    ASSERT_TRUE(failure());
    // Taken as a baseline and compared with "greater than", so the check does not depend on how
    // many requests a failing pass makes.
    const auto afterFailure = harness.routes->count(sessionsRoute);
    elapse(std::chrono::seconds(3));
    refresh(Reason::automatic);
    EXPECT_GT(harness.routes->count(sessionsRoute), afterFailure) << "3 s after a failure: runs";
}

TEST_F(SyncEngineLifecycleTest, RequestsWhileARefreshRunsMakeOneMorePassAtMost) {
    using Reason = SyncCoordinator::RefreshReason;
    std::vector<std::string> signposts;
    // Intervals with other names reach this observer too, hence the filter on the name; only the
    // order of begin and end is kept.
    platform::Signposter::setObserver([&](const platform::Signposter::Record& record) {
        if (record.name == "refreshAll")
            signposts.push_back(record.phase == platform::Signposter::Record::Phase::begin ? "begin" : "end");
    });
    // A held request is counted but not answered, which keeps the first pass in progress while the
    // others arrive.
    harness.routes->hold(sessionsRoute);
    auto running = beginRefresh(Reason::user);
    harness.onEngine(
        [](SyncCoordinator& e) { EXPECT_TRUE(SyncCoordinatorTestPeer::snapshot(e).isRefreshing); });
    // These three find a pass running, so they return at once and leave one flag set between them.
    // The total is therefore 1 + 1 = 2 passes, not 1 + 3 = 4.
    refresh(Reason::user);
    refresh(Reason::user);
    refresh(Reason::automatic);
    harness.onEngine([](SyncCoordinator& e) { EXPECT_TRUE(SyncCoordinatorTestPeer::needsRefresh(e)); });
    EXPECT_EQ(harness.routes->count(sessionsRoute), 1u)
        << "the requests returned without a pass of their own";
    harness.routes->release(sessionsRoute);
    // The released pass and the extra one both resume through the queue, so it has to be drained
    // between checks or the task would not finish.
    ASSERT_TRUE(zentrova::testing::eventually([&] { return running.isFinished(); }, std::chrono::seconds(10),
                                              [&] { harness.queue.drain(); }));
    // The observer is set statically, not per engine, and captures signposts by reference, so it
    // is removed before that vector goes out of scope.
    platform::Signposter::setObserver({});
    EXPECT_EQ(harness.routes->count(sessionsRoute), 2u) << "one extra pass for all of them";
    EXPECT_EQ(harness.routes->count(machinesRoute), 2u);
    EXPECT_EQ(signposts, (std::vector<std::string>{"begin", "end"})) << "one interval spans every pass";
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_FALSE(SyncCoordinatorTestPeer::snapshot(e).isRefreshing);
        // The request for another pass is used up by the extra pass; it must not linger once the
        // refresh is over.
        EXPECT_FALSE(SyncCoordinatorTestPeer::needsRefresh(e));
        EXPECT_TRUE(SyncCoordinatorTestPeer::lastRefreshFinishedAt(e));
    });
}

TEST_F(SyncEngineLifecycleTest, AFailedListPassIsRecordedAndLeavesItsComputersUnapplied) {
    answerSessions(503);
    refresh(SyncCoordinator::RefreshReason::user);
    EXPECT_EQ(failure(), (SyncRefreshFailure{SyncRefreshFailure::Http{503}}));
    harness.onEngine([](SyncCoordinator& e) {
        // The machines route still answers 200 with m1, as the constructor scripted it, so an
        // empty map shows that a failed sessions list is enough to keep a good machine list from
        // being applied.
        EXPECT_TRUE(SyncCoordinatorTestPeer::machineRecords(e).empty());
        EXPECT_EQ(SyncCoordinatorTestPeer::snapshot(e).refreshFailure,
                  (SyncRefreshFailure{SyncRefreshFailure::Http{503}}));
        EXPECT_FALSE(SyncCoordinatorTestPeer::snapshot(e).lastRefreshSucceededAt);
    });

    answerSessions(200);
    // An object where an array is expected. The status is 200, so the failure cannot be recorded
    // as Http and is expected as Transport instead.
    harness.routes->answerJSON(machinesRoute, 200, {{"not", "a list"}});
    refresh(SyncCoordinator::RefreshReason::user);
    auto broken = failure();
    ASSERT_TRUE(broken);
    EXPECT_TRUE(std::holds_alternative<SyncRefreshFailure::Transport>(broken->value))
        << "a machine list that "
           "does not decode";

    // With both lists good again, one pass clears the failure in the engine and in the snapshot,
    // and applies the machine.
    harness.routes->answerJSON(machinesRoute, 200, platform::Json::array({lifecycleMachine("m1")}));
    refresh(SyncCoordinator::RefreshReason::user);
    EXPECT_EQ(failure(), std::nullopt);
    harness.onEngine([&](SyncCoordinator& e) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::machineRecords(e).contains("m1"));
        EXPECT_EQ(SyncCoordinatorTestPeer::snapshot(e).refreshFailure, std::nullopt);
        // Exact equality works because the virtual clock has not moved since the pass finished.
        EXPECT_EQ(SyncCoordinatorTestPeer::snapshot(e).lastRefreshSucceededAt, harness.clock.now());
    });
}

TEST_F(SyncEngineLifecycleTest, ACancelledPassKeepsTheEarlierFailure) {
    answerSessions(503);
    refresh(SyncCoordinator::RefreshReason::user);
    ASSERT_TRUE(failure());
    // The pass to be cancelled is scripted to succeed, so a 503 still present at the end can only
    // be the one recorded earlier.
    answerSessions(200);
    // This route is not released again, so the pass ends because stop cancels it. Recording the
    // cancellation as an error would replace the 503, and counting it as a success would clear it.
    harness.routes->hold(sessionsRoute);
    auto running = beginRefresh(SyncCoordinator::RefreshReason::user);
    stop();
    ASSERT_TRUE(zentrova::testing::eventually([&] { return running.isFinished(); }, std::chrono::seconds(10),
                                              [&] { harness.queue.drain(); }));
    EXPECT_EQ(failure(), (SyncRefreshFailure{SyncRefreshFailure::Http{503}}));
    harness.onEngine(
        [](SyncCoordinator& e) { EXPECT_FALSE(SyncCoordinatorTestPeer::snapshot(e).isRefreshing); });
}

TEST_F(SyncEngineLifecycleTest, StopWaitsForCommitsAndLeavesNothingInFlight) {
    start();
    PersistedOutboxMessage sending;
    sending.localId = "l1";
    sending.encryptedContent = "AAAA";
    sending.deliveryState = OutboxDeliveryState::sending;
    // A copy that differs only in id and state, so the two messages show which delivery states
    // stop rewrites.
    PersistedOutboxMessage failed = sending;
    failed.localId = "l2";
    failed.deliveryState = OutboxDeliveryState::failed;
    // Stays unfinished until the test resolves it, which lets the test decide how long stop has to
    // wait.
    platform::SharedTask<void> commit;
    harness.onEngine([&](SyncCoordinator& e) {
        // Planted after start, so that the loops are running and stop finds a message being sent,
        // a pending commit, a focused session and a session waiting for the network.
        SyncCoordinatorTestPeer::outbox(e) = {{"s", {sending, failed}}};
        // The map gets a copy of the handle, and resolving the local one below also finishes the
        // stored one.
        SyncCoordinatorTestPeer::commitTasks(e).emplace(SyncCoordinatorTestPeer::makeUUID(e)(), commit);
        SyncCoordinatorTestPeer::focusedSessionID(e) = "s";
        SyncCoordinatorTestPeer::waitingForNetwork(e).insert("s");
    });
    auto target = engine;
    // Begun rather than run to the end, because stop cannot finish before the commit is resolved
    // further down.
    auto stopping = harness.begin([target]() -> platform::Async<void> { co_await target->stop(); });
    // The offline state is published only after the wait, so a connection that is not yet offline
    // shows stop is still held up by the commit.
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_NE(SyncCoordinatorTestPeer::snapshot(e).connection, SyncConnectionState::offline("no-network"))
            << "still waiting";
    });
    EXPECT_FALSE(stopping.isFinished());
    commit.resolve();
    ASSERT_TRUE(zentrova::testing::eventually([&] { return stopping.isFinished(); }, std::chrono::seconds(10),
                                              [&] { harness.queue.drain(); }));
    harness.onEngine([](SyncCoordinator& e) {
        // With no send left in flight, l1 goes from sending back to queued so that it can be sent
        // again. l2 had already failed and keeps that state.
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(e).at("s")[0].deliveryState, OutboxDeliveryState::queued);
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(e).at("s")[1].deliveryState, OutboxDeliveryState::failed);
        EXPECT_TRUE(SyncCoordinatorTestPeer::commitTasks(e).empty());
        EXPECT_FALSE(SyncCoordinatorTestPeer::focusedSessionID(e));
        EXPECT_TRUE(SyncCoordinatorTestPeer::waitingForNetwork(e).empty());
        EXPECT_EQ(SyncCoordinatorTestPeer::snapshot(e).connection,
                  SyncConnectionState::offline("no-network"));
    });
    // Read back from disk, so the return to queued is shown to be saved and not merely changed in
    // memory.
    auto saved = harness.disk().loadOutbox();
    EXPECT_EQ(saved.at("s")[0].deliveryState, OutboxDeliveryState::queued);
}

TEST_F(SyncEngineLifecycleTest, TheNetworkComingBackRefreshesAndAsksForAReconnect) {
    start();
    ASSERT_TRUE(harness.networkMonitor->handler);
    // The refresh made by start has just succeeded, so time moves past the four-second window;
    // otherwise pacing could hide the refresh this test looks for.
    elapse(std::chrono::seconds(10));
    // A copy, so that the callback can still be called after the engine has been stopped and
    // released.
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
    // The copied handler is still alive here, so expiry also shows that the callback does not own
    // the engine. A strong capture would keep it alive and fail this check.
    EXPECT_TRUE(weak.expired());
    harness.run([handler]() -> platform::Async<void> { co_await handler(); });
    EXPECT_EQ(harness.routes->count(sessionsRoute), 2u) << "a released engine ignores the network";
}

TEST_F(SyncEngineLifecycleTest, AnEngineStoppedAndReleasedMidRefreshLeavesNoTaskAndSendsNothingMore) {
    harness.routes->hold(sessionsRoute);
    auto target = engine;
    auto starting = harness.begin([target]() -> platform::Async<void> { co_await target->start(); });
    // The lambda has its own copy; dropping this one keeps the test's local from holding the
    // engine until the end and spoiling the expiry check.
    target.reset();
    EXPECT_EQ(harness.routes->count(sessionsRoute), 1u);
    // Leaves a request for another pass pending on the held one. If stop did not cancel it, the
    // release below would lead to a second round of requests.
    refresh(SyncCoordinator::RefreshReason::user);
    stop();
    // Taken after stop has returned but before the route is released, so anything sent in response
    // to the late answer would raise the count.
    const auto sentBeforeStopReturned = harness.routes->requests().size();
    std::weak_ptr<SyncCoordinator> weak = engine;
    engine.reset();
    harness.engine.reset();
    // Released only after both strong pointers are gone, so the answer arrives when nothing but
    // the engine's own tasks could still be holding it.
    harness.routes->release(sessionsRoute);
    ASSERT_TRUE(zentrova::testing::eventually([&] { return starting.isFinished(); }, std::chrono::seconds(10),
                                              [&] { harness.queue.drain(); }));
    // Gives a retry or timer left behind the chance to come due and send something, which the
    // count below would reveal.
    harness.advance(std::chrono::seconds(60));
    EXPECT_TRUE(weak.expired()) << "no task of the engine holds it";
    EXPECT_EQ(harness.sleeper.sleeperCount(), 0u);
    EXPECT_EQ(harness.routes->requests().size(), sentBeforeStopReturned) << "nothing after stop returned";
}

TEST(SyncEngineLifecycleStartTest, StartTellsTheGateWhatToRetainOnceMarkersAreBackfilled) {
    // The expectation has three levels: the outer optional empty means the gate is told nothing,
    // the outer set with the inner empty means it is told nullopt, and both set means it is told
    // exactly those ids.
    struct Case {
        const char* name;
        std::optional<std::string> markers;
        bool writeFailed;
        /// The first thing the gate is told, when anything.
        std::optional<std::optional<std::set<std::string>>> retained;
    };
    // In the first case g1 and g2 reach the gate while the phoneAuthored id p does not. In the
    // second, g1 is in the file, but the failed write turns the message into nullopt. In the third
    // there is no file, and the gate hears nothing.
    const Case cases[] = {
        {"backfilled", R"({"phoneAuthored":["p"],"goneOnServer":["g1","g2"]})", false,
         std::optional<std::optional<std::set<std::string>>>(std::in_place,
                                                             std::set<std::string>{"g1", "g2"})},
        {"backfilled, last marker write failed", R"({"phoneAuthored":[],"goneOnServer":["g1"]})", true,
         std::optional<std::optional<std::set<std::string>>>(std::in_place)},
        {"not backfilled", std::nullopt, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncEngineHarness harness;
        harness.routes->answerJSON(sessionsRoute, 200,
                                   {{"sessions", platform::Json::array()}, {"hasNext", false}});
        harness.routes->answerJSON(machinesRoute, 200, platform::Json::array());
        // Written before the engine is made, so it is there whenever the engine reads its markers.
        // Skipping the write is what produces the case that is not backfilled.
        if (c.markers)
            harness.folder.write("SessionMarkers.json", *c.markers);
        auto engine = harness.make();
        auto gate = std::make_shared<RetainRecordingGate>();
        std::optional<std::optional<std::set<std::string>>> first;
        harness.onEngine([&](SyncCoordinator& e) {
            // The recorder and the flag have to be in place before start, since the first message
            // to the gate is what is being checked.
            SyncCoordinatorTestPeer::detailCacheGate(e) = gate;
            SyncCoordinatorTestPeer::sessionMarkersWriteFailed(e) = c.writeFailed;
        });
        // What start tells the gate comes before the first refresh, which later work may follow.
        harness.routes->hold(sessionsRoute);
        auto starting = harness.begin([engine]() -> platform::Async<void> { co_await engine->start(); });
        // Start is suspended on the held sessions request at this point, so whatever the gate has
        // recorded came before the first refresh. With nothing recorded, first stays empty and
        // matches the third case.
        if (!gate->retained.empty())
            first = gate->retained.front();
        harness.routes->release(sessionsRoute);
        ASSERT_TRUE(zentrova::testing::eventually([&] { return starting.isFinished(); },
                                                  std::chrono::seconds(10), [&] { harness.queue.drain(); }));
        EXPECT_EQ(first, c.retained);
        harness.run([engine]() -> platform::Async<void> { co_await engine->stop(); });
    }
}

TEST(SyncEngineLifecycleStartTest, TheRelayClientComesFromTheCredentialsOrTheSignedInSession) {
    SyncEngineHarness harness;
    auto realtime = harness.realtime;
    SyncCoordinator::Options options;
    // The clock and the sleeper are passed as plain addresses, so the harness must outlive both
    // engines; it does, being declared first.
    options.clock = &harness.clock;
    options.sleeper = &harness.sleeper;
    options.executor = harness.queue.executor();
    options.pool = platform::Runtime::pool();
    options.networkMonitor = harness.networkMonitor;
    auto fromCredentials = std::make_shared<SyncCoordinator>(
        harness.credentials, harness.routes, realtime, harness.folder.path(), harness.keys, nullptr,
        [] { return std::nullopt; }, std::nullopt, std::make_shared<RelayGapLedger>(nullptr), options);
    const auto& credentialsClient = SyncCoordinatorTestPeer::api(*fromCredentials);
    EXPECT_EQ(credentialsClient.credentials, harness.credentials);
    EXPECT_EQ(credentialsClient.serverURL, harness.credentials.serverURL);
    EXPECT_EQ(credentialsClient.session, harness.routes);
    // An engine built from credentials carries no auth session, which is the difference from the
    // second engine below.
    EXPECT_FALSE(credentialsClient.authSession);
    EXPECT_EQ(PeltoDiagnostics::shared().serverURL(), harness.credentials.serverURL);

    // Wraps the same credentials, so the server URL has to come out the same although the
    // constructor is given a session object instead.
    auto session = std::make_shared<AuthSession>(harness.credentials);
    auto fromSession = std::make_shared<SyncCoordinator>(
        session, harness.routes, realtime, harness.folder.path(), harness.keys, nullptr,
        [] { return std::nullopt; }, std::nullopt, std::make_shared<RelayGapLedger>(nullptr), options);
    const auto& sessionClient = SyncCoordinatorTestPeer::api(*fromSession);
    EXPECT_EQ(sessionClient.authSession, session);
    EXPECT_EQ(sessionClient.serverURL, harness.credentials.serverURL);
    EXPECT_EQ(sessionClient.session, harness.routes);
    // The expected text is built from the version constant, so a new version needs no edit here.
    EXPECT_EQ(SyncCoordinator::bundleRelayClientVersion(), "ios/" + std::string(zentrova::versionString));
}

TEST(SyncEngineLifecycleStartTest, AnEngineWithoutItsSessionClockSleeperExecutorPoolOrPathWatcherIsNotBuilt) {
    SyncEngineHarness harness;
    // The relay session is a separate parameter because it is a constructor argument and not part
    // of Options, so the table below cannot drop it and it gets a check of its own.
    auto build = [&](std::shared_ptr<platform::HttpSession> relaySession, SyncCoordinator::Options options) {
        return std::make_shared<SyncCoordinator>(
            harness.credentials, std::move(relaySession), harness.realtime, harness.folder.path(),
            harness.keys, nullptr, [] { return std::nullopt; }, std::nullopt,
            std::make_shared<RelayGapLedger>(nullptr), std::move(options));
    };
    SyncCoordinator::Options complete;
    complete.clock = &harness.clock;
    complete.sleeper = &harness.sleeper;
    complete.executor = harness.queue.executor();
    complete.pool = platform::Runtime::pool();
    complete.networkMonitor = harness.networkMonitor;
    struct Case {
        const char* missing;
        std::function<void(SyncCoordinator::Options&)> drop;
    };
    const std::vector<Case> cases{
        {"clock", [](SyncCoordinator::Options& o) { o.clock = nullptr; }},
        {"sleeper", [](SyncCoordinator::Options& o) { o.sleeper = nullptr; }},
        {"executor", [](SyncCoordinator::Options& o) { o.executor.reset(); }},
        {"pool", [](SyncCoordinator::Options& o) { o.pool.reset(); }},
        {"network path watcher", [](SyncCoordinator::Options& o) { o.networkMonitor.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        // A fresh copy for each case, so exactly one dependency is missing at a time and earlier
        // drops do not add up.
        auto options = complete;
        c.drop(options);
        EXPECT_THROW(build(harness.routes, options), std::invalid_argument);
    }
    EXPECT_THROW(build(nullptr, complete), std::invalid_argument);
    // The control case: the same arguments with nothing missing do build, so the exceptions above
    // come from the dropped dependency and not from some other argument.
    EXPECT_NO_THROW(build(harness.routes, complete));
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
