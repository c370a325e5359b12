// Live relay messages and the open timelines they land in: in-order appends and merged gaps, the
// activity a message reports, the newest agent reply of a session that is not open, the live window
// trimmed only by committed rows, single rows replacing pending ones, the outbox shown as local rows
// and matched against the relay rows.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/tests/SyncEngineDecodeFixtures.hpp"
#include "kit/tests/SyncEngineLiveGate.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace zentrova::kit::sync_engine_testing {
namespace {

// Builds the plain JSON of an agent message. The text is spliced in without escaping, so a quote
// or backslash in it would break the JSON; callers pass plain words.
std::string liveReply(std::string_view text) {
    return R"({"role":"agent","content":{"text":")" + std::string(text) + R"("}})";
}

// The user form nests a typed object under content, where the agent form above has a bare text.
// The text goes in unescaped here too.
std::string liveUserText(std::string_view text) {
    return R"({"role":"user","content":{"type":"text","text":")" + std::string(text) + R"("}})";
}

constexpr std::string_view liveTurnStarted =
    R"({"role":"agent","content":{"type":"codex","data":{"type":"task_started"}}})";

// Seals with the fixture's key and encodes as Base64, the form the "encrypted" envelopes below
// carry. Tests that build a SessionMessage by hand use it, so the engine can open the body with
// the crypto the fixture installs.
std::string liveSeal(std::string_view plain) {
    auto bytes = decodeFixtureCrypto().encryptor()->encrypt(
        platform::ByteView(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
    return Base64Coding::encode(bytes);
}

// Keeps the rows' order, so comparing the result with a list checks the sorting as well as which
// rows are present.
std::vector<std::string> liveIDs(const std::vector<TimelineMessage>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows)
        ids.push_back(row.id);
    return ids;
}

// Makes an outbox entry whose sealed content and plaintext hold the same text, so a relay copy can
// be compared with it. Without a state the entry still counts as waiting: the outbox test expects
// such a row to show as queued.
PersistedOutboxMessage liveQueued(const std::string& localId, std::string_view plain,
                                  std::optional<OutboxDeliveryState> state = std::nullopt) {
    PersistedOutboxMessage message;
    message.localId = localId;
    message.encryptedContent = liveSeal(plain);
    message.plaintext = std::string(plain);
    message.createdAt = 5000;
    message.deliveryState = state;
    return message;
}

class SyncEngineLiveMessagesTest : public ::testing::Test {
protected:
    // Gives the engine a session "s" that is known but not open: it has a record and a crypto, but
    // no timeline until open() runs. The record's sequence of 1 and time of 100 lie below those of
    // the fixture messages, so a change made by a live message shows.
    SyncEngineLiveMessagesTest() {
        harness.make();
        harness.onEngine([this](SyncCoordinator& engine) {
            SyncCoordinatorTestPeer::detailCacheGate(engine) = gate;
            // Reconciling finds its crypto here, while live() hands one over with the message. The
            // last reconcile steps clear this map to test the case without one.
            SyncCoordinatorTestPeer::sessionCryptos(engine).insert_or_assign("s", decodeFixtureCrypto());
            Session record;
            record.id = "s";
            record.seq = 1;
            record.updatedAt = 100;
            record.active = true;
            record.activeAt = 77;
            SyncCoordinatorTestPeer::sessionRecords(engine)["s"] = record;
        });
    }
    // Runs before the members are destroyed, so commits and delayed work end while the harness and
    // the gate still exist.
    ~SyncEngineLiveMessagesTest() override { settle(); }

    /// Opens "s" with relay rows 1...count.
    void open(std::int64_t count) {
        // Builds the rows through mergeTimeline, so the decoded and the raw timeline describe the
        // same messages. Setting the last sequence to count makes count + 1 the next in-order
        // message. The session record is left alone: after open(2) its sequence is still 1. A
        // second call replaces both timelines.
        harness.onEngine([count](SyncCoordinator& engine) {
            std::vector<SessionMessage> raw;
            for (std::int64_t seq = 1; seq <= count; ++seq)
                raw.push_back(decodeFixtureMessage("m" + std::to_string(seq), seq, liveReply("row")));
            auto merged = SyncCoordinator::mergeTimeline({}, {}, raw, decodeFixtureCrypto());
            SyncCoordinatorTestPeer::openTimelines(engine)["s"] = merged.timeline;
            SyncCoordinatorTestPeer::rawTimelines(engine)["s"] = merged.raw;
            SyncCoordinatorTestPeer::lastSequence(engine)["s"] = count;
        });
    }
    void live(const SessionMessage& message) {
        harness.onEngine([&message](SyncCoordinator& engine) {
            engine.applyLiveMessage("s", message, decodeFixtureCrypto());
        });
    }
    /// Lets commits on the blocking pool end and delayed work run out.
    void settle() {
        // The set of commit tasks is read on the engine, and the harness queue is drained while
        // waiting, because a commit that ended on the pool still has to be handled there before
        // its task goes away. A timeout is reported but does not stop the steps after it.
        EXPECT_TRUE(zentrova::testing::eventually(
            [&] {
                bool idle = false;
                harness.onEngine([&](SyncCoordinator& engine) {
                    idle = SyncCoordinatorTestPeer::commitTasks(engine).empty();
                });
                return idle;
            },
            std::chrono::seconds(10), [&] { harness.queue.drain(); }));
        // Moves the test clock, not real time, so work delayed by up to two seconds runs here and
        // not in the middle of a later check.
        harness.advance(std::chrono::seconds(2));
    }

    SyncEngineHarness harness;
    // Shared with the engine, so the test can change the gate's answers and read the commits it
    // recorded while the engine uses the same object.
    std::shared_ptr<SyncEngineLiveGate> gate = std::make_shared<SyncEngineLiveGate>();
};

TEST_F(SyncEngineLiveMessagesTest, InOrderMessagesAppendAndGapsOrRepeatsMergeWithoutMovingTheSequence) {
    open(2);
    // The last sequence is 2, so 3 is the next one: the row is appended, and both the timeline's
    // sequence and the record's move to 3.
    live(decodeFixtureMessage("m3", 3, liveReply("three")));
    settle();
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_EQ(SyncCoordinatorTestPeer::lastSequence(engine)["s"], 3);
        EXPECT_EQ(liveIDs(SyncCoordinatorTestPeer::openTimelines(engine)["s"]),
                  (std::vector<std::string>{"m1", "m2", "m3"}));
        EXPECT_EQ(SyncCoordinatorTestPeer::rawTimelines(engine)["s"].size(), 3u);
        EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(engine)["s"].seq, 3);
        EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(engine)["s"].updatedAt, 1003)
            << "the message's creation time";
    });
    ASSERT_EQ(gate->commitCount(), 1u) << "the in-order path saves";
    // The commit carries the whole timeline of three rows, not just the new one.
    EXPECT_EQ(gate->commits()[0].items.size(), 3u);

    // After 3 the next in-order sequence is 4, so 6 leaves 4 and 5 missing. The row is shown, but
    // the last sequence must stay at 3: moving it to 6 would make a later catch-up start behind
    // the two missing messages.
    live(decodeFixtureMessage("m6", 6, liveReply("six")));
    // A repeat of a row already in the timeline. It must neither add a second m2 nor pull the
    // record's sequence or time back.
    live(decodeFixtureMessage("m2", 2, liveReply("row")));
    settle();
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_EQ(SyncCoordinatorTestPeer::lastSequence(engine)["s"], 3)
            << "a gap leaves the sequence for the catch-up";
        EXPECT_EQ(liveIDs(SyncCoordinatorTestPeer::openTimelines(engine)["s"]),
                  (std::vector<std::string>{"m1", "m2", "m3", "m6"}));
        EXPECT_EQ(SyncCoordinatorTestPeer::rawTimelines(engine)["s"].size(), 4u);
        // Two counters part here: the record tells the newest sequence heard of, 6, while the last
        // sequence tells how far the timeline is complete, 3.
        EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(engine)["s"].seq, 6);
        EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(engine)["s"].updatedAt, 1006)
            << "never moved back by the repeat";
    });
    EXPECT_EQ(gate->commitCount(), 1u) << "merged messages are not saved here";
}

