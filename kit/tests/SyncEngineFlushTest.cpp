// The outbox flush in virtual time against a relay stand-in: when a session's loop starts, holding and
// restarting it, the verified batch, the loop's outcomes (delivery, permanent and transient failures,
// back-off and expiry, resume, key changes, cancellation), the post's deadline, and an outbox whose
// saves fail while the engine is rebuilt on the same folder.

#include "kit/Sync/ComputerResumeIssue.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "kit/tests/SyncEngineLiveGate.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"
#include "platform/http/URLError.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

using platform::Json;
using Review = PersistedOutboxMessage::Review;
using namespace std::chrono_literals;

/// The relay's message route: stores each local id once and answers a repeated one with its stored
/// receipt; scripted answers go first.
struct FlushRelay {
    // How one post is treated: store answers normally, drop loses the connection before anything
    // is stored, and wrongReceipts stores the messages but answers with receipts for other local
    // ids.
    enum class Next { store, drop, wrongReceipts };
    std::mutex mutex;
    std::vector<std::string> stored;
    std::map<std::string, Json> receipts;
    // Used up one per post and ahead of the next queue. A scripted status stores nothing and
    // leaves the next queue as it was, so a test that fills both sees the statuses first.
    std::deque<int> statuses;
    std::deque<Next> next;
    // Counts the scripted failures too, so an unchanged number proves that no request reached the
    // route.
    int posts = 0;

    platform::HttpResponse answer(const platform::HttpRequest& request) {
        std::lock_guard lock(mutex);
        ++posts;
        platform::HttpResponse response;
        if (!statuses.empty()) {
            response.status = statuses.front();
            statuses.pop_front();
            response.body = R"({"error":"scripted"})";
            return response;
        }
        auto mode = Next::store;
        if (!next.empty()) {
            mode = next.front();
            next.pop_front();
        }
        if (mode == Next::drop)
            throw platform::URLError(platform::URLError::Code::networkConnectionLost);
        Json out = Json::array();
        const auto body = Json::parse(request.body ? *request.body : std::string("{}"));
        for (const auto& message : body["messages"]) {
            const auto localId = message["localId"].get<std::string>();
            // Only the first post of a local id is stored. A repeated one skips this block and
            // gets the receipt kept from the first time, with its old seq. This is what makes a
            // resend after an unclear outcome harmless.
            if (!receipts.contains(localId)) {
                stored.push_back(localId);
                // Taken after the push, so the first stored message gets seq 1 and the second gets
                // 2.
                const auto seq = static_cast<std::int64_t>(stored.size());
                receipts[localId] = Json{{"id", "r-" + localId},
                                         {"seq", seq},
                                         {"localId", localId},
                                         {"createdAt", 1},
                                         {"updatedAt", 1}};
            }
            // A copy, so the altered id of wrongReceipts stays out of the kept receipts. A later
            // post of the same message in store mode then gets the right one.
            auto receipt = receipts[localId];
            if (mode == Next::wrongReceipts)
                receipt["localId"] = "other-" + localId;
            out.push_back(receipt);
        }
        response.status = 200;
        response.body = Json{{"messages", out}}.dump();
        return response;
    }
};

/// A realtime channel whose resume call answers what the test scripts.
class FlushRealtime final : public SyncRealtimeTransport {
public:
    using SyncRealtimeTransport::machineRPC;
    using SyncRealtimeTransport::sessionRPC;
    platform::Async<void> connect() override { co_return; }
    platform::Async<void> disconnect() override { co_return; }
    platform::Async<void> setAppState(bool) override { co_return; }
    platform::Async<void> requestReconnect(ReconnectTrigger trigger) override {
        // Kept as a list so that a test can tell one request to reconnect from several, and see
        // what asked for it.
        reconnects.push_back(trigger.kind);
        co_return;
    }
    RealtimeStream<RealtimeConnectionState> connectionStates() override { return states.makeStream(); }
    RealtimeStream<RealtimeEvent> eventStream() override { return events.makeStream(); }
    // Session calls and metadata updates fail on this channel. The resume of a mirrored session
    // must therefore go through machineRPC to succeed.
    platform::Async<platform::Bytes> sessionRPC(std::string, std::string, std::string, Encryptor) override {
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    }
    platform::Async<platform::Bytes> machineRPC(std::string machineId, std::string method, std::string,
                                                Encryptor) override {
        // Recorded before anything can fail, so calls that end in an error are listed as well.
        calls.push_back(machineId + " " + method);
        // Runs while the engine is waiting for the answer. A test uses it to change the engine's
        // state in the middle of a resume, and the change is in place before the answer or the
        // error arrives.
        if (onCall)
            onCall();
        // An empty answer stands for a lost connection, so a test that expects a resume to get
        // through has to set one.
        if (answer.empty())
            throw platform::URLError(platform::URLError::Code::networkConnectionLost);
        co_return platform::Bytes(answer.begin(), answer.end());
    }
    platform::Async<RealtimeMetadataUpdate> updateSessionMetadata(std::string, std::int64_t,
                                                                  std::string) override {
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    }

    std::string answer;
    std::function<void()> onCall;
    std::vector<std::string> calls;
    std::vector<ReconnectTrigger::Kind> reconnects;
    RealtimeStreamSink<RealtimeConnectionState> states;
    RealtimeStreamSink<RealtimeEvent> events;
};

const std::string flushMessages = "POST /v3/sessions/s/messages";

class SyncEngineFlushTest : public ::testing::Test {
protected:
    SyncEngineFlushTest() {
        harness.routes->route(flushMessages, [relay = relay](const platform::HttpRequest& request) {
            return relay->answer(request);
        });
        // Wrapped once and kept as text. A rebuilt engine gets the same key, and tests that swap
        // the key can put this one back.
        keyText = harness.wrappedKeyText(9);
        build();
    }
    // Makes an engine and gives it the least a flush needs: a record of session s with its key,
    // the scripted channel and a connected state. These are set directly because no sync runs here
    // to bring them. Tests that restart stop and drop the old engine before they call this.
    void build() {
        harness.make();
        onEngine([&](SyncCoordinator& engine) {
            Session record;
            record.id = "s";
            record.dataEncryptionKey = keyText;
            SyncCoordinatorTestPeer::sessionRecords(engine)["s"] = record;
            SyncCoordinatorTestPeer::realtime(engine) = transport;
            SyncCoordinatorTestPeer::snapshot(engine).connection = SyncConnectionState::connected();
        });
    }
    void onEngine(const std::function<void(SyncCoordinator&)>& body) { harness.onEngine(body); }

