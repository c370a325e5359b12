// The sync engine's durable commits into the account database's detail cache: the messages land in
// the cache, and only what the cache holds, readable and numbered by the relay, moves the
// acknowledgement target, gaps first closed.

#include "kit/tests/SyncCoordinatorTestPeer.hpp"
#include "kit/tests/SyncEngineDecodeFixtures.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"
#include "store/Conversations/DetailCachePolicy.hpp"
#include "store/tests/StoreDatabase.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

// Sends messages through a SyncCoordinator whose detail cache gate is a DetailCachePolicy over a
// test database, then compares the rows SQL finds with the acknowledgement state the test peer
// reads from the engine. The constructor adds a conversation for session "s", and commit() merges
// raw messages, commits them under that session and waits until no commit task is left, so later
// checks see a finished commit. The last test instead fills the engine's timelines for a session
// without a conversation and follows the failure.
struct SyncEngineCommitStoreTest : ::testing::Test {
    store::fixtures::StoreDatabase database;
    std::int64_t now = 1'000'000;
    SyncEngineHarness harness;

    SyncEngineCommitStoreTest() {
        database.conversation("c1", "m1", "claude", "s");
        harness.make();
        // The shared_ptr made from an empty owner points at the fixture's database without owning
        // it. Members are destroyed in reverse order, so the harness goes before the database it
        // uses.
        auto policy = std::make_shared<store::DetailCachePolicy>(
            [this] { return std::shared_ptr<db::KXDB>(std::shared_ptr<void>{}, &database.db); },
            [this] { return now; }, [] {}, false);
        harness.onEngine([policy](SyncCoordinator& engine) {
            zentrova::kit::SyncCoordinatorTestPeer::detailCacheGate(engine) = policy;
        });
    }
    ~SyncEngineCommitStoreTest() override { harness.advance(std::chrono::seconds(3)); }

    // The adjust callback edits the merged timeline rows and leaves the raw messages as they are.
    // A failed ASSERT here returns from this helper alone, so the calling test still goes on.
    void commit(const std::vector<SessionMessage>& raw,
                const std::function<void(TimelineMessage&)>& adjust = {}) {
        harness.onEngine([&](SyncCoordinator& engine) {
            auto merged = SyncCoordinator::mergeTimeline({}, {}, raw, decodeFixtureCrypto());
            if (adjust)
                for (auto& row : merged.timeline)
                    adjust(row);
            engine.commitDurably("s", merged.raw, merged.timeline, merged.raw, std::nullopt);
        });
        ASSERT_TRUE(zentrova::testing::eventually(
            [&] {
                bool idle = false;
                harness.onEngine([&](SyncCoordinator& engine) {
                    idle = zentrova::kit::SyncCoordinatorTestPeer::commitTasks(engine).empty();
                });
                return idle;
            },
            std::chrono::seconds(10), [&] { harness.queue.drain(); }));
    }
    static SessionMessage row(const std::string& id, std::int64_t seq) {
        return decodeFixtureMessage(id, seq, R"({"role":"agent","content":{"text":"row"}})");
    }
};

TEST_F(SyncEngineCommitStoreTest, CommittedSequencesMoveTheTargetOnceTheGapCloses) {
    // Sequences 1 and 2 are contiguous, so the target stops at 2; 4 is stored too but waits in the
    // durable set because 3 is missing.
    commit({row("m1", 1), row("m2", 2), row("m4", 4)});
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM message"), 3);
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_EQ(zentrova::kit::SyncCoordinatorTestPeer::relayAckTarget(engine)["s"], 2);
        EXPECT_EQ(zentrova::kit::SyncCoordinatorTestPeer::relayDurableServerSeqs(engine)["s"],
                  (std::set<std::int64_t>{4}));
    });
    // Sequence 3 joins 2 to the waiting 4, so the target moves to 4 and the session's entry leaves
    // the durable set instead of staying there empty.
    commit({row("m3", 3)});
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM message"), 4);
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_EQ(zentrova::kit::SyncCoordinatorTestPeer::relayAckTarget(engine)["s"], 4);
        EXPECT_FALSE(zentrova::kit::SyncCoordinatorTestPeer::relayDurableServerSeqs(engine).contains("s"));
    });
}

TEST_F(SyncEngineCommitStoreTest, HistoryRowsAndPlaceholdersAreStoredButNeverAcknowledged) {
    commit({row("kxh-3-abc-0", 1), row("m2", 2)},
           [](TimelineMessage& timelineRow) { timelineRow.isEncryptedPlaceholder = timelineRow.id == "m2"; });
    EXPECT_EQ(database.count("SELECT COUNT(*) FROM message"), 2);
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_FALSE(zentrova::kit::SyncCoordinatorTestPeer::relayAckTarget(engine).contains("s"));
        // A row waiting behind a gap would show up here, as 4 does in the test above, so a missing
        // entry tells rows left out from rows held back.
        EXPECT_FALSE(zentrova::kit::SyncCoordinatorTestPeer::relayDurableServerSeqs(engine).contains("s"));
        EXPECT_EQ(zentrova::kit::SyncCoordinatorTestPeer::committedMessageIDs(engine)["s"].size(), 2u);
    });
}

TEST_F(SyncEngineCommitStoreTest, ASessionTheCacheDoesNotKnowIsRetried) {
    harness.onEngine([](SyncCoordinator& engine) {
        std::vector<SessionMessage> raw{row("m1", 1)};
        auto merged = SyncCoordinator::mergeTimeline({}, {}, raw, decodeFixtureCrypto());
        // persistMessagesNow is given just a session id, so the messages have to be in the
        // engine's own timelines before the call.
        zentrova::kit::SyncCoordinatorTestPeer::openTimelines(engine)["other"] = merged.timeline;
        zentrova::kit::SyncCoordinatorTestPeer::rawTimelines(engine)["other"] = merged.raw;
        engine.persistMessagesNow("other");
    });
    ASSERT_TRUE(zentrova::testing::eventually(
        [&] {
            bool failed = false;
            harness.onEngine([&](SyncCoordinator& engine) {
                failed = zentrova::kit::SyncCoordinatorTestPeer::commitFailures(engine)["other"] == 1;
            });
            return failed;
        },
        std::chrono::seconds(10), [&] { harness.queue.drain(); }));
    harness.onEngine([](SyncCoordinator& engine) {
        // The failure must leave a retry scheduled and must not move the target, since nothing of
        // this session was stored.
        EXPECT_TRUE(zentrova::kit::SyncCoordinatorTestPeer::commitRetryTasks(engine).contains("other"));
        EXPECT_FALSE(zentrova::kit::SyncCoordinatorTestPeer::relayAckTarget(engine).contains("other"));
    });
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
