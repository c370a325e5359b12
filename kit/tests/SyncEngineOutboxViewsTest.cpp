// The engine's read side of its outbox (each session's state in the snapshot, retained sends,
// counts, resent ids), the record helpers that change it, the delivery states of the user's timeline
// rows, the requeue of passing failures, and the publication at most every 0.2 s.

#include "kit/tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using Review = PersistedOutboxMessage::Review;

// The tests put records, rows and keys straight into the engine through its test peer, call one
// engine method on the engine's queue, and compare the results in memory, in the snapshot and on
// disk. Small builders supply the input; a record built without a delivery state counts as queued.
// Writes are counted, or made to fail, through harness.failing, while harness.disk() reads back
// what was saved. Publications are judged by how many snapshots a stream has buffered, so a test
// drains the queue and notes the starting count first. Time is virtual and moves only when a test
// advances it.
PersistedOutboxMessage viewRecord(const std::string& localId, std::optional<OutboxDeliveryState> state,
                                  std::int64_t createdAt = 0, bool attachment = false) {
    PersistedOutboxMessage record;
    record.localId = localId;
    record.plaintext = localId + "-text";
    record.createdAt = createdAt;
    record.deliveryState = state;
    if (attachment)
        record.isAttachment = true;
    return record;
}

// The state is set to failed whatever the given record had, which is why callers pass no state.
// Leaving out the issue clears one that was there.
PersistedOutboxMessage withReview(PersistedOutboxMessage record, Review review,
                                  std::optional<ComputerResumeIssue> issue = std::nullopt) {
    record.deliveryState = OutboxDeliveryState::failed;
    record.review = review;
    record.resumeIssue = issue;
    return record;
}

// The turn end, placeholder and fingerprint fields get values that a receipt is expected to reset,
// so the receipt test can tell a reset field from an untouched one.
TimelineMessage viewRow(const std::string& localId, std::int64_t seq, MessageDeliveryState state) {
    TimelineMessage row;
    row.id = localId;
    row.localId = localId;
    row.seq = seq;
    row.createdAt = 5;
    row.text = "hello";
    row.isTurnEnd = true;
    row.isEncryptedPlaceholder = true;
    row.bodyFingerprint = 77;
    row.deliveryState = state;
    return row;
}

class SyncEngineOutboxViewsTest : public ::testing::Test {
protected:
    // Each test gets a new harness and engine, so save counts start from zero.
    SyncEngineOutboxViewsTest() { harness.make(); }
    void onEngine(const std::function<void(SyncCoordinator&)>& body) { harness.onEngine(body); }
    SyncEngineHarness harness;
};

