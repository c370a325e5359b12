// Acknowledgements as the local relay records them: committed sequences are acknowledged, after the
// debounce, one cursor per request, only up to the first sequence not yet committed.

#include "kit/tests/SyncEngineDecodeFixtures.hpp"
#include "kit/tests/SyncEngineLiveGate.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "testing/LocalRelay.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

// Runs the sync engine against a local HTTP relay and reads the acknowledgements back from the
// relay's own journal. The test commits rows through the engine, moves the harness clock past the
// debounce, and waits for the requests to arrive. The helper here picks the acknowledgement
// requests out of the journal in journal order and parses each body, which is itself JSON held as
// a string. The commit gate and the client id are put in place before the first commit, because
// the commits and the acknowledgements depend on them.
std::vector<platform::Json> commitIntegrationAcks(const zentrova::testing::LocalRelay& relay) {
    std::vector<platform::Json> acks;
    const auto journal = platform::json::parse(relay.journal());
    for (const auto& request : journal["requests"])
        if (request["path"] == "/v1/kx/ack")
            acks.push_back(platform::json::parse(request["body"].get<std::string>()));
    return acks;
}

TEST(SyncEngineCommitIntegrationTest, TheRelayReceivesTheCommittedPrefixOnce) {
    zentrova::testing::LocalRelay relay;
    SyncEngineHarness harness;
    PeltoAPI api(
        *platform::Url::parse(relay.baseURL()), []() -> platform::Async<std::string> { co_return "tok"; },
        PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
    harness.make(std::move(api));
    auto gate = std::make_shared<SyncEngineLiveGate>();
    // Commits one row per sequence and returns once the engine has no commit task left. Draining
    // the harness queue between the checks lets the commit finish.
    auto commit = [&](std::vector<std::int64_t> seqs) {
        harness.onEngine([&](SyncCoordinator& engine) {
            std::vector<SessionMessage> raw;
            for (auto seq : seqs)
                raw.push_back(decodeFixtureMessage("m" + std::to_string(seq), seq,
                                                   R"({"role":"agent","content":{"text":"row"}})"));
            auto merged = SyncCoordinator::mergeTimeline({}, {}, raw, decodeFixtureCrypto());
            engine.commitDurably("s", merged.raw, merged.timeline, merged.raw, std::nullopt);
        });
        ASSERT_TRUE(zentrova::testing::eventually(
            [&] {
                bool idle = false;
                harness.onEngine([&](SyncCoordinator& engine) {
                    idle = SyncCoordinatorTestPeer::commitTasks(engine).empty();
                });
                return idle;
            },
            std::chrono::seconds(10), [&] { harness.queue.drain(); }));
    };
    // Advances past the debounce, then waits both for the flush task to end and for the relay to
    // have journalled at least `count` acknowledgements. The request travels over HTTP, so
    // advancing the clock alone does not show that it arrived.
    auto flushed = [&](std::size_t count) {
        harness.advance(std::chrono::seconds(2));
        return zentrova::testing::eventually(
            [&] {
                bool idle = false;
                harness.onEngine(
                    [&](SyncCoordinator& engine) { idle = !SyncCoordinatorTestPeer::relayAckTask(engine); });
                return idle && commitIntegrationAcks(relay).size() >= count;
            },
            std::chrono::seconds(10), [&] { harness.queue.drain(); });
    };
    harness.onEngine([&](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::detailCacheGate(engine) = gate;
        SyncCoordinatorTestPeer::relayClientID(engine) = [] {
            return std::optional<std::string>("device-1");
        };
    });

    // Sequence 5 is committed but 4 is missing, so the first request carries 3. Committing 4
    // closes the gap, and the second request jumps straight to 5 without one for 4.
    commit({1, 2, 3, 5});
    ASSERT_TRUE(flushed(1));
    commit({4});
    ASSERT_TRUE(flushed(2));

    const auto acks = commitIntegrationAcks(relay);
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[0]["clientId"], "device-1");
    EXPECT_EQ(acks[0]["clientVersion"], "ios/test");
    EXPECT_EQ(acks[0]["cursors"], platform::Json::parse(R"([{"sessionId":"s","ackedSeq":3}])"));
    EXPECT_EQ(acks[1]["cursors"], platform::Json::parse(R"([{"sessionId":"s","ackedSeq":5}])"));
    harness.onEngine([](SyncCoordinator& engine) {
        // After the relay accepts 5 the mark stands there and no target is left to send.
        EXPECT_EQ(SyncCoordinatorTestPeer::relayAckHighWater(engine)["s"], 5);
        EXPECT_TRUE(SyncCoordinatorTestPeer::relayAckTarget(engine).empty());
    });
    EXPECT_EQ(harness.cursorStore->highWater["s"], 5);
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
