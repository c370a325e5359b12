// The engine's raw chat rows: an open session's rows in timeline order, projected again only when a
// row's body, seq, time or local id changed, with gap markers while the computer is offline; a session
// that is not open served from the detail cache's newest rows; no crypto, no rows.

#include "kit/Agents/SessionAgentModes.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/tests/SyncEngineDecodeFixtures.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

// Builds an agent reply as JSON. The text is inserted without escaping, so keep double quotes,
// backslashes and control characters out of it.
std::string rawChatFixtureReply(std::string_view text) {
    return R"({"role":"agent","content":{"text":")" + std::string(text) + R"("}})";
}

// Keeps the order and any repeats, so comparing the ids also checks where gap markers stand among
// the rows.
std::vector<std::string> rawChatFixtureIDs(const std::vector<RawChatMessage>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows)
        ids.push_back(row.id);
    return ids;
}

/// A detail cache holding fixed rows; records what it was asked.
class RawChatFixtureCache final : public DetailCacheGating {
public:
    // Handed back exactly as set by the test, in that order.
    std::vector<SessionMessage> rows;
    // One entry per call of cachedMessages, holding the upper bound and the limit. Tests use it to
    // see both what was asked and whether the cache was asked at all.
    std::vector<std::pair<std::optional<std::int64_t>, int>> asked;

    std::optional<DetailCacheState> state(const std::string&) override { return std::nullopt; }
    DetailCacheOpenDecision beginOpen(const std::string&, std::int64_t) override {
        return DetailCacheOpenDecision::fetch(30);
    }
    void openFailed(const std::string&, std::int64_t) override {}
    bool shouldFetch(const std::string&) override { return true; }
    bool persistsMessages() const override { return true; }
    bool shouldAppendLiveMessage(const std::string&) override { return true; }
    void commitMessages(const std::string&, const std::vector<DetailCachePersistItem>&,
                        const std::optional<DetailCachePage>&, std::int64_t) override {}
    // Ignores both arguments and returns all rows unsorted. Any ordering seen in a test's result
    // was therefore done by the engine and not by this cache.
    std::vector<SessionMessage> cachedMessages(const std::string&, std::optional<std::int64_t> before,
                                               int limit) override {
        asked.emplace_back(before, limit);
        return rows;
    }
    bool hasCachedMessages(const std::string&) override { return !rows.empty(); }
    std::vector<std::string> pendingOpenSessionIDs() override { return {}; }
    std::int64_t messageCacheBytes() override { return 0; }
    std::int64_t clearMessageCache() override { return 0; }
    void removeMessages(const std::string&) override {}
};