TEST_F(SyncEngineLiveMessagesTest, AGateThatDeclinesKeepsTheTimelineAndListsTheReply) {
    open(1);
    // Sequence 2 would be in order after open(1), so the gate's refusal alone keeps the row out.
    // The reply is then kept as the session's newest agent text, as for a session that is not
    // open.
    gate->appendsLive = false;
    live(decodeFixtureMessage("m2", 2, liveReply("kept for the list")));
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_EQ(SyncCoordinatorTestPeer::openTimelines(engine)["s"].size(), 1u);
        EXPECT_EQ(SyncCoordinatorTestPeer::liveAgentTexts(engine)["s"].text, "kept for the list");
    });
}

TEST_F(SyncEngineLiveMessagesTest, TurnReportsSetTheActivityOnlyFromCurrentMessages) {
    // The session is not open here; a turn report sets the activity without a timeline. Sequence 5
    // is above the record's 1, so it counts as current and lifts the record to 5.
    live(decodeFixtureMessage("t5", 5, std::string(liveTurnStarted)));
    harness.onEngine([](SyncCoordinator& engine) {
        ASSERT_TRUE(SyncCoordinatorTestPeer::activities(engine).contains("s"));
        const auto& activity = SyncCoordinatorTestPeer::activities(engine)["s"];
        EXPECT_TRUE(activity.thinking);
        EXPECT_TRUE(activity.active) << "from the record";
        EXPECT_EQ(activity.activeAt, 77);
        EXPECT_EQ(activity.receivedAt, SyncCoordinatorTestPeer::clock(engine).now());
        EXPECT_TRUE(SyncCoordinatorTestPeer::thinkingExpiryTasks(engine).contains("s"));
        EXPECT_TRUE(engine.isTurnRunning("s"));
        // Removed so that the next check proves something: if the older report set an activity, it
        // would show up again.
        SyncCoordinatorTestPeer::activities(engine).erase("s");
    });
    live(decodeFixtureMessage("t3", 3, std::string(liveTurnStarted)));
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_FALSE(SyncCoordinatorTestPeer::activities(engine).contains("s"))
            << "older than the record's sequence";
        EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(engine)["s"].seq, 5);
    });
    harness.advance(std::chrono::seconds(15));
    harness.onEngine([](SyncCoordinator& engine) {
        // Writes the entry by hand with a receive time exactly 15 s before now. Its flags still
        // say that the session is active and thinking, so the age alone must end the turn, and the
        // limit itself already counts as too old.
        SyncCoordinatorTestPeer::activities(engine)["s"] = SessionActivity{
            true, 1, true, SyncCoordinatorTestPeer::clock(engine).now() - std::chrono::seconds(15)};
        EXPECT_FALSE(engine.isTurnRunning("s")) << "15 s after the turn started, with no end";
    });
}