    /// A text record sealed with the session's key.
    PersistedOutboxMessage sealed(const std::string& localId, bool attachment = false) {
        PersistedOutboxMessage record;
        onEngine([&](SyncCoordinator& engine) {
            record.localId = localId;
            // Sealed with the key the engine holds at this moment, so a record must be made before
            // a test takes the key away or changes it.
            record.encryptedContent = engine.crypto("s")->encryptUserMessage(localId).c;
            record.plaintext = localId;
            // Taken from the virtual clock, so a new record has age zero for the expiry rule. The
            // test of that rule moves this value back by hand.
            record.createdAt = harness.clock.nowMs();
            record.deliveryState = OutboxDeliveryState::queued;
            if (attachment)
                record.isAttachment = true;
        });
        return record;
    }
    // Numbers the ids from zero: prefix r and count 250 give r0 to r249. The batch tests rely on
    // this to name the first and last record they expect.
    std::vector<PersistedOutboxMessage> sealedRun(const std::string& prefix, int count) {
        std::vector<PersistedOutboxMessage> list;
        for (int i = 0; i < count; ++i)
            list.push_back(sealed(prefix + std::to_string(i)));
        return list;
    }
    /// Queues the records and starts the session's flush.
    void queue(std::vector<PersistedOutboxMessage> list) {
        onEngine([&](SyncCoordinator& engine) {
            // Appends to what the session already has, so records left by an earlier step stay in
            // front. A test that wants a fresh start erases the session's outbox first.
            auto& records = SyncCoordinatorTestPeer::outbox(engine)["s"];
            records.insert(records.end(), list.begin(), list.end());
            engine.persistOutbox();
            engine.flush("s");
        });
        // Runs what is ready without moving the clock. On return the loop has either ended or is
        // waiting for something: a held route or a back-off.
        harness.queue.drain();
    }
    // Returns a copy, and an empty list when the session has no outbox entry. It cannot tell a
    // missing entry from an empty one; the delivery test looks into the map for that.
    std::vector<PersistedOutboxMessage> records() {
        std::vector<PersistedOutboxMessage> list;
        onEngine([&](SyncCoordinator& engine) {
            if (auto found = SyncCoordinatorTestPeer::outbox(engine).find("s");
                found != SyncCoordinatorTestPeer::outbox(engine).end())
                list = found->second;
        });
        return list;
    }
    // The lock is the sign that a session's loop exists, including while it sleeps between two
    // attempts.
    bool running() {
        bool locked = false;
        onEngine([&](SyncCoordinator& engine) {
            locked = SyncCoordinatorTestPeer::flushLocks(engine).contains("s");
        });
        return locked;
    }
    /// The back-off waits asked so far (the post deadlines left out).
    std::vector<std::chrono::nanoseconds> backoffs() {
        // The list covers the whole test so far and is not reset between steps. A test with
        // several rounds therefore compares only its last entries.
        std::vector<std::chrono::nanoseconds> waits;
        for (auto wait : harness.sleeper.requested())
            if (wait != std::chrono::nanoseconds(SyncCoordinator::sendDeadline) && wait >= 1s && wait <= 10s)
                waits.push_back(wait);
        return waits;
    }

    SyncEngineHarness harness;
    std::shared_ptr<FlushRelay> relay = std::make_shared<FlushRelay>();
    std::shared_ptr<FlushRealtime> transport = std::make_shared<FlushRealtime>();
    std::string keyText;
};

TEST_F(SyncEngineFlushTest, OneLoopPerSessionAndOnlyForSendableUnheldOutboxes) {
    auto failed = sealed("F");
    failed.deliveryState = OutboxDeliveryState::failed;
    onEngine([&](SyncCoordinator& engine) {
        // A failed record is not sendable, so the flush must return without taking the lock.
        SyncCoordinatorTestPeer::outbox(engine)["s"] = {failed};
        engine.flush("s");
        EXPECT_FALSE(SyncCoordinatorTestPeer::flushLocks(engine).contains("s")) << "only failed records";
    });
    // Holding the route keeps the post of A in flight, so the calls below meet a loop that is
    // really running.
    harness.routes->hold(flushMessages);
    queue({sealed("A")});
    onEngine([&](SyncCoordinator& engine) {
        // A new run would bring a new token. An unchanged one shows that the second flush neither
        // started a loop beside the first nor replaced it.
        const auto token = SyncCoordinatorTestPeer::flushGeneration(engine).at("s");
        engine.flush("s");
        EXPECT_EQ(SyncCoordinatorTestPeer::flushGeneration(engine).at("s"), token)
            << "a second request starts nothing";
        // Set during a post, the hold does not stop that post: A is still delivered below.
        // Releasing another session must leave the hold on s in place, which the step with B then
        // shows.
        engine.holdOutbox("s");
        engine.releaseOutbox("other");
    });
    harness.routes->release(flushMessages);
    harness.queue.drain();
    EXPECT_EQ(relay->stored, std::vector<std::string>{"A"});
    EXPECT_EQ(records(), std::vector<PersistedOutboxMessage>{failed});

    queue({sealed("B")});
    // Asks for all outboxes at once, a second way to start a loop. It has to respect the hold just
    // as the flush inside queue did.
    harness.run([engine = harness.engine]() -> platform::Async<void> { co_await engine->flushOutboxes(); });
    harness.queue.drain();
    EXPECT_EQ(relay->stored.size(), 1u) << "a held session is not flushed";
    // The release starts the loop by itself. No flush is asked for here, yet B goes out.
    onEngine([](SyncCoordinator& engine) { engine.releaseOutbox("s"); });
    harness.queue.drain();
    EXPECT_EQ(relay->stored, (std::vector<std::string>{"A", "B"}));

    onEngine([&](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::outbox(engine)["s"] = {failed, sealed("C")};
        engine.holdOutbox("s");
        SyncCoordinatorTestPeer::openTimelines(engine)["s"] = {};
        // Gives up a held outbox: the hold goes, and what was still waiting becomes failed for
        // good. A record that had failed before is compared as a whole, so no extra mark may be
        // added to it.
        engine.failHeldOutbox("s");
        EXPECT_FALSE(SyncCoordinatorTestPeer::heldOutboxes(engine).contains("s"));
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine)["s"][0], failed) << "already failed: unchanged";
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine)["s"][1].deliveryState, OutboxDeliveryState::failed);
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine)["s"][1].permanentFailure, true);
    });
    // Read from the file, not from memory: the failure is saved within the same call and would
    // survive a restart.
    EXPECT_EQ(harness.disk().loadOutbox().at("s")[1].deliveryState, OutboxDeliveryState::failed);
}

TEST_F(SyncEngineFlushTest, AReconnectRestartQueuesWhatWasInFlightAsResendCandidates) {
    harness.routes->hold(flushMessages);
    auto failed = sealed("F");
    failed.deliveryState = OutboxDeliveryState::failed;
    queue({failed, sealed("A"), sealed("B")});
    onEngine([&](SyncCoordinator& engine) {
        // Both sendable records went into one post and are marked sending. The failed one in front
        // is passed over and does not hold them up.
        ASSERT_EQ(SyncCoordinatorTestPeer::outbox(engine)["s"][1].deliveryState,
                  OutboxDeliveryState::sending);
        // Despite its name the call leaves the session idle here: lock, task and token are gone,
        // and no loop runs after the drain either. The records are ready for a later flush.
        engine.restartFlushLoopsAfterReconnect();
        EXPECT_FALSE(SyncCoordinatorTestPeer::flushLocks(engine).contains("s"));
        EXPECT_FALSE(SyncCoordinatorTestPeer::flushTasks(engine).contains("s"));
        EXPECT_FALSE(SyncCoordinatorTestPeer::flushGeneration(engine).contains("s"));
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine)["s"][0], failed);
        for (int i : {1, 2}) {
            EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine)["s"][i].deliveryState,
                      OutboxDeliveryState::queued);
            // The post was already out, so the relay may have stored both. The mark keeps that in
            // mind until a later delivery, which then lists the ids as resent.
            EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine)["s"][i].resentCandidate, true);
        }
    });
    harness.routes->release(flushMessages);
    // The old post now gets its answer, but its run no longer owns the session. Had the answer
    // been applied, A and B would have been removed and only the failed record left.
    harness.queue.drain();
    EXPECT_FALSE(running());
    EXPECT_EQ(records().size(), 3u) << "the cancelled post's outcome is not applied";
}