TEST(SyncEngineDecodeRawChatTest, OpenRowsAreProjectedOnceAndAgainOnlyWhenTheyChanged) {
    SyncEngineHarness harness;
    harness.make();
    auto a = decodeFixtureMessage("a", 3, rawChatFixtureReply("three"));
    auto b = decodeFixtureMessage("b", 1, rawChatFixtureReply("one"), "local-b");
    auto c = decodeFixtureMessage("c", 2, rawChatFixtureReply("two"));
    auto d = decodeFixtureMessage("d", 4, rawChatFixtureReply("four"));
    auto e = decodeFixtureMessage("e", 5, rawChatFixtureReply("five"));
    harness.onEngine([&](SyncCoordinator& engine) {
        // The crypto has to be in place before any read. Without one, reading the raw rows throws,
        // as a later test shows.
        SyncCoordinatorTestPeer::sessionCryptos(engine).insert_or_assign("s1", decodeFixtureCrypto());
        // The stored seqs are 3, 1, 2, 4 and 5, so the sorted result b, c, a, d, e can only come
        // from the read itself.
        SyncCoordinatorTestPeer::rawTimelines(engine)["s1"] = {a, b, c, d, e};
        auto rows = engine.rawChatMessages("s1");
        EXPECT_EQ(rawChatFixtureIDs(rows), (std::vector<std::string>{"b", "c", "a", "d", "e"}));
        EXPECT_EQ(rows[0].localId, "local-b");
        ASSERT_EQ(SyncCoordinatorTestPeer::rawChatCache(engine)["s1"].size(), 5u);

        // Mark every cached projection; only rows that changed may lose the mark.
        for (auto& [id, entry] : SyncCoordinatorTestPeer::rawChatCache(engine)["s1"])
            entry.chat.role = "cached-" + id;
        // This refers to the engine's own list. Its indexes still follow the order stored above,
        // because reading returns sorted rows without reordering the list.
        auto& raw = SyncCoordinatorTestPeer::rawTimelines(engine)["s1"];
        // One kind of change per row: the body of a, the local id of b, the seq of c and the time
        // of d. Row e is left alone as the control. The new seq 6 also moves c behind e, which has
        // 5.
        raw[0] = decodeFixtureMessage("a", 3, rawChatFixtureReply("three, repaired"));
        raw[1].localId = "local-b2";
        raw[2].seq = 6;
        raw[3].createdAt += 1;
        auto again = engine.rawChatMessages("s1");
        EXPECT_EQ(rawChatFixtureIDs(again), (std::vector<std::string>{"b", "a", "d", "e", "c"}));
        std::map<std::string, std::string> roles;
        for (const auto& row : again)
            roles[row.id] = row.role;
        // A fresh projection gets the role agent from the message, so the mark survives only where
        // the cached entry was reused. Only e keeps it, and each of the four kinds of change is
        // enough to project a row again.
        EXPECT_EQ(roles,
                  (std::map<std::string, std::string>{
                      {"a", "agent"}, {"b", "agent"}, {"c", "agent"}, {"d", "agent"}, {"e", "cached-e"}}));
        // The cache entry remembers the ciphertext it was made from. It must be updated with the
        // projection, or the next read would compare against the old body.
        EXPECT_EQ(SyncCoordinatorTestPeer::rawChatCache(engine)["s1"].at("a").content, raw[0].content.c);

        // Index 4 is e. Removing it shows that the rows returned follow the raw list, while the
        // projection cache may hold more entries than there are rows.
        raw.erase(raw.begin() + 4);
        EXPECT_EQ(engine.rawChatMessages("s1").size(), 4u);
        EXPECT_TRUE(SyncCoordinatorTestPeer::rawChatCache(engine)["s1"].contains("e"))
            << "left rows stay until the cache is cleared";
    });
}