/// The fixture's encryptor, counting what it opens.
struct CountingEncryptor final : SessionEncryptor {
    // The wrapped encryptor has the fixture's key, so messages sealed by the fixture open through
    // this one as well.
    std::shared_ptr<const SessionEncryptor> inner = decodeFixtureCrypto().encryptor();
    // Mutable because decrypt is const in the interface; the count is the one thing it changes.
    mutable std::atomic<int> opened{0};
    platform::Bytes encrypt(platform::ByteView json) const override { return inner->encrypt(json); }
    platform::Bytes decrypt(platform::ByteView data) const override {
        // Counted before the call, so an attempt that fails would count too.
        ++opened;
        return inner->decrypt(data);
    }
};

TEST_F(SyncEngineLiveMessagesTest, ALiveMessageIsOpenedOnceForItsTurnAndItsRow) {
    auto counting = std::make_shared<CountingEncryptor>();
    const SessionCrypto crypto(counting);
    // Sets the count back to zero first, so the number returned belongs to one message alone and
    // not to the ones before it.
    auto apply = [&](const SessionMessage& message) {
        counting->opened = 0;
        harness.onEngine([&](SyncCoordinator& engine) { engine.applyLiveMessage("s", message, crypto); });
        return counting->opened.load();
    };
    EXPECT_EQ(apply(decodeFixtureMessage("t2", 2, std::string(liveTurnStarted))), 1) << "a closed session";
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::activities(engine)["s"].thinking);
        // Without this the activity left by t2 would satisfy the same check after t4.
        SyncCoordinatorTestPeer::activities(engine).erase("s");
    });
    // The rows are decoded with the fixture's own crypto, so opening the timeline adds nothing to
    // the count. It ends at 3, which makes t4 an in-order message.
    open(3);
    // Here both the turn report and the new row need the plain content. A count of 2 would mean
    // that each of them opened the message for itself.
    EXPECT_EQ(apply(decodeFixtureMessage("t4", 4, std::string(liveTurnStarted))), 1) << "an open session";
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::activities(engine)["s"].thinking);
        EXPECT_EQ(liveIDs(SyncCoordinatorTestPeer::openTimelines(engine)["s"]),
                  (std::vector<std::string>{"m1", "m2", "m3", "t4"}));
    });
}