TEST_F(SyncEngineFlushTest, TheBatchIsAtMost100SendableRecordsWithGroupsWhole) {
    auto withFailed = sealedRun("q", 150);
    // Fails 0, 3, 6 and so on up to 147, which is 50 of 150. The other 100 fill the batch exactly,
    // from q1 to q149, so failed records must not count towards the limit.
    for (int i = 0; i < 150; i += 3)
        withFailed[i].deliveryState = OutboxDeliveryState::failed;
    // 98 single records and a group of three make 101. A plain cut at 100 would take both
    // attachments and leave their text behind, so the whole group waits for the next batch and 98
    // remain.
    auto cut = sealedRun("t", 98);
    cut.push_back(sealed("g-attachment-0", true));
    cut.push_back(sealed("g-attachment-1", true));
    cut.push_back(sealed("g"));
    // No text record follows these 120 attachments. The rule about whole groups must not keep
    // holding them back: the batch is still a full 100.
    std::vector<PersistedOutboxMessage> attachments;
    for (int i = 0; i < 120; ++i)
        attachments.push_back(sealed("a" + std::to_string(i), true));
    struct Case {
        const char* name;
        std::vector<PersistedOutboxMessage> list;
        std::size_t size;
        std::string first;
        std::string last;
    };
    const std::vector<Case> cases = {
        {"250 queued", sealedRun("r", 250), 100, "r0", "r99"},
        {"failed records skipped", withFailed, 100, "q1", "q149"},
        {"a cut group moves whole", cut, 98, "t0", "t97"},
        {"attachments only", attachments, 100, "a0", "a99"},
    };
    for (const auto& c : cases) {
        onEngine([&](SyncCoordinator& engine) {
            SyncCoordinatorTestPeer::outbox(engine)["s"] = c.list;
            // Called directly, so only the choice of records is tested and nothing is posted. Each
            // case replaces the outbox that the one before left.
            auto batch = engine.verifiedBatch("s");
            ASSERT_TRUE(batch) << c.name;
            ASSERT_EQ(batch->records.size(), c.size) << c.name;
            EXPECT_EQ(batch->records.front().localId, c.first) << c.name;
            EXPECT_EQ(batch->records.back().localId, c.last) << c.name;
        });
    }
}

TEST_F(SyncEngineFlushTest, VerificationFailsUnreadableGroupsGoneSessionsAndWaitsForAMissingKey) {
    // The attachment cannot be opened while its text record can. The two share the group B, and a
    // group is sent whole or not at all, so the good text has to fail too.
    auto broken = sealed("B-attachment-0", true);
    broken.encryptedContent = "bm90IHNlYWxlZA==";
    auto brokenText = sealed("B");
    // Sealed properly, then broken only by a line break. It must be refused all the same, even
    // though a lenient decoder might skip the break.
    auto lineBreak = sealed("N");
    lineBreak.encryptedContent.insert(4, "\n");
    auto list = sealedRun("r", 98);
    // The order becomes r0, the broken attachment, r1 to r97, N and last B. The first 100 places
    // end with N, so B is record 101 and outside the cut. Without the two bad records 98 remain
    // for the batch.
    list.insert(list.begin() + 1, broken);
    list.push_back(lineBreak);
    list.push_back(brokenText);
    onEngine([&](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::outbox(engine)["s"] = list;
        auto batch = engine.verifiedBatch("s");
        ASSERT_TRUE(batch);
        EXPECT_EQ(batch->records.size(), 98u) << "the group and the line-broken record leave the batch";
        const auto& after = SyncCoordinatorTestPeer::outbox(engine)["s"];
        for (const auto& record : after) {
            const bool bad = record.sendGroup() == "B" || record.localId == "N";
            EXPECT_EQ(record.deliveryState == OutboxDeliveryState::failed, bad) << record.localId;
            if (bad) {
                EXPECT_EQ(record.review, Review::cannotSend) << record.localId;
            }
        }
        EXPECT_EQ(after.back().localId, "B") << "beyond the batch, failed with its group";

        // For a session that is gone on the server there is no batch, and the waiting records are
        // failed as cannotSend. The record that had failed earlier keeps its empty mark, since its
        // failure had another cause.
        auto failed = sealed("f");
        failed.deliveryState = OutboxDeliveryState::failed;
        SyncCoordinatorTestPeer::outbox(engine)["s"] = {sealed("x"), failed, sealed("y"), sealed("z")};
        SyncCoordinatorTestPeer::goneOnServerSessionIDs(engine).insert("s");
        EXPECT_FALSE(engine.verifiedBatch("s"));
        for (const auto& record : SyncCoordinatorTestPeer::outbox(engine)["s"]) {
            EXPECT_EQ(record.deliveryState, OutboxDeliveryState::failed);
            EXPECT_EQ(record.review,
                      record.localId == "f" ? std::nullopt : std::optional(Review::cannotSend));
        }
        SyncCoordinatorTestPeer::goneOnServerSessionIDs(engine).clear();
        SyncCoordinatorTestPeer::outbox(engine)["s"] = {sealed("u")};
        // A key known to be unreadable counts as final, so the record fails. A key that is merely
        // missing, as in the next step, only makes it wait.
        SyncCoordinatorTestPeer::unreadableKeys(engine)["s"] = SessionUnreadableReason::oldPairing;
        EXPECT_FALSE(engine.verifiedBatch("s"));
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine)["s"][0].review, Review::cannotSend);
        SyncCoordinatorTestPeer::unreadableKeys(engine).clear();

        SyncCoordinatorTestPeer::outbox(engine)["s"] = {sealed("k")};
        // Both the record and the opened key have to go. With only one of them removed the engine
        // could still find the key, and the wait would not be reached.
        auto record = SyncCoordinatorTestPeer::sessionRecords(engine)["s"];
        SyncCoordinatorTestPeer::sessionRecords(engine).erase("s");
        SyncCoordinatorTestPeer::sessionCryptos(engine).clear();
        EXPECT_FALSE(engine.verifiedBatch("s"));
        // The session is noted as waiting and its record stays queued and unmarked. Once the
        // record with the key is back, the next check yields a batch and clears the note.
        EXPECT_TRUE(SyncCoordinatorTestPeer::awaitingOutboxKey(engine).contains("s"));
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine)["s"][0].deliveryState, OutboxDeliveryState::queued);
        SyncCoordinatorTestPeer::sessionRecords(engine)["s"] = record;
        EXPECT_TRUE(engine.verifiedBatch("s"));
        EXPECT_FALSE(SyncCoordinatorTestPeer::awaitingOutboxKey(engine).contains("s"));
    });
}

