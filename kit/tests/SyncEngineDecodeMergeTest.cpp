// Merging a batch of relay messages into an open timeline: known and unchanged messages leave both
// lists as they were, a server echo takes its optimistic row's place, receipt-only rows are filled,
// re-sent copies obey the updatedAt rules, and new rows land in timeline order.

#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/tests/SyncEngineDecodeFixtures.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

// The text is pasted between the quotes without escaping, so it must not contain a double quote, a
// backslash or a control character. Any of those would make the plaintext invalid JSON.
std::string mergeFixtureReply(std::string_view text) {
    return R"({"role":"agent","content":{"text":")" + std::string(text) + R"("}})";
}

// Gives the ids in list order with repeats kept, so one comparison checks the order, missing rows
// and duplicates together.
std::vector<std::string> mergeFixtureIDs(const std::vector<TimelineMessage>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows)
        ids.push_back(row.id);
    return ids;
}

// The same for raw messages, so tests can check both lists of a merge in the same way.
std::vector<std::string> mergeFixtureIDs(const std::vector<SessionMessage>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows)
        ids.push_back(row.id);
    return ids;
}

/// An open timeline of the given messages, decoded, in the order given (not sorted).
TimelineMerge mergeFixtureOpen(const std::vector<SessionMessage>& messages) {
    auto crypto = decodeFixtureCrypto();
    TimelineMerge open;
    for (const auto& message : messages) {
        // Both lists grow in step, so the same index means the same message in each until a test
        // adds a row to only one of them.
        open.raw.push_back(message);
        open.timeline.push_back(SyncCoordinator::decodeTimeline(crypto, message));
    }
    return open;
}

TEST(SyncEngineDecodeMergeTest, KnownUnchangedMessagesLeaveBothListsAsTheyWere) {
    auto crypto = decodeFixtureCrypto();
    auto a = decodeFixtureMessage("a", 5, mergeFixtureReply("five"));
    auto b = decodeFixtureMessage("b", 2, mergeFixtureReply("two"));
    // The rows are seq 5 and then seq 2, the reverse of timeline order. If the merge sorted
    // without having anything new, the comparison below would show it.
    auto open = mergeFixtureOpen({a, b});
    // The two batches cover the ways to have nothing new: an empty batch, and one that holds only
    // known messages in a different order.
    for (const auto& batch : {std::vector<SessionMessage>{}, std::vector<SessionMessage>{b, a}}) {
        auto merged = SyncCoordinator::mergeTimeline(open.timeline, open.raw, batch, crypto);
        EXPECT_EQ(merged.timeline, open.timeline) << "unsorted, untouched";
        EXPECT_EQ(mergeFixtureIDs(merged.raw), (std::vector<std::string>{"a", "b"}));
    }
}

TEST(SyncEngineDecodeMergeTest, NewMessagesAreDecodedAndSortedIntoPlace) {
    auto crypto = decodeFixtureCrypto();
    auto open = mergeFixtureOpen({decodeFixtureMessage("a", 4, mergeFixtureReply("four"))});
    auto early = decodeFixtureMessage("c", 1, mergeFixtureReply("one"));
    auto tie = decodeFixtureMessage("d", 4, mergeFixtureReply("four again"));
    // This gives d the same seq as a but an earlier time, 1 against 1004. Timeline order therefore
    // puts d before a, while the raw list, which ignores the time, keeps a ahead of the newcomer
    // d.
    tie.createdAt = 1;
    // The batch is out of order and holds the same message twice, so sorting and dropping repeats
    // are tested in one call.
    auto merged = SyncCoordinator::mergeTimeline(open.timeline, open.raw, {tie, early, early}, crypto);
    EXPECT_EQ(mergeFixtureIDs(merged.timeline), (std::vector<std::string>{"c", "d", "a"}))
        << "seq first, then createdAt; a repeat in the batch adds nothing";
    EXPECT_EQ(mergeFixtureIDs(merged.raw), (std::vector<std::string>{"c", "a", "d"}))
        << "raw rows by seq alone";
    EXPECT_EQ(merged.timeline[0].text, "one");
}