TEST(SyncEngineDecodeRawChatTest, GapMarkersFollowTheirLowerRowOnlyWhileTheComputerIsAwaited) {
    SyncEngineHarness harness;
    harness.make();
    auto low = decodeFixtureMessage("r41", 41, rawChatFixtureReply("before the hole"));
    auto high = decodeFixtureMessage("r57", 57, rawChatFixtureReply("after the hole"));
    harness.onEngine([&](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::sessionCryptos(engine).insert_or_assign("s1", decodeFixtureCrypto());
        // Stored high before low, so the marker's place between them depends on the sorted order.
        SyncCoordinatorTestPeer::rawTimelines(engine)["s1"] = {high, low};
        RelayGap gap;
        gap.lowerSeq = 41;
        gap.upperSeq = 57;
        // No row lies at or near this gap, which tests a marker whose lower edge is not loaded.
        RelayGap unseen;
        unseen.lowerSeq = 60;
        unseen.upperSeq = 70;
        SyncCoordinatorTestPeer::relayGaps(engine)["s1"] = {gap, unseen};
        EXPECT_EQ(rawChatFixtureIDs(engine.rawChatMessages("s1")), (std::vector<std::string>{"r41", "r57"}))
            << "the computer is not awaited";

        // Gaps alone show nothing. Adding the session to the waiting set is the only change
        // between the read above and the one below.
        SyncCoordinatorTestPeer::relayGapWaiting(engine).insert("s1");
        auto rows = engine.rawChatMessages("s1");
        // A marker's id is built from the two edges of its gap, so the same gap gives the same id
        // on each read.
        ASSERT_EQ(rawChatFixtureIDs(rows),
                  (std::vector<std::string>{"r41", "kxgap-41-57", "r57", "kxgap-60-70"}));
        const auto& marker = rows[1];
        EXPECT_EQ(marker.role, RawChatMessage::historyGapRole);
        // The marker shares the seq of the row below the gap and is one time unit later, 1042
        // after 1041. Ordering by seq and then time places it straight after r41 and before r57.
        EXPECT_EQ(marker.seq, 41);
        EXPECT_EQ(marker.createdAt, low.createdAt + 1);
        EXPECT_FALSE(marker.isRelay);
        EXPECT_FALSE(marker.localId);
        ASSERT_TRUE(marker.content);
        EXPECT_EQ(marker.content->encode(), (platform::Json{{"text", SyncCoordinator::relayGapCaption}}));
        // With no row to take a time from, the marker counts from 0 and gets 1. Its seq of 60
        // still places it after r57 in spite of the early time.
        EXPECT_EQ(rows[3].createdAt, 1) << "no row at the lower edge";

        // The session is still in the waiting set here. Waiting is reported only while gaps remain
        // too, so clearing them ends it and removes the markers.
        SyncCoordinatorTestPeer::relayGaps(engine)["s1"].clear();
        EXPECT_FALSE(engine.relayGapWaitingForComputer("s1"));
        EXPECT_EQ(engine.rawChatMessages("s1").size(), 2u);
    });
}

TEST(SyncEngineDecodeRawChatTest, ASessionThatIsNotOpenIsServedFromTheCacheWithoutMarkers) {
    SyncEngineHarness harness;
    harness.make();
    auto cache = std::make_shared<RawChatFixtureCache>();
    // The rows are given newest first, and the result has to come back as x before y.
    cache->rows = {decodeFixtureMessage("y", 9, rawChatFixtureReply("nine")),
                   decodeFixtureMessage("x", 8, rawChatFixtureReply("eight"))};
    harness.onEngine([&](SyncCoordinator& engine) {
        // Replaces the engine's own gate, so the read below can be answered only from the fixed
        // rows.
        SyncCoordinatorTestPeer::detailCacheGate(engine) = cache;
        SyncCoordinatorTestPeer::sessionCryptos(engine).insert_or_assign("s2", decodeFixtureCrypto());
        RelayGap gap;
        gap.lowerSeq = 8;
        gap.upperSeq = 9;
        // A gap and a waiting entry are both set up, so markers would be due if the session were
        // open. Their absence below is a choice of the cached path and not a lack of data.
        SyncCoordinatorTestPeer::relayGaps(engine)["s2"] = {gap};
        SyncCoordinatorTestPeer::relayGapWaiting(engine).insert("s2");
        auto rows = engine.cachedRawChatMessages("s2");
        EXPECT_EQ(rawChatFixtureIDs(rows), (std::vector<std::string>{"x", "y"}));
        EXPECT_EQ(rows[0].role, "agent");
        // Rows read from the detail cache leave nothing in the projection cache, which is kept for
        // open sessions.
        EXPECT_FALSE(SyncCoordinatorTestPeer::rawChatCache(engine).contains("s2"));
        ASSERT_EQ(cache->asked.size(), 1u);
        // No upper bound and a limit of 30 ask for the newest rows.
        EXPECT_EQ(cache->asked[0], (std::pair<std::optional<std::int64_t>, int>{std::nullopt, 30}));

        // An open session is read from its timeline, markers and all, not from the cache.
        SyncCoordinatorTestPeer::rawTimelines(engine)["s2"] = {
            decodeFixtureMessage("open", 1, rawChatFixtureReply("open row"))};
        EXPECT_EQ(rawChatFixtureIDs(engine.cachedRawChatMessages("s2")),
                  (std::vector<std::string>{"open", "kxgap-8-9"}));
        // The count is unchanged, so the open session was answered without asking the cache again.
        EXPECT_EQ(cache->asked.size(), 1u);
    });
}