TEST_F(SyncEngineFlushTest, ADeliveryRemovesTheRecordsGivesRowsTheirReceiptsAndRecordsResends) {
    auto resent = sealed("A");
    // Only A carries the mark, so after the delivery only A may be listed as resent, although B
    // went out in the same post.
    resent.resentCandidate = true;
    onEngine([](SyncCoordinator& engine) {
        TimelineMessage row;
        row.id = "A";
        row.localId = "A";
        // The row stands for a message that is still in the outbox and has no number from the
        // relay. The delivery has to find it by its local id.
        row.seq = TimelineMessage::outboxSeq;
        row.deliveryState = MessageDeliveryState::queued;
        SyncCoordinatorTestPeer::openTimelines(engine)["s"] = {row};
        // The post goes over HTTP and does not need the live channel, so both records are
        // delivered while the state says offline.
        SyncCoordinatorTestPeer::snapshot(engine).connection = SyncConnectionState::offline("no-network");
    });
    queue({resent, sealed("B")});
    EXPECT_EQ(relay->stored, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(records().empty());
    EXPECT_FALSE(running());
    EXPECT_FALSE(harness.disk().loadOutbox().contains("s"));
    onEngine([](SyncCoordinator& engine) {
        // The entry itself is removed, not left as an empty list. The helper records would show
        // both alike.
        EXPECT_FALSE(SyncCoordinatorTestPeer::outbox(engine).contains("s"));
        EXPECT_EQ(SyncCoordinatorTestPeer::resentLocalIds(engine)["s"], std::vector<std::string>{"A"});
        EXPECT_EQ(SyncCoordinatorTestPeer::openTimelines(engine)["s"][0].deliveryState,
                  MessageDeliveryState::delivered);
        EXPECT_TRUE(SyncCoordinatorTestPeer::lastPostDeliveredAt(engine).contains("s"));
    });
    // A delivery while offline shows that the relay can be reached, so the channel is asked to
    // reconnect. Two records in one post lead to one request.
    EXPECT_EQ(transport->reconnects,
              std::vector<ReconnectTrigger::Kind>{ReconnectTrigger::Kind::sendRecovery})
        << "offline after a delivery";
}

TEST_F(SyncEngineFlushTest, ADeliverySoonAfterADropOrAfterATransientFailureCatchesUpTheOtherSessions) {
    // "t" is another open session: the follow-up's catch-up reaches it, the session's own does not.
    const std::string otherMessages = "GET /v3/sessions/t/messages";
    for (const auto& route : {otherMessages, std::string("GET /v3/sessions/s/messages")})
        harness.routes->answerJSON(route, 200, {{"messages", Json::array()}, {"hasMore", false}});
    onEngine([&](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::detailCacheGate(engine) = std::make_shared<SyncEngineLiveGate>();
        Session other;
        other.id = "t";
        other.dataEncryptionKey = keyText;
        SyncCoordinatorTestPeer::sessionRecords(engine)["t"] = other;
        SyncCoordinatorTestPeer::openTimelines(engine)["t"] = {};
        SyncCoordinatorTestPeer::lastSequence(engine)["t"] = 1;
        SyncCoordinatorTestPeer::lastSequence(engine)["s"] = 1;
    });
    struct Case {
        const char* name;
        // Empty means that no drop was noted. Otherwise the drop is set this long before the
        // current virtual time.
        std::optional<std::chrono::seconds> droppedAgo;
        bool failedFirst;
        bool offline;
        bool followUp;
    };
    // The limit is 60 s and lies outside the window: 59 s still brings the follow-up, 60 s does
    // not. The last two rows show that being offline alone brings none; it takes a recent drop or
    // a failure.
    const std::vector<Case> cases = {
        {"dropped 30 s before", 30s, false, false, true},
        {"dropped 59 s before", 59s, false, false, true},
        {"dropped 60 s before", 60s, false, false, false},
        {"dropped 5 min before", 300s, false, false, false},
        {"after a transient failure", std::nullopt, true, false, true},
        {"never dropped, now offline", std::nullopt, false, true, false},
        {"dropped 30 s before, now offline", 30s, false, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        onEngine([&](SyncCoordinator& engine) {
            // A follow-up left from the previous case could fetch later and be counted in this
            // one. It is cancelled before the map is cleared, as clearing alone is not relied on
            // to stop it.
            for (auto& [key, task] : SyncCoordinatorTestPeer::followUpTasks(engine))
                task.cancel();
            SyncCoordinatorTestPeer::followUpTasks(engine).clear();
            const auto now = harness.clock.now();
            SyncCoordinatorTestPeer::lastNotConnectedAt(engine).reset();
            if (c.droppedAgo)
                SyncCoordinatorTestPeer::lastNotConnectedAt(engine) = now - *c.droppedAgo;
            if (c.offline) {
                SyncCoordinatorTestPeer::connectedAt(engine).reset();
                SyncCoordinatorTestPeer::snapshot(engine).connection =
                    SyncConnectionState::offline("no-network");
            } else {
                SyncCoordinatorTestPeer::connectedAt(engine) = now;
                SyncCoordinatorTestPeer::snapshot(engine).connection = SyncConnectionState::connected();
            }
        });
        harness.queue.drain();
        transport->reconnects.clear();
        // Taken after the drain and compared as a difference, because the route's count runs on
        // through all cases.
        const auto before = harness.routes->count(otherMessages);
        if (c.failedFirst)
            relay->statuses.push_back(503);
        queue({sealed("f" + std::to_string(n++))});
        if (c.failedFirst) {
            ASSERT_EQ(records().size(), 1u) << c.name;
            // The failed post alone must not start the catch-up; it waits for the delivery. That
            // comes with the second post after the 1 s back-off, when the script is used up.
            EXPECT_EQ(harness.routes->count(otherMessages), before) << c.name;
            harness.advance(1s);
        }
        EXPECT_TRUE(records().empty()) << c.name;
        onEngine([&](SyncCoordinator& engine) {
            EXPECT_EQ(!SyncCoordinatorTestPeer::followUpTasks(engine).empty(), c.followUp) << c.name;
            // The note of a transient failure is spent by the delivery. If it stayed, later
            // deliveries would each set off another follow-up.
            EXPECT_FALSE(SyncCoordinatorTestPeer::sawTransientSendFailure(engine).contains("s")) << c.name;
        });
        EXPECT_EQ(harness.routes->count(otherMessages) > before, c.followUp) << c.name;
        // Offline, a delivery asks the channel back: directly, or through the follow-up's recovery.
        EXPECT_EQ(transport->reconnects,
                  c.offline ? std::vector<ReconnectTrigger::Kind>{ReconnectTrigger::Kind::sendRecovery}
                            : std::vector<ReconnectTrigger::Kind>{})
            << c.name;
    }
}

TEST_F(SyncEngineFlushTest, FailuresArePermanentForClientErrorsAndRetriedForTheRest) {
    struct Case {
        const char* name;
        int status;
        bool permanent;
    };
    // Of the client errors, 408 and 429 only say that the time was bad, so they are retried like a
    // 503. A 404 would come back the same and fails the record for good.
    const std::vector<Case> cases = {
        {"404", 404, true}, {"408", 408, false}, {"429", 429, false}, {"503", 503, false}};
    int n = 0;
    for (const auto& c : cases) {
        const auto id = "m" + std::to_string(n++);
        relay->statuses.push_back(c.status);
        queue({sealed(id)});
        auto list = records();
        if (c.permanent) {
            ASSERT_EQ(list.size(), 1u) << c.name;
            EXPECT_EQ(list[0].deliveryState, OutboxDeliveryState::failed) << c.name;
            EXPECT_EQ(list[0].permanentFailure, true) << c.name;
            EXPECT_FALSE(running()) << c.name << ": nothing else to send";
            // The failed record would stay in the outbox and spoil the next case, which expects
            // exactly one record. The retried cases empty it by their delivery.
            onEngine([](SyncCoordinator& engine) { SyncCoordinatorTestPeer::outbox(engine).erase("s"); });
            continue;
        }
        ASSERT_EQ(list.size(), 1u) << c.name;
        EXPECT_EQ(list[0].deliveryState, OutboxDeliveryState::queued) << c.name;
        // An answer with an error status counts as an attempt, and since the post did go out the
        // record becomes a resend candidate.
        EXPECT_EQ(list[0].attempt, 1) << c.name;
        EXPECT_EQ(list[0].resentCandidate, true) << c.name;
        harness.advance(1s);
        EXPECT_TRUE(records().empty()) << c.name << ": delivered after the 1 s back-off";
    }
}

TEST_F(SyncEngineFlushTest, ConnectionFailuresBackOffWithoutEndOthersExpireTheQueue) {
    // Six drops cover the first post and the five after the waits below. The seventh post finds
    // the script empty and is stored.
    for (int i = 0; i < 6; ++i)
        relay->next.push_back(FlushRelay::Next::drop);
    queue({sealed("c")});
    for (auto wait : {1s, 2s, 5s, 10s, 10s})
        harness.advance(wait);
    // Five waits have passed and the sixth is running after the last drop. The steps are 1, 2 and
    // 5 s, then 10 s each time without an end.
    EXPECT_EQ(backoffs(), (std::vector<std::chrono::nanoseconds>{1s, 2s, 5s, 10s, 10s, 10s}));
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].attempt, 0) << "connection failures are not counted";
    harness.advance(10s);
    EXPECT_TRUE(records().empty());
    // The streak sets the length of the next wait. It is forgotten on delivery, so a later failure
    // begins at 1 s again.
    onEngine([](SyncCoordinator& engine) {
        EXPECT_FALSE(SyncCoordinatorTestPeer::connectionFailureStreak(engine).contains("s"));
    });

    // Answers with a status are counted, unlike lost connections. Three failures are followed by
    // waits of 1, 2 and 5 s, and the fourth uses up the attempts.
    for (int i = 0; i < 4; ++i)
        relay->statuses.push_back(503);
    auto behind = sealed("later");
    behind.deliveryState = OutboxDeliveryState::failed;
    queue({sealed("e")});
    for (auto wait : {1s, 2s, 5s})
        harness.advance(wait);
    auto list = records();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].deliveryState, OutboxDeliveryState::failed) << "the fourth failure expires";
    // An expired record is failed but not marked permanent, which keeps it apart from one that the
    // relay rejected with a 404.
    EXPECT_FALSE(list[0].permanentFailure);
    EXPECT_EQ(list[0].attempt, 4);
    EXPECT_FALSE(running());

    onEngine([](SyncCoordinator& engine) { SyncCoordinatorTestPeer::outbox(engine).erase("s"); });
    relay->statuses.push_back(503);
    auto old = sealed("old");
    // 121,000 ms against a limit of 120 s. One 503 is then enough: the record fails on its first
    // attempt instead of being put back for a retry.
    old.createdAt -= 121'000;
    queue({old});
    EXPECT_EQ(records()[0].deliveryState, OutboxDeliveryState::failed) << "older than 120 s";
}