TEST_F(SyncEngineLiveMessagesTest, TheNewestAgentReplyOfAClosedSessionKeepsItsLast600Characters) {
    // 1000 characters, of which the last 600 are all b. Keeping the first 600 instead would give
    // 400 a and 200 b, so the check tells the two ends apart.
    const std::string reply = std::string(400, 'a') + std::string(600, 'b');
    live(decodeFixtureMessage("r4", 4, liveReply(reply)));
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_EQ(SyncCoordinatorTestPeer::liveAgentTexts(engine)["s"].text, std::string(600, 'b'));
        EXPECT_EQ(SyncCoordinatorTestPeer::liveAgentTexts(engine)["s"].seq, 4);
        EXPECT_EQ(SyncCoordinatorTestPeer::liveAgentTexts(engine)["s"].createdAt, 1004);
    });
    // Each of the three fails for a reason of its own: 3 is older than the stored 4, 5 is newer
    // but holds only spaces, and 6 is newer and has text but comes from the user.
    live(decodeFixtureMessage("r3", 3, liveReply("older")));
    live(decodeFixtureMessage("r5", 5, liveReply("   ")));
    live(decodeFixtureMessage("u6", 6, liveUserText("a user's words")));
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_EQ(SyncCoordinatorTestPeer::liveAgentTexts(engine)["s"].seq, 4)
            << "older, blank and user messages change nothing";
        // With the stored text and the record both gone, nothing is left to compare a sequence
        // with, so the next message can be turned down only for its own negative sequence.
        SyncCoordinatorTestPeer::liveAgentTexts(engine).clear();
        SyncCoordinatorTestPeer::sessionRecords(engine).erase("s");
    });
    live(decodeFixtureMessage("rneg", -1, liveReply("history")));
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_FALSE(SyncCoordinatorTestPeer::liveAgentTexts(engine).contains("s"));
    });
}

