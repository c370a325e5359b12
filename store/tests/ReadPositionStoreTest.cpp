/*
 * Checks how a read position store decides between writing a position at once and holding it, and
 * what the stored row looks like afterwards. Each test gets a fresh database with two
 * conversations, where "s1" is an alias of "c1", so calls may use either name. Held positions stay
 * in the store's memory until a later save, flush or flushAll writes them. Most times are passed
 * in as arguments, so the order of calls and their times decides the results. The later tests
 * cover message counts, session cursors and the read mark.
 */
#include "store/Conversations/ReadPositionStore.hpp"

#include "db/KXDB.hpp"
#include "store/tests/StoreDatabase.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::store;

namespace {

struct ReadPositionFixture : ::testing::Test {
    fixtures::StoreDatabase store;
    std::int64_t clock = 100'000;
    // An empty owner makes this a pointer that does not own store.db, so nothing is deleted when
    // it goes. The database member stands above it and outlives both this pointer and the position
    // store.
    std::shared_ptr<db::KXDB> database{std::shared_ptr<void>{}, &store.db};
    ReadPositionStore positions{database, "dev-1", [this] { return clock; }};

    ReadPositionFixture() {
        store.conversation("c1", "m1", "claude", "s1");
        store.conversation("c2", "m1", "claude", "s2");
        store.session("s1", "c1");
        alias("session", "s1", "c1");
    }
    // True means the row was written now. False covers both a throttled save, which then shows in
    // pendingCount, and one for an unknown conversation.
    bool save(const std::string& id, std::int64_t at, std::int64_t created = 1) {
        return positions.save(id, "msg", created, 7, 0.5, at);
    }
    void alias(const std::string& kind, const std::string& value, const std::string& conversationID) {
        store.db.execute(
            "INSERT INTO conversation_alias (kind, value, conversation_id, source, created_ms) VALUES "
            "(?, ?, ?, 'phone', 1)",
            {kind, value, conversationID});
    }
};

} // namespace

