/*
 * Checks how a store of cached conversation messages keeps each conversation's cache row in step
 * with its message rows. Messages enter through upsert, either as a fetched page or as a single
 * live message, and the same call updates the state, message count, byte total, first loaded
 * sequence number and eviction time. The tests then break that agreement on purpose, by editing
 * tables directly, throwing from the commit hook or failing an open, and check what the store
 * recovers to. Time comes from a field the tests set by hand.
 */
#include "store/Conversations/MessageStore.hpp"

#include "db/KXDB.hpp"
#include "store/tests/StoreDatabase.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zentrova;
using namespace zentrova::store;
using State = DetailCacheState;

namespace {

struct MessageFixture : ::testing::Test {
    fixtures::StoreDatabase store;
    std::int64_t clock = 1'000;
    // Must be declared after store and clock: members are built in declaration order, and this one
    // takes a reference into the first and reads the second. The lambda reads the field at each
    // call, so assigning clock in a test takes effect at once.
    MessageStore messages{store.db, [this] { return clock; }};

    // Only c1 gets a session, s1, which a later test uses to look the conversation up.
    MessageFixture() {
        store.conversation("c1", "m1", "claude", "s1");
        store.conversation("c2", "m1", "claude");
    }
    // The size is a declared number, not the length of the body: 10 by default for a body of 3
    // bytes. Byte totals in these tests add up the declared sizes. Without a sequence number the
    // creation time is 0.
    static DetailCachePersistItem item(const std::string& id, std::optional<std::int64_t> seq,
                                       std::int64_t size = 10) {
        return DetailCachePersistItem{.messageID = id,
                                      .seq = seq,
                                      .role = "assistant",
                                      .kind = "text",
                                      .createdMs = seq.value_or(0),
                                      .bodyEnc = std::vector<std::uint8_t>{1, 2, 3},
                                      .sizeBytes = size};
    }
    // Both ends are included: page(1, 3) gives m1, m2 and m3, 30 bytes in all. The ids follow from
    // the numbers, so overlapping pages replace messages instead of adding them.
    static std::vector<DetailCachePersistItem> page(std::int64_t from, std::int64_t to) {
        std::vector<DetailCachePersistItem> out;
        for (auto seq = from; seq <= to; ++seq)
            out.push_back(item("m" + std::to_string(seq), seq));
        return out;
    }
};

} // namespace