TEST(SyncEngineDecodeRawChatTest, WithoutACryptoThereAreNoRowsAndTheTimelineIsWhatIsOpen) {
    SyncEngineHarness harness;
    harness.make();
    harness.onEngine([&](SyncCoordinator& engine) {
        // Rows are present but no crypto is, so the error below comes from the missing crypto and
        // not from an empty session.
        SyncCoordinatorTestPeer::rawTimelines(engine)["gone"] = {
            decodeFixtureMessage("a", 1, rawChatFixtureReply("x"))};
        // Three ways to a read without a crypto: the open path, the cached path for a session that
        // is open, and the cached path for one the engine has never seen. All must throw the same
        // error and not return an empty list, which would look like a chat without messages.
        for (const auto& read :
             {std::function<void()>([&] { engine.rawChatMessages("gone"); }),
              std::function<void()>([&] { engine.cachedRawChatMessages("gone"); }),
              std::function<void()>([&] { engine.cachedRawChatMessages("never-seen"); })}) {
            try {
                read();
                ADD_FAILURE() << "read without a crypto";
            } catch (const SyncError& error) {
                EXPECT_EQ(error.code, SyncError::Code::sessionUnavailable);
            }
        }
        // The decoded timeline needs no crypto to be read. A session that is not open gives an
        // empty list here, where the raw reads throw.
        EXPECT_TRUE(engine.timeline("s1").empty());
        auto row = SyncCoordinator::decodeTimeline(decodeFixtureCrypto(),
                                                   decodeFixtureMessage("t", 1, rawChatFixtureReply("open")));
        SyncCoordinatorTestPeer::openTimelines(engine)["s1"] = {row};
        EXPECT_EQ(engine.timeline("s1"), std::vector<TimelineMessage>{row});
    });
}

TEST(SyncEngineDecodeRawChatTest, TheResumeBodyReadsTheEnginesRecordCryptoAndMetadata) {
    SyncEngineHarness harness;
    harness.make();
    harness.onEngine([&](SyncCoordinator& engine) {
        auto crypto = decodeFixtureCrypto();
        // Builds the body anew on each call, so every check sees the engine's state at that
        // moment.
        auto body = [&] { return platform::json::parse(engine.resumeRequestBody("m1", "s1", {})); };
        // The engine holds nothing about s1 yet, so the missing session record is the first reason
        // reported.
        EXPECT_EQ(body()["fallbackReason"], "client-has-no-session-row");
        Session record;
        record.id = "s1";
        // The record carries its metadata encrypted, as Base64 text, and it already names the
        // right machine. The mismatch checked further down is therefore not caused by the record's
        // content.
        record.metadata = Base64Coding::encode(
            crypto.encryptor()->encrypt(platform::bytesOf(std::string(R"({"machineId":"m1"})"))));
        SyncCoordinatorTestPeer::sessionRecords(engine)["s1"] = record;
        SyncCoordinatorTestPeer::sessionCryptos(engine).insert_or_assign("s1", crypto);
        EXPECT_EQ(body()["fallbackReason"], "client-session-machine-mismatch") << "no decoded metadata yet";
        // The machine is compared through the engine's separate map of decoded metadata. Filling
        // that map is all it takes to turn the mismatch into ok; the record and crypto stay as
        // they were.
        SessionMetadata metadata;
        metadata.machineId = "m1";
        SyncCoordinatorTestPeer::sessionMetadata(engine)["s1"] = metadata;
        EXPECT_EQ(body()["fallbackReason"], "ok");
        // The body carries the metadata as a plain JSON object and not as the encrypted text held
        // in the record.
        EXPECT_EQ(body()["fallback"]["metadata"], (platform::Json{{"machineId", "m1"}}));
    });
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