TEST_F(SyncEngineOutboxViewsTest, EachSessionShowsTheStateOfItsHeadRecord) {
    SessionMetadata mirrored;
    mirrored.flavor = "codex";
    mirrored.machineId = "m-mirror";
    mirrored.nativeMirror = SessionMetadata::NativeMirrorInfo{};
    Machine inactive;
    inactive.id = "m-mirror";
    inactive.active = false;
    struct Case {
        const char* name;
        std::vector<PersistedOutboxMessage> records;
        // No value means that the session must be missing from the map altogether.
        std::optional<LocalOutboxStatus> status;
    };
    // Attachments are passed over. Among the rest an unconfirmed record comes first, then a failed
    // one, then the last in the queue. The number expected is the chosen record's createdAt and
    // not a count: the lone record created at 3 gives 3.
    const std::vector<Case> cases = {
        {"attachments only", {viewRecord("a", OutboxDeliveryState::queued, 1, true)}, std::nullopt},
        {"unconfirmed wins over an earlier failure",
         {withReview(viewRecord("A", std::nullopt, 1), Review::cannotSend),
          withReview(viewRecord("B", std::nullopt, 2), Review::unconfirmed)},
         LocalOutboxStatus{LocalOutboxStatus::State::unconfirmed, 2}},
        {"the failed one stands for the queue",
         {viewRecord("A", OutboxDeliveryState::queued, 1), viewRecord("B", OutboxDeliveryState::failed, 2)},
         LocalOutboxStatus{LocalOutboxStatus::State::failed, 2}},
        {"the last record when nothing failed",
         {viewRecord("A", OutboxDeliveryState::queued, 1), viewRecord("B", OutboxDeliveryState::sending, 2)},
         LocalOutboxStatus{LocalOutboxStatus::State::sending, 2}},
        {"no computer to wait for",
         {viewRecord("A", std::nullopt, 3)},
         LocalOutboxStatus{LocalOutboxStatus::State::queued, 3}},
    };
    for (const auto& c : cases) {
        onEngine([&](SyncCoordinator& engine) {
            // The whole outbox is replaced, so no record of an earlier case can influence this
            // one.
            SyncCoordinatorTestPeer::outbox(engine) = {{"s", c.records}};
            auto snapshot = engine.currentSnapshot();
            if (c.status)
                EXPECT_EQ(snapshot.localOutbox, (std::map<std::string, LocalOutboxStatus>{{"s", *c.status}}))
                    << c.name;
            else
                EXPECT_TRUE(snapshot.localOutbox.empty()) << c.name;
            // The outbox state is worked out for each returned copy, so code that reads the stored
            // snapshot directly does not find it.
            EXPECT_TRUE(SyncCoordinatorTestPeer::snapshot(engine).localOutbox.empty())
                << "the stored snapshot is not changed";
        });
    }
    onEngine([&](SyncCoordinator& engine) {
        // Two ways to wait for a computer: "s" is a mirrored session whose machine is known but
        // inactive, while "r" has no metadata and names its computer in the record itself.
        SyncCoordinatorTestPeer::outbox(engine) = {{"s", {viewRecord("A", OutboxDeliveryState::queued, 4)}},
                                                   {"r", {[] {
                                                        auto record =
                                                            viewRecord("R", OutboxDeliveryState::queued, 6);
                                                        // No machine record exists under this id, and an
                                                        // unknown computer is waited for just like an
                                                        // inactive one.
                                                        record.resumeMachineID = "m-unknown";
                                                        return record;
                                                    }()}}};
        SyncCoordinatorTestPeer::sessionMetadata(engine)["s"] = mirrored;
        SyncCoordinatorTestPeer::machineRecords(engine)["m-mirror"] = inactive;
        auto waiting = engine.currentSnapshot().localOutbox;
        EXPECT_EQ(waiting.at("s").state, LocalOutboxStatus::State::waitingForComputer);
        EXPECT_EQ(waiting.at("r").state, LocalOutboxStatus::State::waitingForComputer);
        // Nothing but the machine's flag changes, and the next read already says queued: the
        // waiting state is derived on reading and not stored in the record.
        SyncCoordinatorTestPeer::machineRecords(engine)["m-mirror"].active = true;
        EXPECT_EQ(engine.currentSnapshot().localOutbox.at("s").state, LocalOutboxStatus::State::queued);
    });
}