TEST_F(SyncEngineFlushTest, PostsInFlightMeetKeyChangesReviewMarksCancellationAndANewRun) {
    enum class During { keyChange, reviewMark, cancel, newToken, wrongReceipts };
    struct Case {
        const char* name;
        During during;
    };
    const std::vector<Case> cases = {{"key changed", During::keyChange},
                                     {"marked unconfirmed", During::reviewMark},
                                     {"cancelled", During::cancel},
                                     {"token replaced", During::newToken},
                                     {"receipts do not match", During::wrongReceipts}};
    for (const auto& c : cases) {
        onEngine([](SyncCoordinator& engine) { SyncCoordinatorTestPeer::outbox(engine).erase("s"); });
        // Must be set before the post starts. The other cases interfere while the post is held,
        // and this one only through its answer.
        if (c.during == During::wrongReceipts)
            relay->next.push_back(FlushRelay::Next::wrongReceipts);
        harness.routes->hold(flushMessages);
        queue({sealed(std::string("P") + c.name), sealed(std::string("Q") + c.name)});
        const auto p = std::string("P") + c.name;
        onEngine([&](SyncCoordinator& engine) {
            switch (c.during) {
            case During::keyChange:
                // The record gets a new key, and the opened keys are cleared so that the engine
                // does not go on with the old one. The two messages in flight were sealed with
                // that old key.
                SyncCoordinatorTestPeer::sessionRecords(engine)["s"].dataEncryptionKey =
                    harness.wrappedKeyText(4);
                SyncCoordinatorTestPeer::sessionCryptos(engine).clear();
                break;
            case During::reviewMark:
                // What the reconciliation with the relay's copy does to a conflicting send.
                engine.failUnusableSend("s", {p}, true, std::nullopt);
                break;
            case During::cancel:
                SyncCoordinatorTestPeer::flushTasks(engine).at("s").cancel();
                break;
            case During::newToken:
                // Plays a newer run that took the session over. The old run is still waiting for
                // its post and has to notice that the token is no longer its own.
                SyncCoordinatorTestPeer::flushGeneration(engine)["s"] =
                    SyncCoordinatorTestPeer::makeUUID(engine)();
                break;
            case During::wrongReceipts:
                break;
            }
        });
        harness.routes->release(flushMessages);
        harness.queue.drain();
        const auto list = records();
        switch (c.during) {
        case During::keyChange:
            // After a key change the run cannot simply remove the records as delivered. Both are
            // kept as failed, and the first is marked unconfirmed: it was posted, but whether it
            // can be used is open.
            ASSERT_EQ(list.size(), 2u) << c.name;
            EXPECT_EQ(list[0].review, Review::unconfirmed) << c.name;
            EXPECT_EQ(list[1].deliveryState, OutboxDeliveryState::failed) << c.name;
            // Puts the original key back, again with the opened keys cleared, because the next
            // cases seal their records with it.
            onEngine([&](SyncCoordinator& engine) {
                SyncCoordinatorTestPeer::sessionRecords(engine)["s"].dataEncryptionKey = keyText;
                SyncCoordinatorTestPeer::sessionCryptos(engine).clear();
            });
            break;
        // P was failed while its post was out. The receipt that arrives for it must not remove or
        // revive it, whereas Q is delivered from the same answer.
        case During::reviewMark:
            ASSERT_EQ(list.size(), 1u) << c.name << ": the other record was delivered";
            EXPECT_EQ(list[0].localId, p);
            EXPECT_EQ(list[0].deliveryState, OutboxDeliveryState::failed) << "left untouched";
            EXPECT_EQ(list[0].review, Review::unconfirmed);
            break;
        case During::cancel:
            ASSERT_EQ(list.size(), 2u) << c.name;
            // A cancelled run puts its records back instead of failing them, marked as resend
            // candidates because the relay may have them already.
            EXPECT_EQ(list[0].deliveryState, OutboxDeliveryState::queued);
            EXPECT_EQ(list[0].resentCandidate, true);
            EXPECT_FALSE(running());
            break;
        case During::newToken:
            ASSERT_EQ(list.size(), 2u) << c.name;
            // The old run does nothing at all, not even returning the records to the queue. That
            // is left to whoever holds the new token.
            EXPECT_EQ(list[0].deliveryState, OutboxDeliveryState::sending);
            EXPECT_TRUE(running()) << "the newer run's lock stays";
            // No real run stands behind the token set above, so nobody would release the lock.
            // Left in place, it would keep the next case's flush from starting.
            onEngine([](SyncCoordinator& engine) {
                SyncCoordinatorTestPeer::flushLocks(engine).clear();
                SyncCoordinatorTestPeer::flushGeneration(engine).clear();
                SyncCoordinatorTestPeer::flushTasks(engine).clear();
            });
            break;
        case During::wrongReceipts:
            ASSERT_EQ(list.size(), 2u) << c.name;
            // An answer without the expected ids counts as a failed attempt, not a delivery. The
            // relay has stored both messages, so the retry after 1 s gets the kept receipts and
            // empties the outbox.
            EXPECT_EQ(list[0].attempt, 1) << c.name;
            harness.advance(1s);
            EXPECT_TRUE(records().empty()) << c.name;
            break;
        }
    }
}

