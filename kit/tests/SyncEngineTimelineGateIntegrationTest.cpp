// Opening sessions against the local relay over the in-memory detail gate: an unreadable session is
// refused before the relay hears of it, and two cold opens whose page reads fail both fail, leave no
// timeline and no open session in the gate, and the next open shows the newest rows.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/Sync/TransientDetailGate.hpp"
#include "kit/tests/SyncEngineListFixture.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"
#include "kit/tests/SyncEngineTimelineRelaySuite.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using kit::testing::listFixtureDataKey;
using kit::testing::listFixtureRequests;
using kit::testing::ListFixtureSession;
using kit::testing::seedListFixture;

// Opens sessions on an engine that talks to the local relay, with a `TransientDetailGate` put in
// after the engine is built and before the first open. Each open runs as a background task and
// reports through references the test holds. Replies arrive in real time while the engine's tasks
// run on the harness queue, so the tests poll and drain that queue until a result shows. They then
// compare the engine's maps, the gate's answer and the relay's record of requests.
class SyncEngineTimelineGateIntegrationTest : public SyncEngineTimelineRelaySuite {};

/// Opens the session in a task of its own; the error it ended with lands in `error`.
platform::TaskHandle beginOpen(SyncEngineHarness& harness, const std::string& sessionId,
                               std::exception_ptr& error, std::vector<TimelineMessage>& rows) {
    // The tasks share ownership of the engine, but hold `error` and `rows` by reference, so the
    // caller must wait for the open to end before those go out of scope.
    auto engine = harness.engine;
    return harness.begin([engine, sessionId, &error, &rows]() -> platform::Async<void> {
        std::function<platform::Async<void>()> body = [engine, sessionId, &error,
                                                       &rows]() -> platform::Async<void> {
            // Catching here turns a failure into a value the test can poll for. `rows` is assigned
            // only on success, so a failed open leaves it untouched.
            try {
                rows = co_await engine->openSession(sessionId);
            } catch (...) {
                error = std::current_exception();
            }
        };
        co_await platform::Runtime::runOn(engine->strand(), std::move(body));
    });
}

TEST_F(SyncEngineTimelineGateIntegrationTest, AnUnreadableSessionIsRefusedBeforeTheRelayHearsOfIt) {
    SyncEngineHarness harness;
    ListFixtureSession session;
    session.id = "c0";
    seedListFixture(relay(), harness.credentials.token, harness.accountKeys(), {session});
    // The relay holds a session with rows to show, so a refusal can come only from the unreadable
    // mark set below.
    post(harness, "c0", 3);
    harness.make(relayClient(harness));
    auto gate = std::make_shared<TransientDetailGate>();
    harness.onEngine([gate](SyncCoordinator& e) {
        SyncCoordinatorTestPeer::detailCacheGate(e) = gate;
        SyncCoordinatorTestPeer::unreadableKeys(e)["c0"] = SessionUnreadableReason::destroyed;
    });
    auto journalSize = [] { return platform::json::parse(relay().journal())["requests"].size(); };
    // Taken after seeding and posting, which add to the same journal.
    const auto before = journalSize();
    std::exception_ptr error;
    std::vector<TimelineMessage> rows;
    beginOpen(harness, "c0", error, rows);
    ASSERT_TRUE(zentrova::testing::eventually([&] { return error != nullptr; }, std::chrono::seconds(10),
                                              [&] { harness.queue.drain(); }));
    EXPECT_THROW(std::rethrow_exception(error), SyncError);
    EXPECT_EQ(journalSize(), before) << "no request of any kind";
    // The gate answers false for a session it does not hold as open; the next test shows it
    // answering true after a successful open.
    EXPECT_FALSE(gate->shouldFetch("c0")) << "the gate never saw the open";
}

TEST_F(SyncEngineTimelineGateIntegrationTest, TwoFailingColdOpensLeaveNothingOpenAndTheNextOpenShowsTheRows) {
    SyncEngineHarness harness;
    ListFixtureSession session;
    session.id = "c0";
    seedListFixture(relay(), harness.credentials.token, harness.accountKeys(), {session});
    // More than one page: the open that succeeds shows 30 rows ending at 40, so older ones remain
    // unread.
    post(harness, "c0", 40);
    harness.make(relayClient(harness));
    auto gate = std::make_shared<TransientDetailGate>();
    harness.onEngine([gate](SyncCoordinator& e) { SyncCoordinatorTestPeer::detailCacheGate(e) = gate; });
    // Both opens' page reads fail, late enough that the two are in flight together.
    relay().request("POST", "/__relay/faults",
                    R"({"match":{"method":"GET","path":"/v3/sessions/c0/messages"},"times":2,"status":400,)"
                    R"("json":{"error":"bad request"},"delayMs":300})");

    std::exception_ptr errors[2];
    std::vector<TimelineMessage> rows[2];
    // `begin` returns once the first open is waiting, so the second starts during the 300 ms the
    // relay holds the first reply.
    for (int i = 0; i < 2; ++i)
        beginOpen(harness, "c0", errors[i], rows[i]);
    ASSERT_TRUE(zentrova::testing::eventually([&] { return errors[0] && errors[1]; },
                                              std::chrono::seconds(10), [&] { harness.queue.drain(); }));
    // A leftover in-flight entry or an empty raw timeline could make the next open take the
    // session for one already opening or open.
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_FALSE(SyncCoordinatorTestPeer::coldOpensInFlight(e).contains("c0"));
        EXPECT_FALSE(SyncCoordinatorTestPeer::rawTimelines(e).contains("c0"));
    });
    EXPECT_FALSE(gate->shouldFetch("c0")) << "the failed open was reported to the gate";

    // The fault was set for two replies and both are used up, so this read gets the real rows.
    std::exception_ptr error;
    std::vector<TimelineMessage> shown;
    beginOpen(harness, "c0", error, shown);
    // Also stops on an error, so a failed open is reported at once instead of after ten seconds.
    ASSERT_TRUE(zentrova::testing::eventually([&] { return error || !shown.empty(); },
                                              std::chrono::seconds(10), [&] { harness.queue.drain(); }));
    ASSERT_FALSE(error);
    ASSERT_EQ(shown.size(), 30u);
    EXPECT_EQ(shown.back().seq, 40);
    EXPECT_TRUE(gate->shouldFetch("c0"));
    // Counts only reads that carry `before_seq=`, leaving out other requests to the same path.
    std::size_t pageReads = 0;
    for (const auto& url : listFixtureRequests(relay(), "/v3/sessions/c0/messages"))
        pageReads += url.find("before_seq=") != std::string::npos ? 1 : 0;
    // Two failed reads and one good one; a retry after either 400 would raise the count.
    EXPECT_EQ(pageReads, 3u) << "one read for each open, none retried";
    // Lets work waiting on virtual time run while the engine is still up.
    harness.advance(std::chrono::seconds(2));
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