TEST_F(SyncEngineOutboxViewsTest, RetainedSendsOfferRetryOnlyForReadableSendsTheRelayStillHas) {
    const auto keyText = harness.wrappedKeyText(3);
    onEngine([&](SyncCoordinator& engine) {
        Session record;
        record.id = "s";
        // Retry depends on opening the sealed content, so the session needs a key before any
        // record is judged.
        record.dataEncryptionKey = keyText;
        SyncCoordinatorTestPeer::sessionRecords(engine)["s"] = record;
        auto crypto = engine.crypto("s");
        ASSERT_TRUE(crypto);
        // Sealed with the session's own key, so this content can be opened again, unlike the text
        // given to t2 below.
        auto sealed = platform::Base64::encode(crypto->encryptor()->encrypt(platform::bytesOf(R"({"x":1})")));

        EXPECT_TRUE(engine.retainedSends("s").empty()) << "no outbox";
        // A failure alone does not make a retained send; the record must also carry a review.
        SyncCoordinatorTestPeer::outbox(engine)["s"] =
            std::vector<PersistedOutboxMessage>{viewRecord("plain-failed", OutboxDeliveryState::failed)};
        EXPECT_TRUE(engine.retainedSends("s").empty()) << "failed without review";

        // The part of the id before "-attachment-" ties the file to the send "t1", and the
        // record's plaintext serves as the file name shown with it.
        auto attachment = viewRecord("t1-attachment-0", OutboxDeliveryState::failed, 0, true);
        attachment.encryptedContent = sealed;
        attachment.plaintext = "photo.png";
        auto text = withReview(viewRecord("t1", std::nullopt), Review::cannotSend,
                               ComputerResumeIssue(ComputerResumeIssueCase::loginRequired));
        text.encryptedContent = sealed;
        auto unsealed = withReview(viewRecord("t2", std::nullopt), Review::cannotSend);
        // Content that cannot be decoded keeps the send in the list but takes its retry away.
        unsealed.encryptedContent = "not base64!";
        auto unconfirmed = withReview(viewRecord("t3", std::nullopt), Review::unconfirmed);
        SyncCoordinatorTestPeer::outbox(engine)["s"] =
            std::vector<PersistedOutboxMessage>{attachment, text, unsealed, unconfirmed};

        auto sends = engine.retainedSends("s");
        // Four records make three sends, because the attachment is folded into t1.
        ASSERT_EQ(sends.size(), 3u);
        // The two flags are unconfirmed and canRetry: t1 is known not to have gone out and can be
        // sent again, while t3 below is unconfirmed and offers no retry.
        EXPECT_EQ(sends[0], RetainedSend("t1", "t1-text", {"photo.png"}, false, true,
                                         ComputerResumeIssue(ComputerResumeIssueCase::loginRequired)));
        EXPECT_FALSE(sends[1].canRetry);
        EXPECT_EQ(sends[2], RetainedSend("t3", "t3-text", {}, true, false, std::nullopt));

        // When the relay no longer has the session, the send stays listed with its issue so that
        // the user can still see it; only the retry goes.
        SyncCoordinatorTestPeer::goneOnServerSessionIDs(engine).insert("s");
        auto gone = engine.retainedSends("s");
        EXPECT_FALSE(gone[0].canRetry);
        EXPECT_EQ(gone[0].resumeIssue, ComputerResumeIssue(ComputerResumeIssueCase::loginRequired));
        // Cleared first, so that the unreadable key is the only reason left for the next refusal.
        SyncCoordinatorTestPeer::goneOnServerSessionIDs(engine).clear();
        SyncCoordinatorTestPeer::unreadableKeys(engine)["s"] = SessionUnreadableReason::oldPairing;
        EXPECT_FALSE(engine.retainedSends("s")[0].canRetry);
    });
}

TEST_F(SyncEngineOutboxViewsTest, CountsTakeRecordsForOneSessionAndSendsOverAll) {
    onEngine([](SyncCoordinator& engine) {
        // An attachment whose text record is not in the outbox, to show that it still counts as a
        // send.
        auto lone = viewRecord("x-attachment-2", OutboxDeliveryState::queued, 0, true);
        SyncCoordinatorTestPeer::outbox(engine) = {
            {"s",
             {viewRecord("t-attachment-0", std::nullopt, 0, true),
              viewRecord("t-attachment-1", std::nullopt, 0, true), viewRecord("t", std::nullopt)}},
            {"r", {lone}}};
        SyncCoordinatorTestPeer::relayGaps(engine)["s"] = {RelayGap{}, RelayGap{}};
        // The count for one session takes every record, here two attachments and a text.
        EXPECT_EQ(engine.pendingOutboxCount("s"), 3u);
        EXPECT_EQ(engine.pendingOutboxCount("none"), 0u);
        // Over all sessions a text and its attachments are one send: t with its two files makes
        // one, and the lone attachment of x makes the second.
        EXPECT_EQ(engine.totalPendingOutboxCount(), 2u);
        EXPECT_EQ(engine.relayGapCount("s"), 2u);
        EXPECT_EQ(engine.relayGapCount("r"), 0u);
    });
}