TEST_F(SyncEngineFlushTest, AMirroredConversationIsResumedOnItsComputerFirst) {
    const auto success = [](const std::string& id) {
        return Json{{"type", "success"}, {"sessionId", id}}.dump();
    };
    // The difference between the first four that leave a record lies in the count: retried adds an
    // attempt, untouched never calls the computer, and requeuedAndEnded called it but counts
    // nothing.
    enum class Outcome { delivered, retried, cannotSend, requeuedAndEnded, untouched, expired };
    struct Case {
        const char* name;
        bool active;
        std::string answer;
        bool goesAway;
        Outcome outcome;
        bool namesComputer = true;
    };
    // A success must name the very session that was asked for. With another id it is treated like
    // a pending answer and tried again, since messages could otherwise go to a conversation that
    // was not resumed.
    const std::vector<Case> cases = {
        {"computer offline", false, success("s"), false, Outcome::untouched},
        {"resumed", true, success("s"), false, Outcome::delivered},
        {"another session id", true, success("other"), false, Outcome::retried},
        {"pending", true, Json{{"type", "pending"}, {"retryAfterMs", 5}}.dump(), false, Outcome::retried},
        {"login required", true,
         Json{{"type", "error"}, {"error", "x"}, {"code", "resume-login-required"}}.dump(), false,
         Outcome::cannotSend},
        {"metadata names no computer", true, success("s"), false, Outcome::expired, false},
        {"computer gone mid-resume", true, "", true, Outcome::requeuedAndEnded},
    };
    for (const auto& c : cases) {
        transport->answer = c.answer;
        transport->calls.clear();
        onEngine([&](SyncCoordinator& engine) {
            SyncCoordinatorTestPeer::outbox(engine).erase("s");
            SessionMetadata metadata;
            metadata.flavor = "codex";
            if (c.namesComputer)
                metadata.machineId = "m1";
            // An empty mirror entry is enough to make the session a mirrored one, which has to be
            // resumed on its computer before a post.
            metadata.nativeMirror = SessionMetadata::NativeMirrorInfo{};
            SyncCoordinatorTestPeer::sessionMetadata(engine)["s"] = metadata;
            // The computer borrows the session's key, which is all the call needs to seal its
            // request. In later rounds emplace finds the entry and changes nothing.
            SyncCoordinatorTestPeer::machineCryptos(engine).emplace("m1", *engine.crypto("s"));
            Machine machine;
            machine.id = "m1";
            machine.active = c.active;
            SyncCoordinatorTestPeer::machineRecords(engine)["m1"] = machine;
        });
        auto engine = harness.engine;
        transport->onCall = c.goesAway ? std::function<void()>([engine] {
            // The computer turns inactive during the call, and the empty answer of this case then
            // ends the call as a lost connection. Together they must read as a computer that went
            // away, not as a failed attempt.
            SyncCoordinatorTestPeer::machineRecords(*engine)["m1"].active = false;
        })
                                       : std::function<void()>();
        const int posts = relay->posts;
        queue({sealed(std::string("R") + c.name)});
        const auto list = records();
        switch (c.outcome) {
        case Outcome::untouched:
            ASSERT_EQ(list.size(), 1u) << c.name;
            EXPECT_EQ(list[0].deliveryState, OutboxDeliveryState::queued) << c.name;
            // An offline computer is not even called. The loop ends and the message stays queued,
            // so no attempts are spent while the computer is away.
            EXPECT_TRUE(transport->calls.empty()) << c.name;
            EXPECT_FALSE(running());
            break;
        case Outcome::delivered:
            EXPECT_TRUE(list.empty()) << c.name;
            EXPECT_EQ(transport->calls, std::vector<std::string>{"m1 resume-pelto-session"});
            break;
        case Outcome::retried:
            ASSERT_EQ(list.size(), 1u) << c.name;
            EXPECT_EQ(list[0].attempt, 1) << c.name;
            EXPECT_EQ(list[0].deliveryState, OutboxDeliveryState::queued) << c.name;
            break;
        case Outcome::cannotSend:
            ASSERT_EQ(list.size(), 1u) << c.name;
            EXPECT_EQ(list[0].review, Review::cannotSend) << c.name;
            // The cause is kept with the record, beside the general cannotSend mark, so it can be
            // told apart from other reasons why a message cannot go out.
            EXPECT_EQ(list[0].resumeIssue, ComputerResumeIssue(ComputerResumeIssueCase::loginRequired));
            break;
        case Outcome::requeuedAndEnded:
            ASSERT_EQ(list.size(), 1u) << c.name;
            EXPECT_EQ(list[0].deliveryState, OutboxDeliveryState::queued) << c.name;
            EXPECT_EQ(list[0].attempt, 0) << c.name;
            EXPECT_FALSE(running()) << c.name;
            break;
        case Outcome::expired: {
            // Nothing to resume it on and nowhere to post it: retried after 1, 2 and 5 s, then the
            // fourth failure expires the queue.
            ASSERT_EQ(list.size(), 1u) << c.name;
            EXPECT_EQ(list[0].attempt, 1) << c.name;
            EXPECT_EQ(list[0].deliveryState, OutboxDeliveryState::queued) << c.name;
            for (auto wait : {1s, 2s, 5s})
                harness.advance(wait);
            // Earlier cases added their own waits to the same list, so only the last three belong
            // to this one.
            const auto waits = backoffs();
            ASSERT_GE(waits.size(), 3u);
            EXPECT_EQ(std::vector(waits.end() - 3, waits.end()),
                      (std::vector<std::chrono::nanoseconds>{1s, 2s, 5s}));
            const auto after = records();
            ASSERT_EQ(after.size(), 1u) << c.name;
            EXPECT_EQ(after[0].deliveryState, OutboxDeliveryState::failed) << c.name;
            EXPECT_EQ(after[0].attempt, 4) << c.name;
            EXPECT_NE(after[0].permanentFailure, true) << c.name;
            EXPECT_TRUE(transport->calls.empty()) << c.name;
            EXPECT_EQ(relay->posts, posts) << c.name << ": never posted";
            EXPECT_FALSE(running()) << c.name;
            break;
        }
        }
        // Retried cases leave a run asleep in its back-off. Its token is taken away first and the
        // sleeper is cancelled after that, so that in the drain it wakes, finds it no longer owns
        // the session and ends without touching the next case.
        onEngine([](SyncCoordinator& engine) {
            SyncCoordinatorTestPeer::flushTasks(engine).clear();
            SyncCoordinatorTestPeer::flushLocks(engine).clear();
            SyncCoordinatorTestPeer::flushGeneration(engine).clear();
            for (auto& [id, task] : SyncCoordinatorTestPeer::backoffSleepers(engine))
                task.cancel();
        });
        harness.queue.drain();
    }
    transport->onCall = {};
    onEngine([&](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::outbox(engine).erase("s");
        SyncCoordinatorTestPeer::machineRecords(engine)["m2"] =
            SyncCoordinatorTestPeer::machineRecords(engine)["m1"];
    });
    auto one = sealed("T1");
    one.resumeMachineID = "m1";
    auto two = sealed("T2");
    two.resumeMachineID = "m2";
    relay->statuses.clear();
    transport->answer = success("s");
    // The last case left m1 inactive. It has to be active here, or the records would stay queued
    // because of an offline computer and the mismatch would not be tested.
    onEngine(
        [](SyncCoordinator& engine) { SyncCoordinatorTestPeer::machineRecords(engine)["m1"].active = true; });
    // The two records name different computers but share one session and would go out in one
    // batch. A resume can prepare only one computer, so neither record is sent.
    queue({one, two});
    const auto list = records();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].review, Review::cannotSend) << "two computers can never be posted to together";
    EXPECT_EQ(list[1].review, Review::cannotSend);

    // One computer named, but not the mirror's: no computer can take it either.
    transport->calls.clear();
    onEngine([&](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::outbox(engine).erase("s");
        SyncCoordinatorTestPeer::sessionMetadata(engine)["s"].machineId = "m1";
    });
    auto elsewhere = sealed("T3");
    elsewhere.resumeMachineID = "m2";
    queue({elsewhere});
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].review, Review::cannotSend) << "named m2, mirrored on m1";
    // The mismatch is found before any call, so m1 is not resumed for a message it will not get.
    EXPECT_TRUE(transport->calls.empty());
}