TEST(SyncEngineDecodeMergeTest, AServerEchoReplacesItsOptimisticRowInPlace) {
    auto crypto = decodeFixtureCrypto();
    auto earlier = decodeFixtureMessage("a", 1, mergeFixtureReply("before"));
    auto open = mergeFixtureOpen({earlier});
    TimelineMessage optimistic;
    optimistic.id = "local-row";
    // The localId is the only link between this row and its echo, since the server gives the
    // message an id of its own.
    optimistic.localId = "L1";
    optimistic.seq = TimelineMessage::outboxSeq;
    optimistic.role = TimelineRole::user;
    optimistic.text = "sent from the phone";
    optimistic.deliveryState = MessageDeliveryState::sending;
    // The row goes into the timeline alone. No raw message exists for something the server has not
    // yet confirmed, so from here the two lists differ in length.
    open.timeline.push_back(optimistic);

    auto echo =
        decodeFixtureMessage("srv-7", 7, R"({"role":"user","content":{"text":"sent from the phone"}})", "L1");
    auto merged = SyncCoordinator::mergeTimeline(open.timeline, open.raw, {echo}, crypto);
    ASSERT_EQ(mergeFixtureIDs(merged.timeline), (std::vector<std::string>{"a", "srv-7"}))
        << "no duplicate row";
    // The row takes the server's seq in place of the outbox one, and its state moves from sending
    // to delivered. For the raw list the echo is simply a new message.
    EXPECT_EQ(merged.timeline[1].seq, 7);
    EXPECT_EQ(merged.timeline[1].deliveryState, MessageDeliveryState::delivered);
    EXPECT_EQ(mergeFixtureIDs(merged.raw), (std::vector<std::string>{"a", "srv-7"}));

    // The optimistic id is free again: a later message with that id is a row of its own.
    auto reused = decodeFixtureMessage("local-row", 8, mergeFixtureReply("later"));
    // The second merge starts from the result of the first, so an id left over from the replaced
    // row would make this message look already known.
    auto again = SyncCoordinator::mergeTimeline(merged.timeline, merged.raw, {reused}, crypto);
    EXPECT_EQ(mergeFixtureIDs(again.timeline), (std::vector<std::string>{"a", "srv-7", "local-row"}));
}

TEST(SyncEngineDecodeMergeTest, AReceiptOnlyRowIsFilledByItsMessage) {
    auto crypto = decodeFixtureCrypto();
    TimelineMerge open;
    TimelineMessage receipt;
    receipt.id = "r";
    receipt.seq = 3;
    // The receipt row has an id and a seq but no text, and no raw message stands behind it. That
    // is how the merge can meet an id in the timeline that the raw list does not know.
    receipt.isReceiptOnly = true;
    open.timeline.push_back(receipt);
    auto body = decodeFixtureMessage("r", 3, mergeFixtureReply("the body"));
    auto merged = SyncCoordinator::mergeTimeline(open.timeline, open.raw, {body}, crypto);
    ASSERT_EQ(merged.timeline.size(), 1u);
    EXPECT_FALSE(merged.timeline[0].isReceiptOnly);
    EXPECT_EQ(merged.timeline[0].text, "the body");
    EXPECT_EQ(mergeFixtureIDs(merged.raw), (std::vector<std::string>{"r"}));

    // A row that is not receipt-only keeps its place when only its id comes again without a raw row.
    auto kept = merged;
    // Emptying the raw list makes the message look new there while its row is already in the
    // timeline. The decoded row wins, and only the raw list takes in the copy.
    kept.raw.clear();
    auto again = SyncCoordinator::mergeTimeline(
        kept.timeline, kept.raw, {decodeFixtureMessage("r", 3, mergeFixtureReply("other"))}, crypto);
    EXPECT_EQ(again.timeline[0].text, "the body");
    EXPECT_EQ(mergeFixtureIDs(again.raw), (std::vector<std::string>{"r"})) << "the raw list gains the copy";
}