TEST_F(SyncEngineOutboxViewsTest, ResentIdsKeepTheNewest500AndAnUnchangedListIsNotWritten) {
    onEngine([&](SyncCoordinator& engine) {
        std::vector<std::string> earlier;
        // 499 entries leave room for a single new id before the limit of 500 is reached.
        for (int i = 0; i < 499; ++i)
            earlier.push_back("old-" + std::to_string(i));
        SyncCoordinatorTestPeer::resentLocalIds(engine)["s"] = earlier;
        // The repeated n2 is added once, so 499 + 3 = 502 entries are cut to 500 by dropping old-0
        // and old-1 from the front.
        engine.recordResent("s", {"n1", "n2", "n2", "n3"});
        const auto& list = SyncCoordinatorTestPeer::resentLocalIds(engine).at("s");
        ASSERT_EQ(list.size(), 500u);
        EXPECT_EQ(list.front(), "old-2");
        EXPECT_EQ(list.back(), "n3");
        EXPECT_EQ(harness.failing->resentSaves, 1);
        // Both ids are already in the list, and the call after it brings none, so neither may
        // cause a write.
        engine.recordResent("s", {"n1", "old-400"});
        engine.recordResent("s", {});
        EXPECT_EQ(harness.failing->resentSaves, 1);
        EXPECT_TRUE(engine.resentLocalIdSet("s").contains("n2"));
        EXPECT_TRUE(engine.resentLocalIdSet("other").empty());
    });
    // Read from the folder, which shows that the one save held the finished list.
    EXPECT_EQ(harness.disk().loadResentLocalIds().at("s").back(), "n3");
}

TEST_F(SyncEngineOutboxViewsTest, TimelineRowsMoveStateAndTakeReceiptsOnlyWhilePending) {
    onEngine([](SyncCoordinator& engine) {
        // The rows differ in what may happen to them: the first still has the outbox's placeholder
        // seq, the second already has a real number, the third is delivered, and the fourth is
        // left out of the call.
        SyncCoordinatorTestPeer::openTimelines(engine)["s"] = {
            viewRow("pending", TimelineMessage::outboxSeq, MessageDeliveryState::sending),
            viewRow("numbered", 57, MessageDeliveryState::sending),
            viewRow("done", 58, MessageDeliveryState::delivered),
            viewRow("other", TimelineMessage::outboxSeq, MessageDeliveryState::queued)};
        SentMessageReceipt receipt{"srv-1", 900, std::string("pending"), 1234, 1234};
        SentMessageReceipt late{"srv-2", 901, std::string("numbered"), 99, 99};
        // Receipts are looked up by local id. "done" is listed without one, which is allowed.
        engine.setTimelineState("s", {"pending", "numbered", "done"}, MessageDeliveryState::delivered,
                                {{"pending", receipt}, {"numbered", late}});
        const auto& rows = SyncCoordinatorTestPeer::openTimelines(engine).at("s");
        // The pending row takes its id, seq and time from the receipt but keeps its text and local
        // id, so it can still be matched to the message the user sent.
        EXPECT_EQ(rows[0].id, "srv-1");
        EXPECT_EQ(rows[0].seq, 900);
        EXPECT_EQ(rows[0].createdAt, 1234);
        EXPECT_EQ(rows[0].text, "hello");
        EXPECT_EQ(rows[0].localId, "pending");
        EXPECT_TRUE(rows[0].isReceiptOnly);
        // The values set by viewRow() are reset here, since they described the row before the
        // relay had numbered it.
        EXPECT_FALSE(rows[0].isTurnEnd);
        EXPECT_FALSE(rows[0].isEncryptedPlaceholder);
        EXPECT_EQ(rows[0].bodyFingerprint, 0);
        EXPECT_EQ(rows[0].deliveryState, MessageDeliveryState::delivered);
        EXPECT_EQ(rows[1].id, "numbered") << "a numbered row only changes state";
        // The receipt srv-2 with seq 901 is not applied to a row that already has a number: 57 and
        // the fingerprint 77 stay.
        EXPECT_EQ(rows[1].seq, 57);
        EXPECT_EQ(rows[1].bodyFingerprint, 77);
        EXPECT_TRUE(rows[1].isReceiptOnly);
        EXPECT_EQ(rows[1].deliveryState, MessageDeliveryState::delivered);
        EXPECT_EQ(rows[3].deliveryState, MessageDeliveryState::queued) << "not listed";

        // Delivered is final: a later call with an earlier state must not move a row back, whether
        // or not it got there by a receipt.
        engine.setTimelineState("s", {"pending", "done"}, MessageDeliveryState::queued, {});
        EXPECT_EQ(SyncCoordinatorTestPeer::openTimelines(engine).at("s")[0].deliveryState,
                  MessageDeliveryState::delivered);
        EXPECT_EQ(SyncCoordinatorTestPeer::openTimelines(engine).at("s")[2].deliveryState,
                  MessageDeliveryState::delivered);
        // A session without an open timeline is ignored, and no empty entry is created for it.
        engine.setTimelineState("closed", {"x"}, MessageDeliveryState::failed, {});
        EXPECT_FALSE(SyncCoordinatorTestPeer::openTimelines(engine).contains("closed"));
    });
}