TEST_F(SyncEngineFlushTest, ARunCancelledBeforeItsFirstPassReleasesOnlyWhatItStillOwns) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "token replaced" : "token current");
        std::optional<domain::UUID> newer;
        onEngine([&](SyncCoordinator& engine) {
            SyncCoordinatorTestPeer::outbox(engine)["s"] = {sealed(replaced ? "B" : "A")};
            engine.flush("s");
            // Cancelled in the same piece of work that asked for the flush, so the loop has not
            // run a step yet. Its clean-up must work even though it never marked or posted
            // anything.
            SyncCoordinatorTestPeer::flushTasks(engine).at("s").cancel();
            if (replaced) {
                newer = SyncCoordinatorTestPeer::makeUUID(engine)();
                // Stands for a newer run that has taken over before the cancelled one gets its
                // turn.
                SyncCoordinatorTestPeer::flushGeneration(engine)["s"] = *newer;
            }
        });
        harness.queue.drain();
        EXPECT_TRUE(relay->stored.empty()) << "nothing posted";
        ASSERT_EQ(records().size(), 1u);
        EXPECT_EQ(records()[0].deliveryState, OutboxDeliveryState::queued) << "not marked";
        onEngine([&](SyncCoordinator& engine) {
            // The cancelled run clears lock, task and token only while the token is its own. If it
            // cleared them for a newer run, a third loop could start beside that one.
            EXPECT_EQ(SyncCoordinatorTestPeer::flushLocks(engine).contains("s"), replaced);
            EXPECT_EQ(SyncCoordinatorTestPeer::flushTasks(engine).contains("s"), replaced);
            if (replaced) {
                EXPECT_EQ(SyncCoordinatorTestPeer::flushGeneration(engine).at("s"), *newer)
                    << "the newer run's token stays";
            } else {
                EXPECT_FALSE(SyncCoordinatorTestPeer::flushGeneration(engine).contains("s"));
            }
            // Needed after the round with the replaced token, where the entries stay on purpose
            // and would block the next flush.
            SyncCoordinatorTestPeer::flushLocks(engine).clear();
            SyncCoordinatorTestPeer::flushTasks(engine).clear();
            SyncCoordinatorTestPeer::flushGeneration(engine).clear();
        });
    }

    // Removing the session cancels the run it had just asked for; the session, listed again with
    // a new message, is flushed.
    onEngine([&](SyncCoordinator& engine) {
        // B is still queued from the second round, so this flush really starts a run, which the
        // removal then has to cancel before its first step.
        engine.flush("s");
        engine.removeSession("s");
    });
    harness.queue.drain();
    onEngine([&](SyncCoordinator& engine) {
        Session record;
        record.id = "s";
        record.dataEncryptionKey = keyText;
        SyncCoordinatorTestPeer::sessionRecords(engine)["s"] = record;
    });
    // Removal took the session's record and its outbox, so the record was set again above. That C
    // alone is stored shows two things: the cancelled run left no lock behind, and B did not come
    // back.
    queue({sealed("C")});
    EXPECT_EQ(relay->stored, std::vector<std::string>{"C"});
    EXPECT_TRUE(records().empty());
}

TEST_F(SyncEngineFlushTest, ThePostHasA15SecondDeadlineAndEndsAtOnceWhenCancelled) {
    harness.routes->hold(flushMessages);
    std::exception_ptr error;
    std::optional<SendMessagesResponse> response;
    auto engine = harness.engine;
    const std::vector<OutgoingMessage> payload = {{"c", "L"}};
    // Refers to the test's locals, which outlive all the posts begun below. The engine's part is
    // run on its strand, where sendWithTimeout belongs, and its outcome is left in response or
    // error for the test to read.
    auto post = [&]() -> platform::Async<void> {
        co_await engine->onStrand([](SyncCoordinator&) {});
        std::function<platform::Async<void>()> body = [&]() -> platform::Async<void> {
            try {
                response = co_await engine->sendWithTimeout("s", payload);
            } catch (...) {
                error = std::current_exception();
            }
        };
        co_await platform::Runtime::runOn(engine->strand(), std::move(body));
    };
    auto task = harness.begin(post);
    // The route is held for 2 s of virtual time and then answers, well within the deadline.
    harness.advance(2s);
    harness.routes->release(flushMessages);
    harness.queue.drain();
    EXPECT_TRUE(response) << "an answer after 2 s";
    EXPECT_FALSE(error);

    response.reset();
    harness.routes->hold(flushMessages);
    task = harness.begin(post);
    // 14 s and then 1 s more pin the deadline to 15 s from both sides.
    harness.advance(14s);
    EXPECT_FALSE(error) << "not before 15 s";
    harness.advance(1s);
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const PeltoAPIError& relayError) {
        // The deadline appears as a network error with the timed-out code, the same form as a
        // time-out of the connection, so the loop can treat both alike.
        EXPECT_EQ(relayError.code, PeltoAPIError::Code::network);
        EXPECT_EQ(relayError.urlErrorCode, static_cast<int>(platform::URLError::Code::timedOut));
    }
    // The route is still held at this point. The request was therefore given up with the deadline
    // and is not left waiting behind the error.
    EXPECT_TRUE(task.isFinished()) << "the post has ended too";
    harness.routes->release(flushMessages);

    error = nullptr;
    relay->statuses.push_back(500);
    // The answer is there at once, so no time has to pass. The error must carry status 500 and not
    // be turned into a time-out.
    task = harness.begin(post);
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const PeltoAPIError& relayError) {
        EXPECT_EQ(relayError.status, 500) << "an error status is returned as itself";
    }

    error = nullptr;
    harness.routes->hold(flushMessages);
    task = harness.begin(post);
    // The route is held and the clock stands still, so neither an answer nor the deadline can end
    // this call; only the cancellation can.
    task.cancel();
    harness.queue.drain();
    EXPECT_TRUE(task.isFinished()) << "cancellation ends the call without waiting for the deadline";
    harness.routes->release(flushMessages);
}