TEST_F(SyncEngineLiveMessagesTest, TheLiveWindowLosesOnlyCommittedRows) {
    struct Case {
        // The cases show two rules. Trimming starts at 700 rows and aims at 600, so 699 stay even
        // when all are committed. Rows go from the front and only as far as they are committed:
        // with 40 committed, 700 becomes 660, and the trim stays pending because the target is not
        // reached.
        const char* what;
        std::int64_t rows;
        std::size_t committed;
        std::size_t left;
        bool pending;
    } cases[] = {
        {"699 rows stay", 699, 699, 699, false},
        {"700 rows, 100 committed", 700, 100, 600, false},
        {"700 rows, 40 committed", 700, 40, 660, true},
        {"700 rows, the first uncommitted", 700, 0, 700, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        open(k.rows);
        harness.onEngine([&k](SyncCoordinator& engine) {
            // One engine serves all the cases, and open() resets only the timelines and the last
            // sequence. The other state is set again here, or one case would leak into the next.
            SyncCoordinatorTestPeer::trimPending(engine).clear();
            // Says that nothing older is left to load. A trim has to take this back, because the
            // rows it drops can then be loaded again.
            SyncCoordinatorTestPeer::olderExhausted(engine).insert("s");
            SyncCoordinatorTestPeer::oldestSequence(engine)["s"] = 1;
            auto& committed = SyncCoordinatorTestPeer::committedMessageIDs(engine)["s"];
            committed.clear();
            // A count of 40 marks m1 to m40. A count of 0 marks nothing in this loop; the branch
            // below then marks m2 to m200 and leaves out m1, so the committed rows do not begin at
            // the front and none of them may go.
            for (std::size_t i = 0; i < k.committed; ++i)
                committed.insert("m" + std::to_string(i + 1));
            // The second row's commit is missing in the uncommitted case: only a leading run counts.
            if (k.committed == 0)
                for (std::size_t i = 1; i < 200; ++i)
                    committed.insert("m" + std::to_string(i + 1));
            // m1 is the oldest row and the first to be dropped, so its cached entry shows whether
            // a trim cleans up behind itself.
            SyncCoordinatorTestPeer::rawChatCache(engine)["s"]["m1"] = {};
            engine.trimLiveWindow("s");
            EXPECT_EQ(SyncCoordinatorTestPeer::rawTimelines(engine)["s"].size(), k.left);
            EXPECT_EQ(SyncCoordinatorTestPeer::openTimelines(engine)["s"].size(), k.left);
            EXPECT_EQ(SyncCoordinatorTestPeer::trimPending(engine).contains("s"), k.pending);
            // Signed, so it can be compared with sequences. Sequences run from 1 without gaps, so
            // dropping 100 rows makes 101 the oldest one left.
            const auto dropped = static_cast<std::int64_t>(k.rows) - static_cast<std::int64_t>(k.left);
            if (dropped > 0) {
                EXPECT_EQ(SyncCoordinatorTestPeer::oldestSequence(engine)["s"], dropped + 1);
                EXPECT_FALSE(SyncCoordinatorTestPeer::olderExhausted(engine).contains("s"));
                EXPECT_FALSE(SyncCoordinatorTestPeer::rawChatCache(engine)["s"].contains("m1"));
                EXPECT_FALSE(SyncCoordinatorTestPeer::committedMessageIDs(engine)["s"].contains("m1"));
                EXPECT_EQ(SyncCoordinatorTestPeer::openTimelines(engine)["s"].front().seq, dropped + 1);
            } else {
                EXPECT_TRUE(SyncCoordinatorTestPeer::olderExhausted(engine).contains("s"));
                EXPECT_TRUE(SyncCoordinatorTestPeer::rawChatCache(engine)["s"].contains("m1"));
            }
        });
    }
}

TEST_F(SyncEngineLiveMessagesTest, ACommitAfterAPendingTrimRunsItAgain) {
    open(700);
    harness.onEngine([](SyncCoordinator& engine) {
        // Nothing is committed yet, so this trim may drop no row. It only leaves the mark that
        // makes the coming commit try again.
        engine.trimLiveWindow("s");
        EXPECT_TRUE(SyncCoordinatorTestPeer::trimPending(engine).contains("s"));
        // Starts the save; the rows count as committed once it has ended, which is why settle()
        // has to run before the checks.
        engine.persistMessagesNow("s");
    });
    settle();
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_FALSE(SyncCoordinatorTestPeer::trimPending(engine).contains("s"));
        // The commit covers m1 to m700, and the repeated trim then drops the 100 oldest from the
        // timeline and from the committed ids alike.
        EXPECT_EQ(SyncCoordinatorTestPeer::rawTimelines(engine)["s"].size(), 600u);
        EXPECT_EQ(SyncCoordinatorTestPeer::committedMessageIDs(engine)["s"].size(), 600u)
            << "the dropped ids leave the committed set";
    });
}