TEST_F(SyncEngineOutboxViewsTest, RequeueTakesBackPassingFailuresOnlyAndPublishesNothing) {
    auto stream = harness.engine->snapshots();
    harness.queue.drain();
    // The baseline for the last check; it has to be taken after the drain, when the first snapshot
    // has arrived.
    const auto firstValues = stream.buffered();
    onEngine([](SyncCoordinator& engine) {
        auto permanent = viewRecord("p", OutboxDeliveryState::failed);
        // This mark is what separates a failure for good from a passing one; the delivery state is
        // failed in both.
        permanent.permanentFailure = true;
        auto passing = viewRecord("t", OutboxDeliveryState::failed);
        // Not zero, so that the reset of the attempt count can be seen.
        passing.attempt = 3;
        SyncCoordinatorTestPeer::outbox(engine) = {{"s1", {permanent}},
                                                   {"s2", {passing, viewRecord("q", std::nullopt)}}};
        SyncCoordinatorTestPeer::openTimelines(engine)["s2"] = {
            viewRow("t", TimelineMessage::outboxSeq, MessageDeliveryState::failed)};
        engine.requeueTransientFailures();
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine).at("s1")[0].deliveryState,
                  OutboxDeliveryState::failed);
        const auto& requeued = SyncCoordinatorTestPeer::outbox(engine).at("s2")[0];
        EXPECT_EQ(requeued.deliveryState, OutboxDeliveryState::queued);
        EXPECT_EQ(requeued.attempt, 0);
        // The message may have reached the relay before it failed, so the new send is marked as a
        // possible repeat.
        EXPECT_EQ(requeued.resentCandidate, true);
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine).at("s2")[1].deliveryState, std::nullopt);
        EXPECT_EQ(SyncCoordinatorTestPeer::openTimelines(engine).at("s2")[0].deliveryState,
                  MessageDeliveryState::queued);
    });
    // s1 holds only a permanent failure, so nothing in it changes and it adds no write.
    EXPECT_EQ(harness.failing->outboxSaves, 1) << "one write for the one session that had such records";
    EXPECT_EQ(harness.disk().loadOutbox().at("s2")[0].deliveryState, OutboxDeliveryState::queued);
    // The change is in memory and on disk, but telling the observers is left to the caller.
    EXPECT_EQ(stream.buffered(), firstValues);
}