TEST_F(MessageFixture, StateDecisions) {
    // With no messages the state stays at its default. The fourth argument decides whether the
    // commit counts as a fetch: true stamps fetchedMs with the clock, while false, as for c2 next,
    // leaves it empty.
    auto empty = messages.upsert("c1", {}, std::nullopt, true, std::nullopt, false, false);
    EXPECT_EQ(empty, (DetailCacheRecord{.conversationID = "c1", .fetchedMs = 1'000}));
    EXPECT_EQ(messages.upsert("c2", {}, std::nullopt, false, std::nullopt, false, false).fetchedMs,
              std::nullopt);

    struct Case {
        std::int64_t from;
        std::optional<bool> hasMore;
        State expected;
    };
    // When hasMore is not known, the first sequence number decides: a page from 0 or 1 reaches the
    // start and is full, one from 2 is partial. A given hasMore of false wins over the number, so
    // a page from 5 is full too.
    for (auto c : {Case{1, std::nullopt, State::full}, Case{0, std::nullopt, State::full},
                   Case{2, std::nullopt, State::partial}, Case{2, true, State::partial},
                   Case{5, false, State::full}}) {
        // Clears the previous case, so the count of 3 and the first sequence number belong to this
        // page alone.
        messages.deleteDetail("c1");
        auto stored = messages.upsert("c1", page(c.from, c.from + 2), c.hasMore, true, 500, false, false);
        EXPECT_EQ(stored.state, c.expected) << c.from;
        EXPECT_EQ(stored.messageCount, 3);
        EXPECT_EQ(stored.loadedFromSeq, c.from);
        EXPECT_EQ(stored.evictAfterMs, 1'500);
    }
    // A live message keeps a loading row loading and the eviction time; a none row becomes partial.
    messages.deleteDetail("c1");
    // Sets the eviction time to 1'000 + 100 = 1'100, which the live message below must leave alone
    // because it passes none.
    messages.beginLoading("c1", 100);
    auto live =
        messages.upsert("c1", {item("x", std::nullopt)}, std::nullopt, false, std::nullopt, false, false);
    EXPECT_EQ(live.state, State::loading);
    EXPECT_EQ(live.evictAfterMs, 1'100);
    EXPECT_EQ(live.loadedFromSeq, std::nullopt);
    messages.deleteDetail("c2");
    EXPECT_EQ(messages.upsert("c2", {item("y", 4)}, std::nullopt, false, std::nullopt, false, false).state,
              State::partial);
    // Only c1 is still loading; c2 is already partial and is not reported. Since c1 holds a
    // message, it recovers to partial.
    EXPECT_EQ(messages.recoverInterrupted(), (std::vector<std::string>{"c1"}));
    EXPECT_EQ(messages.state("c1"), State::partial);
}

TEST_F(MessageFixture, TotalsFollowReplacementsAndRecoverFromDrift) {
    messages.upsert("c1", page(1, 3), false, true, std::nullopt, false, false);
    // Replacing stored messages keeps the count and moves the bytes by the size difference.
    auto replaced =
        messages.upsert("c1", {item("m1", 1, 25)}, std::nullopt, false, std::nullopt, false, false);
    EXPECT_EQ(replaced.messageCount, 3);
    // Three messages of 10 make 30; m1 goes from 10 to 25, so 30 - 10 + 25 = 45.
    EXPECT_EQ(replaced.bytes, 45);
    // Another writer removes rows behind the cache row's back; the next live commit still succeeds and
    // the totals match the table again.
    store.db.execute("DELETE FROM message WHERE conversation_id = 'c1'");
    store.db.execute(
        "UPDATE conversation_detail_cache SET message_count = 0, bytes = 0 WHERE conversation_id = 'c1'");
    // Leaves one row in the table while the cache row claims none. Applying only the difference to
    // those totals would give 0 - 10 + 5 = -5 bytes and a count of 0, so the expected 5 and 1 need
    // the totals to be taken from the table again.
    store.db.execute(
        "INSERT INTO message (message_id, conversation_id, seq, role, kind, created_ms, body_enc, "
        "size_bytes) VALUES ('m1', 'c1', 1, 'agent', 'text', 1, x'00', 10)");
    auto healed = messages.upsert("c1", {item("m1", 1, 5)}, std::nullopt, false, std::nullopt, false, false);
    EXPECT_EQ(healed.messageCount, 1);
    EXPECT_EQ(healed.bytes, 5);
    EXPECT_EQ(messages.totalMessageBytes(), 5);

    // A refusing hook undoes the whole page.
    EXPECT_THROW(messages.upsert("c1", page(7, 8), std::nullopt, true, std::nullopt, false, false,
                                 [] { throw std::runtime_error("refused"); }),
                 std::runtime_error);
    // The page would have raised the count to 3. Both the table and the cache row stay at 1, so
    // the hook's exception rolls back the messages and the totals together.
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM message WHERE conversation_id = 'c1'"), 1);
    EXPECT_EQ(messages.record("c1")->messageCount, 1);
}

TEST_F(MessageFixture, ReadsFailuresAndPreview) {
    messages.upsert("c1", page(1, 5), false, true, std::nullopt, false, false);
    messages.upsert("c1", {item("noseq", std::nullopt)}, std::nullopt, false, std::nullopt, false, false);
    // The limit takes the newest messages but returns them oldest first: 4, then 5. The message
    // without a sequence number is not among them.
    auto loaded = messages.loadMessages("c1", std::nullopt, 2);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].seq, 4);
    EXPECT_EQ(loaded[1].seq, 5);
    // The stored bytes 1, 2, 3 come back as Base64 text, which is "AQID".
    EXPECT_EQ(loaded[1].content, (kit::EncryptedEnvelope{.t = "encrypted", .c = "AQID"}));
    // The bound is exclusive: below 3 there are only 1 and 2, though the limit would allow ten.
    EXPECT_EQ(messages.loadMessages("c1", 3, 10).size(), 2u);
    EXPECT_EQ(messages.conversationID("s1"), "c1");
    EXPECT_EQ(store.db.scalarText("SELECT role FROM message WHERE message_id = 'm1'"), "system");

    // An open that fails keeps the fetch time when rows exist, and resets the row when none do.
    messages.recordOpenFailure("c1");
    EXPECT_EQ(messages.record("c1")->state, State::partial);
    EXPECT_EQ(messages.record("c1")->fetchedMs, 1'000);
    // Returns whether there was anything to delete, so the second call gives false.
    EXPECT_TRUE(messages.deleteDetail("c1"));
    EXPECT_FALSE(messages.deleteDetail("c1"));
    messages.beginLoading("c1", 10);
    messages.recordOpenFailure("c1");
    EXPECT_EQ(messages.record("c1")->state, State::none);
    store.db.execute("UPDATE conversation_detail_cache SET state = 'none' WHERE conversation_id = 'c1'");
    EXPECT_EQ(messages.state("c1"), State::none);

    messages.recordPreview("c1", std::string("first"), std::nullopt);
    // Moves the clock backwards. The next preview has no text and an older time, so it must
    // neither erase "first" nor take updated_ms from 1'000 down to 500.
    clock = 500;
    messages.recordPreview("c1", std::nullopt, std::nullopt);
    EXPECT_EQ(
        store.db.scalarText("SELECT first_user_text FROM conversation_preview WHERE conversation_id = 'c1'"),
        "first");
    EXPECT_EQ(store.count("SELECT updated_ms FROM conversation_preview WHERE conversation_id = 'c1'"), 1'000);
    // A preview for an unknown conversation is dropped without an exception and leaves no row.
    messages.recordPreview("absent", std::string("x"), std::nullopt);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM conversation_preview WHERE conversation_id = 'absent'"), 0);
}