TEST_F(SyncEngineLiveMessagesTest, SingleRowsReplacePendingAndReceiptRowsOnly) {
    harness.onEngine([](SyncCoordinator& engine) {
        auto delivered = SyncCoordinator::decodeTimeline(decodeFixtureCrypto(),
                                                         decodeFixtureMessage("d1", 1, liveUserText("sent")));
        TimelineMessage pending;
        pending.id = "local-2";
        pending.localId = "local-2";
        // The sequence of rows that exist only on this device. The relay copy brings a real one,
        // 2, which moves the row from the end to its place between d1 and r3.
        pending.seq = TimelineMessage::outboxSeq;
        pending.createdAt = 10;
        pending.deliveryState = MessageDeliveryState::sending;
        auto receipt = SyncCoordinator::decodeTimeline(
            decodeFixtureCrypto(), decodeFixtureMessage("r3", 3, liveUserText("receipt")));
        receipt.isReceiptOnly = true;
        SyncCoordinatorTestPeer::openTimelines(engine)["s"] = {delivered, receipt, pending};

        // The copy's id is d2, not local-2, so it can be matched to the pending row only by its
        // local id. If it were not, the message would be shown twice.
        auto relayCopy = SyncCoordinator::decodeTimeline(
            decodeFixtureCrypto(), decodeFixtureMessage("d2", 2, liveUserText("mine"), "local-2"));
        engine.appendTimeline("s", relayCopy);
        // Same id as a delivered row but another text: the row already shown wins, so a repeat
        // cannot rewrite it.
        auto again = delivered;
        again.text = "a second copy";
        engine.appendTimeline("s", again);
        // Same id as the receipt row, this time with the content, so it takes that row's place.
        auto full = SyncCoordinator::decodeTimeline(decodeFixtureCrypto(),
                                                    decodeFixtureMessage("r3", 3, liveUserText("full")));
        engine.appendTimeline("s", full);
        // A late pending row with the id of a message that is already delivered. Accepting it
        // would turn d2 back into one still being sent.
        auto stillPending = pending;
        stillPending.id = "d2";
        engine.appendTimeline("s", stillPending);

        const auto& rows = SyncCoordinatorTestPeer::openTimelines(engine)["s"];
        EXPECT_EQ(liveIDs(rows), (std::vector<std::string>{"d1", "d2", "r3"}));
        EXPECT_EQ(rows[0].text, "sent") << "a delivered row is kept";
        EXPECT_EQ(rows[1].deliveryState, MessageDeliveryState::delivered);
        EXPECT_EQ(rows[2].text, "full");
        EXPECT_FALSE(rows[2].isReceiptOnly);
    });
}