TEST_F(SyncEngineOutboxViewsTest, UpdateOutboxWritesAfterEveryCallOnAKnownSession) {
    onEngine([&](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::outbox(engine) = {
            {"s", {viewRecord("a", std::nullopt), viewRecord("b", std::nullopt)}}};
        // No record has this id, yet the outbox is written: the write depends on the session being
        // known and not on a match.
        engine.updateOutbox("s", {"zzz"}, [](PersistedOutboxMessage& record) { record.attempt = 9; });
        EXPECT_EQ(harness.failing->outboxSaves, 1);
        // An unknown session causes no write and gets no empty entry.
        engine.updateOutbox("unknown", {"a"}, [](PersistedOutboxMessage& record) { record.attempt = 9; });
        EXPECT_EQ(harness.failing->outboxSaves, 1);
        EXPECT_FALSE(SyncCoordinatorTestPeer::outbox(engine).contains("unknown"));
        // An empty set means no records, not all of them.
        engine.updateOutbox("s", {}, [](PersistedOutboxMessage& record) { record.attempt = 9; });
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine).at("s")[0].attempt, 0)
            << "an empty id set changes nothing";
        // From here saves fail. Memory is changed all the same, so the engine goes on with the new
        // value while the folder still has the old one.
        harness.failing->failOutboxSaves = true;
        engine.updateOutbox("s", {"b"}, [](PersistedOutboxMessage& record) { record.attempt = 2; });
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine).at("s")[1].attempt, 2)
            << "a failed write keeps the change in memory";
    });
}

TEST_F(SyncEngineOutboxViewsTest, UnusableSendsFailForGoodAndAnUnconfirmedMarkStays) {
    auto stream = harness.engine->snapshots();
    harness.queue.drain();
    const auto before = stream.buffered();
    onEngine([](SyncCoordinator& engine) {
        auto unconfirmed = withReview(viewRecord("u", std::nullopt), Review::unconfirmed);
        // Set so that the call below can be seen to remove it.
        unconfirmed.resumeIssue = ComputerResumeIssue(ComputerResumeIssueCase::loginRequired);
        SyncCoordinatorTestPeer::outbox(engine) = {
            {"s", {unconfirmed, viewRecord("q", OutboxDeliveryState::queued)}}};
        SyncCoordinatorTestPeer::openTimelines(engine)["s"] = {
            viewRow("q", TimelineMessage::outboxSeq, MessageDeliveryState::queued)};
        // The flag says whether the outcome is unconfirmed. With false, q becomes cannotSend and
        // takes the issue, while u keeps its unconfirmed review: a message that may have arrived
        // must not turn into one that surely did not.
        engine.failUnusableSend("s", {"u", "q"}, false,
                                ComputerResumeIssue(ComputerResumeIssueCase::conversationUnavailable));
        const auto& records = SyncCoordinatorTestPeer::outbox(engine).at("s");
        EXPECT_EQ(records[0].review, Review::unconfirmed);
        EXPECT_EQ(records[0].resumeIssue, std::nullopt);
        EXPECT_EQ(records[1].review, Review::cannotSend);
        EXPECT_EQ(records[1].resumeIssue,
                  ComputerResumeIssue(ComputerResumeIssueCase::conversationUnavailable));
        // Both records end as permanent failures, which requeueTransientFailures() leaves alone.
        for (const auto& record : records) {
            EXPECT_EQ(record.deliveryState, OutboxDeliveryState::failed);
            EXPECT_EQ(record.permanentFailure, true);
        }
        EXPECT_EQ(SyncCoordinatorTestPeer::openTimelines(engine).at("s")[0].deliveryState,
                  MessageDeliveryState::failed);
        // The other direction is allowed: q goes from cannotSend to unconfirmed. The issue passed
        // in is dropped, because an unconfirmed record carries none.
        engine.failUnusableSend("s", {"q"}, true,
                                ComputerResumeIssue(ComputerResumeIssueCase::loginRequired));
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine).at("s")[1].review, Review::unconfirmed);
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine).at("s")[1].resumeIssue, std::nullopt);
    });
    // Unlike the requeue of passing failures, this call does reach the observers.
    EXPECT_GT(stream.buffered(), before);
}