TEST(SyncEngineDecodeMergeTest, ACopyOfAKnownMessageReplacesItByTheUpdatedAtRules) {
    auto crypto = decodeFixtureCrypto();
    // The explicit 500 is the reference point for the cases below, which use 400, 500 and 600 for
    // older, same and newer.
    auto stored = decodeFixtureMessage("m", 4, mergeFixtureReply("stored"), std::nullopt, 500);
    auto open = mergeFixtureOpen({decodeFixtureMessage("a", 1, mergeFixtureReply("first")), stored});
    // Keeps the stored ciphertext and alters only the time, so any replacement seen is caused by
    // updatedAt and not by the content.
    auto identical = [&](std::int64_t updatedAt) {
        auto copy = stored;
        copy.updatedAt = updatedAt;
        return copy;
    };
    auto changed = [&](std::int64_t updatedAt) {
        return decodeFixtureMessage("m", 4, mergeFixtureReply("repaired"), std::nullopt, updatedAt);
    };
    // Together the cases fix the rule: a newer copy replaces the stored one, an older copy does
    // not, and at an equal updatedAt the copy replaces it only when its content differs.
    struct Case {
        std::string_view name;
        SessionMessage copy;
        bool replaced;
    } cases[] = {
        {"identical, same updatedAt", identical(500), false},
        {"identical, older updatedAt", identical(400), false},
        {"identical, newer updatedAt", identical(600), true},
        {"changed, older updatedAt", changed(400), false},
        {"changed, same updatedAt", changed(500), true},
        {"changed, newer updatedAt", changed(600), true},
    };
    for (const auto& k : cases) {
        // Each case merges into the original open lists and not into the previous result, so the
        // order of the cases does not matter.
        auto merged = SyncCoordinator::mergeTimeline(open.timeline, open.raw, {k.copy}, crypto);
        const auto& raw = merged.raw[1];
        EXPECT_EQ(raw.updatedAt, k.replaced ? k.copy.updatedAt : 500) << k.name;
        EXPECT_EQ(raw.content.c, k.replaced ? k.copy.content.c : stored.content.c) << k.name;
        // The row's fingerprint is the hash of the ciphertext, converted to a signed number. It
        // must match whichever raw copy was kept, which shows that the row and its raw message
        // never drift apart.
        auto fingerprint = static_cast<std::int64_t>(std::hash<std::string>{}(raw.content.c));
        EXPECT_EQ(merged.timeline[1].bodyFingerprint, fingerprint) << k.name << ": the row is decoded again";
        if (!k.replaced) {
            EXPECT_EQ(merged.timeline, open.timeline) << k.name;
        }
    }
    auto repaired = SyncCoordinator::mergeTimeline(open.timeline, open.raw, {changed(600)}, crypto);
    EXPECT_EQ(repaired.timeline[1].text, "repaired");
    EXPECT_EQ(mergeFixtureIDs(repaired.timeline), (std::vector<std::string>{"a", "m"}));
}

TEST(SyncEngineDecodeMergeTest, AnUndecryptableRowIsRepairedByANewerReadableCopy) {
    auto crypto = decodeFixtureCrypto();
    // The content cannot be opened by the fixture crypto. The createdAt of 1002 equals what
    // decodeFixtureMessage gives seq 2, so the readable copy differs only in its content and its
    // updatedAt of 2000.
    SessionMessage broken{"u", 2, std::nullopt, {"encrypted", "AAAA"}, 1002, 1002};
    auto open = mergeFixtureOpen({broken});
    // If the row were not a placeholder to begin with, the checks after the merge would prove no
    // repair.
    ASSERT_TRUE(open.timeline[0].isEncryptedPlaceholder);
    auto readable = decodeFixtureMessage("u", 2, mergeFixtureReply("readable now"), std::nullopt, 2000);
    auto merged = SyncCoordinator::mergeTimeline(open.timeline, open.raw, {readable}, crypto);
    EXPECT_FALSE(merged.timeline[0].isEncryptedPlaceholder);
    EXPECT_EQ(merged.timeline[0].text, "readable now");
    EXPECT_EQ(merged.raw[0].content.c, readable.content.c);
}

} // namespace
} // namespace zentrova::kit
