// A gap fill across a stop: the fill waiting on the computer when the engine stops ends there and
// writes nothing afterwards, its gap stays noted, and the next start fills it.

#include "kit/Sync/SyncError.hpp"
#include "kit/tests/SyncEngineTimelineSupport.hpp"
#include "platform/runtime/OneShotEvent.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Json;

/// A channel whose machine calls wait until the test releases them, then answer one history page.
class HeldRealtime final : public SyncRealtimeTransport {
public:
    using SyncRealtimeTransport::machineRPC;
    using SyncRealtimeTransport::sessionRPC;

    // These calls finish at once and publish no state, so the engine can stop and start freely and
    // machineRPC is the one place where it can be held.
    platform::Async<void> connect() override { co_return; }
    platform::Async<void> disconnect() override { co_return; }
    platform::Async<void> setAppState(bool) override { co_return; }
    platform::Async<void> requestReconnect(ReconnectTrigger) override { co_return; }
    RealtimeStream<RealtimeConnectionState> connectionStates() override { return states.makeStream(); }
    RealtimeStream<RealtimeEvent> eventStream() override { return events.makeStream(); }
    platform::Async<platform::Bytes> sessionRPC(std::string, std::string, std::string, Encryptor) override {
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    }
    // The call is counted before it waits, so the test can see a request that is still held. The
    // event stays set once released, so a call made after the release gets its page without
    // waiting.
    platform::Async<platform::Bytes> machineRPC(std::string, std::string, std::string, Encryptor) override {
        ++calls;
        const platform::OneShotEvent held = release;
        co_await held.wait();
        // The single record is dated 450, between the times 410 and 570 of rows 41 and 57, so it
        // belongs in the hole. With hasMore false, this one page is enough to close the gap.
        const std::string reply = Json{
            {"page",
             {{"records",
               Json::array({{{"id", "a"},
                             {"kind", "envelope"},
                             {"body", {{"role", "agent"}, {"content", {{"type", "text"}, {"text", "x"}}}}},
                             {"at", 450}}})},
              {"hasMore", false}}}}.dump();
        co_return platform::Bytes(reply.begin(), reply.end());
    }
    platform::Async<RealtimeMetadataUpdate> updateSessionMetadata(std::string, std::int64_t,
                                                                  std::string) override {
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    }

    platform::OneShotEvent release;
    int calls = 0;
    RealtimeStreamSink<RealtimeConnectionState> states;
    RealtimeStreamSink<RealtimeEvent> events;
};

// The order matters: the fill must be held on the computer first, then the engine stops, and only
// then is the reply let go. Releasing earlier would let the fill finish before the stop.
TEST(SyncEngineGapsStopTest, AStopEndsTheFillAndTheNextStartFillsTheGap) {
    SyncEngineHarness harness;
    auto realtime = std::make_shared<HeldRealtime>();
    auto gate = std::make_shared<TimelineTestGate>();
    // Without a defaults store the ledger still answers isClosed within this test, which is enough
    // here because the same ledger object serves both the stop and the next start.
    auto ledger = std::make_shared<RelayGapLedger>(nullptr);
    // Neither list answers, so the start's refresh leaves the session and its computer as they are.
    harness.routes->answerJSON("GET /v2/sessions", 503, {{"error", "unavailable"}});
    harness.routes->answerJSON("GET /v1/machines", 503, {{"error", "unavailable"}});
    SyncCoordinator::Options options;
    options.clock = &harness.clock;
    options.sleeper = &harness.sleeper;
    options.executor = harness.queue.executor();
    options.pool = platform::Runtime::pool();
    options.networkMonitor = harness.networkMonitor;
    // The engine is assembled by hand so that it talks to the held transport and this ledger.
    // Storing it in the harness makes onEngine reach this engine.
    harness.engine = std::make_shared<SyncCoordinator>(
        harness.routedAPI(), harness.credentials, realtime, harness.folder.path(), harness.keys,
        harness.cursorStore, [] { return std::nullopt; }, "ios/test", ledger, std::move(options));
    auto engine = harness.engine;
    harness.onEngine([&](SyncCoordinator& e) {
        SyncCoordinatorTestPeer::detailCacheGate(e) = gate;
        SyncCoordinatorTestPeer::sessionCryptos(e).insert_or_assign("s", decodeFixtureCrypto());
        auto merged =
            SyncCoordinator::mergeTimeline({}, {}, {timelineRow(41), timelineRow(57)}, decodeFixtureCrypto());
        SyncCoordinatorTestPeer::rawTimelines(e)["s"] = merged.raw;
        SyncCoordinatorTestPeer::openTimelines(e)["s"] = merged.timeline;
        // The fill finds its computer through the session's metadata, and needs that computer's
        // crypto and an active machine record. With the machine inactive the gap would wait and no
        // call would be made.
        SessionMetadata metadata;
        metadata.machineId = "mac";
        SyncCoordinatorTestPeer::sessionMetadata(e)["s"] = metadata;
        SyncCoordinatorTestPeer::machineCryptos(e).insert_or_assign("mac", decodeFixtureCrypto());
        Machine machine;
        machine.id = "mac";
        machine.active = true;
        SyncCoordinatorTestPeer::machineRecords(e)["mac"] = machine;
        // Noting the gap is enough to schedule its fill, and draining the queue then takes the
        // fill as far as the held call.
        e.noteServerGap("s", 41, 57);
    });
    harness.queue.drain();
    ASSERT_EQ(realtime->calls, 1) << "the fill waits on the computer";

    harness.run([engine]() -> platform::Async<void> { co_await engine->stop(); });
    realtime->release.set();
    // The drain gives the released reply every chance to be handled, so the empty commit list
    // below means that the late page was dropped and not merely still queued.
    harness.queue.drain();
    EXPECT_TRUE(gate->committed().empty()) << "nothing is written after the stop";
    harness.onEngine([](SyncCoordinator& e) {
        // The stop removes the running task but leaves the gap and the two edge rows as they were,
        // which is what the next start works from.
        EXPECT_FALSE(SyncCoordinatorTestPeer::relayGapTasks(e).contains("s"));
        ASSERT_EQ(SyncCoordinatorTestPeer::relayGaps(e)["s"].size(), 1u);
        EXPECT_EQ(SyncCoordinatorTestPeer::relayGaps(e)["s"][0].key(), "41-57");
        EXPECT_EQ(SyncCoordinatorTestPeer::rawTimelines(e)["s"].size(), 2u);
    });
    // A closed key is ignored when its gap is noted, so marking it closed here would lose the
    // hole's messages for good.
    EXPECT_FALSE(ledger->isClosed("s", "41-57"));

    harness.run([engine]() -> platform::Async<void> { co_await engine->start(); });
    harness.queue.drain();
    EXPECT_EQ(realtime->calls, 2);
    ASSERT_EQ(gate->committed().size(), 1u);
    EXPECT_TRUE(ledger->isClosed("s", "41-57"));
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::relayGaps(e)["s"].empty());
        std::vector<std::int64_t> seqs;
        for (const auto& row : SyncCoordinatorTestPeer::rawTimelines(e)["s"])
            seqs.push_back(row.seq);
        // A filled row takes a free number just below the gap's upper edge, so the one record
        // becomes 57 - 1 = 56.
        EXPECT_EQ(seqs, (std::vector<std::int64_t>{41, 56, 57}));
    });
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