TEST_F(SyncEngineOutboxViewsTest, OnlyMirroredCodexSessionsWaitForTheirComputer) {
    struct Case {
        const char* name;
        std::optional<std::string> flavor;
        bool terminalMirror;
        bool nativeMirror;
        std::optional<std::string> machine;
        std::optional<std::string> expected;
    };
    // The values are flavor, terminal mirror, native mirror, machine and expected computer. Either
    // kind of mirror is enough, but the flavor must be exactly "codex", so "Codex" finds no
    // computer, and a mirror without a machine id has none to name.
    const Case cases[] = {
        {"codex terminal mirror", "codex", true, false, "m1", "m1"},
        {"codex native mirror", "codex", false, true, "m1", "m1"},
        {"codex mirror without machine", "codex", true, false, std::nullopt, std::nullopt},
        {"codex without mirror", "codex", false, false, "m1", std::nullopt},
        {"claude terminal mirror", "claude", true, false, "m1", std::nullopt},
        {"Codex spelled otherwise", "Codex", true, false, "m1", std::nullopt},
        {"no flavor", std::nullopt, true, true, "m1", std::nullopt},
    };
    onEngine([&](SyncCoordinator& engine) {
        EXPECT_EQ(engine.mirrorComputer("unknown"), std::nullopt);
        for (const auto& c : cases) {
            // Built anew for each case, so a mirror set by an earlier one does not carry over.
            SessionMetadata metadata;
            metadata.flavor = c.flavor;
            metadata.machineId = c.machine;
            if (c.terminalMirror)
                metadata.zentrovaMirror = TerminalMirrorInfo{};
            if (c.nativeMirror)
                metadata.nativeMirror = SessionMetadata::NativeMirrorInfo{};
            SyncCoordinatorTestPeer::sessionMetadata(engine)["s"] = metadata;
            EXPECT_EQ(engine.mirrorComputer("s"), c.expected) << c.name;
        }
    });
}

TEST_F(SyncEngineOutboxViewsTest, PublicationsComeAtMostEvery200Milliseconds) {
    auto stream = harness.engine->snapshots();
    harness.queue.drain();
    ASSERT_EQ(stream.buffered(), 1u) << "a new observer gets the current snapshot at once";
    auto publishAfter = [&](std::chrono::milliseconds wait) {
        // Moves the clock and then publishes, so each call stands for a change that comes `wait`
        // after the step before it.
        harness.clock.advance(wait);
        harness.onEngine([](SyncCoordinator& engine) { engine.publish(); });
    };
    publishAfter(std::chrono::milliseconds(0));
    EXPECT_EQ(stream.buffered(), 2u) << "the first publication goes out at once";
    // At 50 ms after the first publication the next one is put off by the remaining 200 - 50 = 150
    // ms. The call at 100 ms finds it pending and asks for no second sleep.
    publishAfter(std::chrono::milliseconds(50));
    publishAfter(std::chrono::milliseconds(50));
    EXPECT_EQ(stream.buffered(), 2u);
    EXPECT_EQ(harness.sleeper.requested(),
              (std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(150)}))
        << "one delayed publication, due 0.2 s after the last one";
    // 50 + 50 + 100 = 200 ms: the delayed publication is due, and one snapshot covers both calls.
    harness.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(stream.buffered(), 3u);
    publishAfter(std::chrono::milliseconds(300));
    EXPECT_EQ(stream.buffered(), 4u) << "0.3 s after the last one: at once";
    // Still only the sleep of 150 ms from before, so this publication went out without a timer.
    EXPECT_EQ(harness.sleeper.requested().size(), 1u);
    // Only the wall time goes back an hour. If the spacing were measured by it, the next
    // publication would seem to be almost an hour too early and would be held.
    harness.clock.setWallTime(harness.clock.now() - std::chrono::hours(1));
    publishAfter(std::chrono::milliseconds(250));
    EXPECT_EQ(stream.buffered(), 5u) << "a wall clock set back does not delay the spacing";
}