TEST_F(ReadPositionFixture, WritesAreThrottledPerConversation) {
    EXPECT_TRUE(save("c1", 1'000));
    EXPECT_FALSE(save("c1", 1'500));
    EXPECT_EQ(positions.pendingCount(), 1u);
    EXPECT_TRUE(positions.flush("c1"));
    EXPECT_EQ(positions.writeCount(), 2);
    EXPECT_FALSE(positions.flush("c1")) << "nothing pending";

    // t + 999 is held, t + 1000 writes; a clock set back writes at once.
    EXPECT_TRUE(save("c2", 10'000));
    EXPECT_FALSE(save("c2", 10'999));
    // This comes 1'999 ms after the write at 10'000 and goes through. It also replaces the request
    // held at 10'999, so nothing is pending although no flush ran.
    EXPECT_TRUE(save("c2", 11'999));
    EXPECT_EQ(positions.pendingCount(), 0u);
    EXPECT_TRUE(save("c2", 5'000));

    // Three throttled saves leave one request with the last position.
    EXPECT_FALSE(save("c2", 5'100, 11));
    // The interval now runs from the write at 5'000: 5'200 is 200 ms later and is held. Measured
    // from 11'999, it would count as a clock set back and be written.
    EXPECT_FALSE(save("c2", 5'200, 12));
    EXPECT_FALSE(save("c2", 5'300, 13));
    EXPECT_EQ(positions.pendingCount(), 1u);
    positions.flushAll();
    EXPECT_EQ(positions.resolve("c2")->lastReadCreatedMs, 13);
}

TEST_F(ReadPositionFixture, StoredPositionsAndTheirStamps) {
    store.conversation("tagged", "m1", "claude");
    alias("tag", "t1", "c2");
    alias("session", "c2", "c1"); // an alias value that is also a conversation id
    EXPECT_TRUE(save("t1", 9'000));
    EXPECT_TRUE(save("c2", 20'000)) << "resolves to c2 itself, throttle passed";
    EXPECT_TRUE(save("s1", 1'000));
    EXPECT_FALSE(save("nobody", 1'000));

    auto stored = positions.resolve("c2");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->createdMs, 9'000);
    EXPECT_EQ(stored->updatedMs, 20'000);
    // A request older than the stored row still replaces the position; updated_ms only grows.
    store.db.execute(
        "UPDATE read_position SET updated_ms = 9000, anchor_offset = NULL WHERE conversation_id = 'c1'");
    EXPECT_EQ(positions.resolve("s1")->anchorOffset, 0);
    // The request carries 5'000 but the row already says 9'000, so the new stamp is 9'000 + 1 =
    // 9'001. The creation time stays at the first write, 1'000.
    EXPECT_TRUE(positions.save("c1", std::nullopt, 3, std::nullopt, 2.5, 5'000));
    EXPECT_EQ(positions.resolve("c1"),
              (ReadPositionRecord{"c1", std::nullopt, 3, std::nullopt, 2.5, 1'000, 9'001, 1}));

    // Read-only: nothing written, nothing held.
    auto path = store.dir / "kx.sqlite3";
    auto readOnly = std::make_shared<db::KXDB>(path, true, false);
    ReadPositionStore frozen(readOnly, "dev-1", [this] { return clock; });
    EXPECT_FALSE(frozen.save("c1", "m", 1, 1, 0, 50'000));
    // A refused save and a throttled one both return false; the pending count tells them apart.
    EXPECT_EQ(frozen.pendingCount(), 0u);
    EXPECT_FALSE(frozen.markRead("c1", 10));
    EXPECT_TRUE(frozen.resolve("c1").has_value());
}

TEST_F(ReadPositionFixture, WithoutADatabasePendingPositionsStay) {
    bool open = true;
    ReadPositionStore store2([&]() -> std::shared_ptr<db::KXDB> { return open ? database : nullptr; },
                             "dev-1", [this] { return clock; });
    EXPECT_TRUE(store2.save("c1", "m", 1, 1, 0, 1'000));
    EXPECT_FALSE(store2.save("c1", "m", 2, 2, 0, 1'001));
    open = false;
    // With no database to write to, the position saved at 1'001 has to stay held, or the reader's
    // place would be lost. The reads below answer with empty values instead of failing.
    store2.flushAll();
    EXPECT_EQ(store2.pendingCount(), 1u);
    EXPECT_EQ(store2.resolve("c1"), std::nullopt);
    EXPECT_EQ(store2.newAgentMessageCount("c1", 0), 0);
    EXPECT_TRUE(store2.displayedSessionPositions().empty());
    open = true;
    store2.flushAll();
    EXPECT_EQ(store2.pendingCount(), 0u);
    EXPECT_EQ(store2.resolve("c1")->lastReadSeq, 2);
}

TEST_F(ReadPositionFixture, AgentMessagesAfterATimeAndSessionCursors) {
    auto message = [&](const std::string& id, const std::string& role, std::int64_t created) {
        store.db.execute(
            "INSERT INTO message (message_id, conversation_id, role, kind, origin, created_ms, body_enc, v) "
            "VALUES (?, 'c1', ?, 'text', 'agent', ?, X'00', 1)",
            {id, role, created});
    };
    message("a", "agent", 100);
    message("b", "agent", 101);
    message("u", "user", 200);
    message("t", "tool", 300);
    // Only "b" counts: "a" sits on the limit, and "u" and "t" have other roles.
    EXPECT_EQ(positions.newAgentMessageCount("s1", 100), 1) << "a message exactly at afterMs does not count";
    EXPECT_EQ(positions.newAgentMessageCount("nobody", 0), 0);
    std::string plan;
    for (const auto& line : positions.newAgentMessageCountQueryPlan("c1", 0))
        plan += line + ";";
    EXPECT_NE(plan.find("INDEX"), std::string::npos) << plan;

    store.session("s2", "c2");
    store.session("s3", "c2");
    store.db.execute("UPDATE session SET seq_server = 9 WHERE session_id = 's2'");
    EXPECT_FALSE(positions.recordDisplayedSession("s1", 0));
    EXPECT_TRUE(positions.recordDisplayedSession("s1", 5));
    EXPECT_FALSE(positions.recordDisplayedSession("s1", 4)) << "never backwards";
    EXPECT_FALSE(positions.recordDisplayedSession("missing", 4));
    EXPECT_EQ(positions.displayedSessionPositions(), (std::map<std::string, std::int64_t>{{"s1", 5}}));
    // s3 has seq_cursor 0 and seq_server NULL: in neither map.
    EXPECT_EQ(positions.listedOnlySessionPositions(), (std::map<std::string, std::int64_t>{{"s2", 9}}));
}

TEST_F(ReadPositionFixture, MarkReadNeverMovesBackAndClearsUnread) {
    EXPECT_TRUE(positions.markRead("s1", 500, 7'000, true));
    auto state = store.db.queryOne("SELECT * FROM conversation_state WHERE conversation_id = 'c1'");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->optionalInt64("read_through_ms"), 500);
    EXPECT_EQ(state->int64("created_ms"), 7'000);
    EXPECT_EQ(state->int64("updated_ms"), 7'000);

    store.db.execute("UPDATE conversation_state SET unread = 1 WHERE conversation_id = 'c1'");
    // True although the mark stays at 500, because the unread flag is still cleared: the result
    // tells that the call was carried out, not that the mark moved.
    EXPECT_TRUE(positions.markRead("c1", 400, 8'000, true));
    state = store.db.queryOne("SELECT * FROM conversation_state WHERE conversation_id = 'c1'");
    EXPECT_EQ(state->optionalInt64("read_through_ms"), 500);
    EXPECT_EQ(state->int64("unread"), 0);
    EXPECT_FALSE(positions.markRead("nobody", 1, 8'000, true));

    // A failure rolls the flag change back with it.
    store.db.execute("UPDATE conversation_state SET unread = 1 WHERE conversation_id = 'c1'");
    // The trigger makes the mark update fail inside markRead. Unread must still be 1 afterwards,
    // since clearing the flag without storing the mark would leave the row half changed.
    store.db.execute(
        "CREATE TEMP TRIGGER refuse BEFORE UPDATE OF read_through_ms ON conversation_state BEGIN SELECT "
        "RAISE(ABORT, 'no'); END");
    EXPECT_FALSE(positions.markRead("c1", 900, 9'000, true));
    EXPECT_EQ(store.count("SELECT unread FROM conversation_state WHERE conversation_id = 'c1'"), 1);
}