TEST_F(SyncEngineLiveMessagesTest, TheOutboxShowsAsLocalRowsExceptAttachmentsAndServedMessages) {
    open(1);
    harness.onEngine([](SyncCoordinator& engine) {
        // Attachments have outbox entries of their own beside the message they belong to. They get
        // no row in either view.
        auto attachment = liveQueued("q1-attachment-0", "{}");
        attachment.isAttachment = true;
        SyncCoordinatorTestPeer::outbox(engine)["s"] = {
            liveQueued("q1", "first", OutboxDeliveryState::sending), attachment, liveQueued("q2", "second"),
            liveQueued("served", "on the relay")};
        // Added to the raw timeline alone, so the decoded one does not know of "served". That is
        // where the two calls below differ: deliveryTimeline compares with the decoded rows and
        // adds it, while overlayOutbox finds it among the raw messages and skips it.
        SyncCoordinatorTestPeer::rawTimelines(engine)["s"].push_back(
            decodeFixtureMessage("m9", 9, liveUserText("on the relay"), "served"));

        auto shown = engine.deliveryTimeline("s");
        EXPECT_EQ(liveIDs(shown), (std::vector<std::string>{"m1", "q1", "q2", "served"}))
            << "the view adds every local id the timeline lacks";
        EXPECT_EQ(shown[1].deliveryState, MessageDeliveryState::sending);
        EXPECT_EQ(shown[2].deliveryState, MessageDeliveryState::queued);
        EXPECT_EQ(shown[2].seq, TimelineMessage::outboxSeq);

        // Unlike deliveryTimeline, this writes the local rows into the open timeline itself.
        engine.overlayOutbox("s");
        EXPECT_EQ(liveIDs(SyncCoordinatorTestPeer::openTimelines(engine)["s"]),
                  (std::vector<std::string>{"m1", "q1", "q2"}))
            << "the overlay skips what the relay already serves";
        SyncCoordinatorTestPeer::outbox(engine)["s"][0].deliveryState = OutboxDeliveryState::failed;
        // Running it again updates the row q1 already has: the state turns to failed and the
        // timeline stays at three rows.
        engine.overlayOutbox("s");
        EXPECT_EQ(SyncCoordinatorTestPeer::openTimelines(engine)["s"].size(), 3u);
        EXPECT_EQ(SyncCoordinatorTestPeer::openTimelines(engine)["s"][1].deliveryState,
                  MessageDeliveryState::failed);
    });
}

TEST_F(SyncEngineLiveMessagesTest, ReconcileConfirmsResealedEqualMessagesAndHoldsBackDifferingGroups) {
    open(1);
    harness.onEngine([](SyncCoordinator& engine) {
        const std::string sent = R"({"role":"user","content":{"type":"text","text":"hello"}})";
        // The same JSON value as above with another key order and spacing. Comparing text or
        // sealed bytes would call the two different; the contents have to be compared as parsed
        // values.
        const std::string resealed = R"({ "content": {"text":"hello", "type":"text"}, "role":"user" })";
        auto same = liveQueued("same", sent);
        // Marks the entry as one that may have been sent before. Once it is confirmed, its local
        // id is reported by resentLocalIdSet.
        same.resentCandidate = true;
        auto differs = liveQueued("differs", sent);
        // The relay has no copy of this attachment. It is held back because its id ties it to
        // "differs", so the message and its attachment stay together.
        auto attachment = liveQueued("differs-attachment-0", "{}");
        attachment.isAttachment = true;
        SyncCoordinatorTestPeer::outbox(engine)["s"] = {same, differs, attachment,
                                                        liveQueued("waiting", sent)};
        auto& raw = SyncCoordinatorTestPeer::rawTimelines(engine)["s"];
        SessionMessage sameCopy{"m2", 2, std::string("same"), {"encrypted", liveSeal(resealed)}, 2, 2};
        // Same local id as the queued message but another text, so it proves no delivery: the
        // entry must be kept and marked.
        SessionMessage otherCopy{
            "m3", 3, std::string("differs"), {"encrypted", liveSeal(liveUserText("bye"))}, 3, 3};
        raw.push_back(sameCopy);
        raw.push_back(otherCopy);
        engine.reconcileOutboxWithServer("s");

        std::vector<std::string> left;
        for (const auto& message : SyncCoordinatorTestPeer::outbox(engine)["s"])
            left.push_back(message.localId);
        EXPECT_EQ(left, (std::vector<std::string>{"differs", "differs-attachment-0", "waiting"}));
        for (const auto& message : SyncCoordinatorTestPeer::outbox(engine)["s"]) {
            SCOPED_TRACE(message.localId);
            // "waiting" has no relay copy at all. That is no conflict, so it keeps its state and
            // can still be sent.
            const bool held = message.localId != "waiting";
            EXPECT_EQ(message.review == PersistedOutboxMessage::Review::unconfirmed, held);
            EXPECT_EQ(message.deliveryState == OutboxDeliveryState::failed, held);
        }
        EXPECT_EQ(engine.resentLocalIdSet("s"), (std::set<std::string>{"same"}));
    });
    // The test never saves by itself, so three entries on disk show that reconciling wrote the
    // outbox after removing "same".
    auto saved = harness.disk().loadOutbox();
    ASSERT_TRUE(saved.contains("s"));
    EXPECT_EQ(saved.at("s").size(), 3u);
}