TEST_F(SyncEngineOutboxViewsTest, TheCryptoCacheBuildsFromTheBestRecordAndTellsAStaleOne) {
    const auto keyA = harness.wrappedKeyText(1);
    const auto keyB = harness.wrappedKeyText(2);
    onEngine([&](SyncCoordinator& engine) {
        Session restored;
        restored.id = "restored";
        restored.dataEncryptionKey = keyA;
        // Has the same key as the restored session, so the tombstone alone explains why it gets no
        // crypto.
        Session purged = restored;
        purged.id = "purged";
        SyncCoordinatorTestPeer::restoredRecords(engine) =
            PersistedSessionRecords{{restored, purged}, std::nullopt, true, std::nullopt};
        // This session has a key but no record in either place, and the key must be enough.
        SyncCoordinatorTestPeer::sessionKeys(engine)["key-only"] = keyB;
        PurgedSessions::addTombstones({"purged"});

        EXPECT_TRUE(engine.crypto("restored"));
        EXPECT_FALSE(engine.crypto("purged"));
        EXPECT_FALSE(SyncCoordinatorTestPeer::sessionCryptos(engine).contains("purged"));
        auto keyOnly = engine.crypto("key-only");
        ASSERT_TRUE(keyOnly);
        // The key text behind a cached crypto is remembered next to it.
        EXPECT_EQ(SyncCoordinatorTestPeer::sessionKeyBlobs(engine).at("key-only"), keyB);
        EXPECT_FALSE(engine.crypto("unknown"));

        Session broken;
        broken.id = "broken";
        broken.dataEncryptionKey = "AAAA";
        // A record is present but its key is unusable. Since the failure is not cached, a later
        // good key can still succeed.
        SyncCoordinatorTestPeer::sessionRecords(engine)["broken"] = broken;
        EXPECT_FALSE(engine.crypto("broken"));
        EXPECT_FALSE(SyncCoordinatorTestPeer::sessionCryptos(engine).contains("broken"))
            << "a failed build caches nothing";

        // A copy taken out of the cache, as work in progress would hold it while the key changes.
        auto old = *engine.crypto("restored");
        EXPECT_TRUE(engine.stillUses(old, "restored"));
        // Without this the next crypto() call could return the cached entry and never look at the
        // new record.
        SyncCoordinatorTestPeer::sessionCryptos(engine).erase("restored");
        Session replaced = restored;
        replaced.dataEncryptionKey = keyB;
        // The restored record with keyA is still there; the record in sessionRecords goes before
        // it, so the rebuilt crypto uses keyB.
        SyncCoordinatorTestPeer::sessionRecords(engine)["restored"] = replaced;
        auto fresh = *engine.crypto("restored");
        EXPECT_FALSE(engine.stillUses(old, "restored"));
        EXPECT_TRUE(engine.stillUses(fresh, "restored"));
        // An unreadable mark overrules the cache: even the current crypto no longer counts as in
        // use.
        SyncCoordinatorTestPeer::unreadableKeys(engine)["restored"] = SessionUnreadableReason::destroyed;
        EXPECT_FALSE(engine.stillUses(fresh, "restored"));
        EXPECT_FALSE(engine.stillUses(fresh, "never-cached"));
    });
}

TEST_F(SyncEngineOutboxViewsTest, ObserversAreRemovedWhenTheyStopAndStatusSignalsCollapse) {
    {
        // The inner scope ends the stream's life, which is what takes its sink off the engine.
        auto stream = harness.engine->snapshots();
        harness.queue.drain();
        onEngine([](SyncCoordinator& engine) {
            EXPECT_EQ(SyncCoordinatorTestPeer::snapshotSinks(engine).size(), 1u);
        });
    }
    // The removal is work on the queue, so the queue is drained before the sinks are counted
    // again.
    harness.queue.drain();
    onEngine(
        [](SyncCoordinator& engine) { EXPECT_TRUE(SyncCoordinatorTestPeer::snapshotSinks(engine).empty()); });

    // A signal only says that something changed and carries no value, so several unread ones can
    // merge without loss.
    auto pushes = harness.engine->terminalStatusPushes("s");
    for (int i = 0; i < 3; ++i)
        SyncCoordinatorTestPeer::terminalStatusHub(*harness.engine)->notify({"s"});
    EXPECT_TRUE(pushes.hasPending());
    // One read takes the merged signal; a queue of three would still have two pending.
    harness.run([&]() -> platform::Async<void> { co_await pushes.next(); });
    EXPECT_FALSE(pushes.hasPending()) << "three changes while unread give one signal";
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