TEST_F(SyncEngineFlushTest, ABackOffEndsEarlyWhenTheSessionIsWokenAndKeepsANewerSleeper) {
    auto engine = harness.engine;
    // Builds a sleep of the given length for session s, run on the engine's strand because it
    // enters itself in the engine's map of sleepers. The engine is captured by value, so it lives
    // as long as the sleep.
    auto sleepFor = [engine](std::chrono::seconds wait) {
        return [engine, wait]() -> platform::Async<void> {
            std::function<platform::Async<void>()> body = [engine, wait]() -> platform::Async<void> {
                co_await engine->sleepBackoff(
                    "s", static_cast<std::uint64_t>(std::chrono::nanoseconds(wait).count()));
            };
            co_await platform::Runtime::runOn(engine->strand(), std::move(body));
        };
    };
    auto first = harness.begin(sleepFor(8s));
    harness.advance(1s);
    // Cancelling the entry in the map is how a session is woken. The sleep then ends after 1 of
    // its 8 seconds and takes its entry away.
    onEngine([](SyncCoordinator& e) { SyncCoordinatorTestPeer::backoffSleepers(e).at("s").cancel(); });
    harness.queue.drain();
    EXPECT_TRUE(first.isFinished());
    onEngine(
        [](SyncCoordinator& e) { EXPECT_FALSE(SyncCoordinatorTestPeer::backoffSleepers(e).contains("s")); });

    first = harness.begin(sleepFor(2s));
    // The second sleep takes over the entry for s while the first still runs. When the first ends
    // after 2 s it must not remove an entry that is no longer its own, or the second could not be
    // woken any more.
    auto second = harness.begin(sleepFor(8s));
    harness.advance(2s);
    EXPECT_TRUE(first.isFinished());
    EXPECT_FALSE(second.isFinished());
    onEngine([](SyncCoordinator& e) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::backoffSleepers(e).contains("s")) << "the second's entry stays";
    });
    // 2 s and 6 s make the full 8 s of the second sleep, which the end of the first did not
    // shorten.
    harness.advance(6s);
    EXPECT_TRUE(second.isFinished());
}

TEST_F(SyncEngineFlushTest, FailedOutboxSavesAreRetriedSoADeliveredOrFailedRecordIsNotQueuedAgain) {
    // C is on disk as sending when its delivery's save fails; A and B fail for good while every save
    // fails. Memory is right all along; the file catches up at stop once the disk takes writes again.
    harness.routes->hold(flushMessages);
    queue({sealed("C")});
    // Set after C was saved as sending and before its answer arrives, so the save that fails is
    // the one that would remove C from the file.
    harness.failing->failOutboxSaves = true;
    harness.routes->release(flushMessages);
    harness.queue.drain();
    // One status is enough for both records, because they go out in the same post.
    relay->statuses.push_back(404);
    queue({sealed("A"), sealed("B")});
    onEngine([](SyncCoordinator& engine) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::outboxSavePending(engine));
        ASSERT_EQ(SyncCoordinatorTestPeer::outbox(engine)["s"].size(), 2u);
        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(engine)["s"][0].deliveryState, OutboxDeliveryState::failed);
    });
    EXPECT_EQ(harness.disk().loadOutbox().at("s").size(), 1u) << "the file still holds C";
    harness.failing->failOutboxSaves = false;
    // The disk takes writes again, but nothing has written since. Stopping is what brings the file
    // up to date, and the engine is dropped before a new one opens the same folder.
    harness.run([engine = harness.engine]() -> platform::Async<void> { co_await engine->stop(); });
    harness.engine.reset();

    build();
    const int posts = relay->posts;
    onEngine([](SyncCoordinator& engine) {
        // Loaded from the file: A and B as failed, and no C. Had the file stayed as it was, C
        // would have come back and been posted once more.
        ASSERT_EQ(SyncCoordinatorTestPeer::outbox(engine)["s"].size(), 2u);
        for (const auto& record : SyncCoordinatorTestPeer::outbox(engine)["s"])
            EXPECT_EQ(record.deliveryState, OutboxDeliveryState::failed) << record.localId;
        // Both restored records are failed, so this flush has nothing to send, and the number of
        // posts stays as it was.
        engine.flush("s");
    });
    harness.queue.drain();
    EXPECT_EQ(relay->posts, posts) << "nothing is posted again after the restart";
    EXPECT_EQ(relay->stored, std::vector<std::string>{"C"});

    // While saves keep failing, a short back-off writes the file again once the disk recovers.
    onEngine([](SyncCoordinator& engine) { SyncCoordinatorTestPeer::outbox(engine).erase("s"); });
    harness.failing->failOutboxSaves = true;
    queue({sealed("D")});
    onEngine(
        [](SyncCoordinator& engine) { EXPECT_TRUE(SyncCoordinatorTestPeer::outboxSavePending(engine)); });
    harness.failing->failOutboxSaves = false;
    // No new change to the outbox asks for a save in these 2 s, so the pending one must have been
    // repeated by the timer.
    harness.advance(2s);
    onEngine(
        [](SyncCoordinator& engine) { EXPECT_FALSE(SyncCoordinatorTestPeer::outboxSavePending(engine)); });
    EXPECT_FALSE(harness.disk().loadOutbox().contains("s")) << "D was delivered; the file knows it";

    // A record restored from a stale file goes out under its own local id: the relay answers with
    // the receipt it stored, and holds the message once.
    queue({sealed("C")});
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(std::count(relay->stored.begin(), relay->stored.end(), "C"), 1);
}

TEST_F(SyncEngineFlushTest, OutboxSavesOfRemovalsThatFailAreRetriedOnEnteringTheBackground) {
    // The two ways to drop a session share the rule tested here: the outbox entry goes from memory
    // at once, and a save that fails is not forgotten.
    const std::vector<std::pair<std::string, std::function<void(SyncCoordinator&)>>> removals = {
        {"remove", [](SyncCoordinator& engine) { engine.removeSession("s"); }},
        {"purge", [](SyncCoordinator& engine) { engine.purgeSessions({"s"}, false); }},
    };
    for (const auto& [name, removal] : removals) {
        SCOPED_TRACE(name);
        auto record = sealed("A");
        onEngine([&](SyncCoordinator& engine) {
            // The hold keeps the record from being sent, so only the removal can take it out of
            // the outbox.
            engine.holdOutbox("s");
            SyncCoordinatorTestPeer::outbox(engine)["s"] = {record};
            SyncCoordinatorTestPeer::outbox(engine)["t"] = {record};
            EXPECT_TRUE(engine.persistOutbox());
        });
        harness.failing->failOutboxSaves = true;
        onEngine([&](SyncCoordinator& engine) {
            removal(engine);
            EXPECT_FALSE(SyncCoordinatorTestPeer::outbox(engine).contains("s"));
            EXPECT_TRUE(SyncCoordinatorTestPeer::outboxSavePending(engine))
                << "the failed save is remembered";
        });
        harness.failing->failOutboxSaves = false;
        // Read after the failed save and before the background call, so that a higher number
        // afterwards can only come from a new save.
        const int saves = harness.failing->outboxSaves;
        bool done = false;
        harness.begin([engine = harness.engine, &done]() -> platform::Async<void> {
            co_await engine->appDidEnterBackground();
            done = true;
        });
        harness.advance(100ms);
        EXPECT_TRUE(done);
        EXPECT_GT(harness.failing->outboxSaves, saves) << "entering the background saves again";
        // The record of t was not removed with s and would remain in the file. It is cleared and
        // saved here, so that the next round starts from an empty one.
        onEngine([](SyncCoordinator& engine) {
            EXPECT_FALSE(SyncCoordinatorTestPeer::outboxSavePending(engine));
            SyncCoordinatorTestPeer::outbox(engine).clear();
            engine.persistOutbox();
        });
        EXPECT_TRUE(harness.disk().loadOutbox().empty());
        // The removal also took the session away. A new engine from build has it again, which the
        // second way of removing needs.
        harness.run([engine = harness.engine]() -> platform::Async<void> { co_await engine->stop(); });
        harness.engine.reset();
        build();
    }
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