TEST_F(SyncEngineLiveMessagesTest, ReconcileWithoutAReadableRelayCopyNeverDeletes) {
    open(1);
    harness.onEngine([](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::outbox(engine)["s"] = {liveQueued("plain", "x"), liveQueued("garbled", "x"),
                                                        liveQueued("nokey", "x")};
        auto& raw = SyncCoordinatorTestPeer::rawTimelines(engine)["s"];
        // The body is sealed properly, but the envelope's type is not "encrypted", so the copy is
        // not accepted as proof.
        raw.push_back(SessionMessage{"m2", 2, std::string("plain"), {"plain", liveSeal("x")}, 2, 2});
        raw.push_back(SessionMessage{"m3", 3, std::string("garbled"), {"encrypted", "not base64!"}, 3, 3});
        engine.reconcileOutboxWithServer("s");
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine)["s"].size(), 3u);
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine)["s"][0].review,
                  PersistedOutboxMessage::Review::unconfirmed);
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine)["s"][1].review,
                  PersistedOutboxMessage::Review::unconfirmed);
        EXPECT_FALSE(SyncCoordinatorTestPeer::outbox(engine)["s"][2].review) << "not on the relay yet";

        // Takes away both the ready crypto and the record, so the engine has nothing left for "s"
        // to open a message with. The copy added next is sealed correctly; only the missing crypto
        // keeps it from being confirmed.
        SyncCoordinatorTestPeer::sessionCryptos(engine).clear();
        SyncCoordinatorTestPeer::sessionRecords(engine).erase("s");
        raw.push_back(SessionMessage{"m4", 4, std::string("nokey"), {"encrypted", liveSeal("x")}, 4, 4});
        engine.reconcileOutboxWithServer("s");
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine)["s"].size(), 3u);
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine)["s"][2].review,
                  PersistedOutboxMessage::Review::unconfirmed)
            << "without a crypto nothing is confirmed";
    });
}

TEST_F(SyncEngineLiveMessagesTest, AReconciledDeliveryWhoseSaveFailsIsWrittenOnTheRetry) {
    open(1);
    const std::string sent = R"({"role":"user","content":{"type":"text","text":"hello"}})";
    harness.onEngine([&](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::outbox(engine)["s"] = {liveQueued("same", sent),
                                                        liveQueued("waiting", sent)};
        // Puts both entries on disk first, so the file has a known older state to fall behind
        // from.
        EXPECT_TRUE(engine.persistOutbox());
    });
    harness.failing->failOutboxSaves = true;
    harness.onEngine([&](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::rawTimelines(engine)["s"].push_back(
            SessionMessage{"m2", 2, std::string("same"), {"encrypted", liveSeal(sent)}, 2, 2});
        engine.reconcileOutboxWithServer("s");
        // The confirmed entry leaves memory even though the save fails; the pending mark remembers
        // that the file still has to follow.
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine)["s"].size(), 1u);
        EXPECT_TRUE(SyncCoordinatorTestPeer::outboxSavePending(engine));
    });
    // Until the retry, an engine started from this file would find the delivered message among the
    // unsent ones again.
    EXPECT_EQ(harness.disk().loadOutbox().at("s").size(), 2u) << "the file is behind";
    harness.failing->failOutboxSaves = false;
    // Writes the outbox as it is in memory now, so the file loses "same" without another
    // reconcile.
    harness.onEngine([](SyncCoordinator& engine) { EXPECT_TRUE(engine.retryOutboxSave()); });
    const auto saved = harness.disk().loadOutbox();
    ASSERT_TRUE(saved.contains("s"));
    ASSERT_EQ(saved.at("s").size(), 1u);
    EXPECT_EQ(saved.at("s")[0].localId, "waiting");
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
