// Realtime events applied one at a time: live messages of sessions the engine does not know yet are
// held within their limits, fetched for three times and replayed or dropped; session updates go by
// version and never lose what decodes; machine updates need both activity fields; key-value changes
// reach the terminal cache and, by prefix, the host; an undecoded new-message event catches up.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/tests/SyncEngineDecodeFixtures.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

// The tests see a session fetch only as one more request counted under this key, and the same key
// scripts the relay's answer.
const std::string dispatchSessionsRoute = "GET /v2/sessions";

// Builds a message with the id, sequence and stamp the test picks. With `updatedAt` left at 0 the
// fixture stamps it 1,000 plus the sequence, so sequence 2 shows up as "@1002" in held().
SessionMessage dispatchMessage(const std::string& id, std::int64_t seq, std::int64_t updatedAt = 0,
                               std::size_t bodyBytes = 0) {
    auto message =
        decodeFixtureMessage(id, seq, R"({"role":"agent","content":{"text":"x"}})", std::nullopt, updatedAt);
    // Filler takes the place of the sealed text, so such a message only suits tests that weigh
    // ciphertext and do not open it.
    if (bodyBytes > 0)
        message.content.c = std::string(bodyBytes, 'A');
    return message;
}

// The envelope is the same for each message, so any order or replacement a test sees comes from
// the message's own id, sequence and `updatedAt`.
RealtimeEvent dispatchNewMessage(const std::string& sessionId, const SessionMessage& message) {
    return RealtimeEvent{RealtimeEvent::NewMessage{{"u", 1, 1}, sessionId, message}};
}

/// Base64 of `json` sealed with the fixture crypto's key.
std::string dispatchSealed(const std::string& json) {
    // The view borrows the characters of `json`, which stay alive for the whole call.
    auto bytes = decodeFixtureCrypto().encryptor()->encrypt(
        platform::ByteView(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
    return Base64Coding::encode(bytes);
}

// Starts with an engine that knows no session and a relay whose session list is empty. A fetch
// therefore succeeds without making a session known, and messages stay held until a test calls
// known(), deletes the session or lets the waiter give up.
class SyncEngineDispatchTest : public ::testing::Test {
protected:
    SyncEngineDispatchTest() {
        // With `hasNext` false a fetch ends after one page, so one counted request equals one
        // fetch.
        harness.routes->answerJSON(dispatchSessionsRoute, 200,
                                   {{"sessions", platform::Json::array()}, {"hasNext", false}});
        engine = harness.make();
    }
    // Applies one event and runs the engine's coroutine through the harness. The lambda owns a
    // copy of the event and its own reference to the engine, so it depends on nothing in this
    // frame while suspended.
    void handle(RealtimeEvent event) {
        auto target = engine;
        harness.run([target, event]() -> platform::Async<void> { co_await target->handle(event); });
    }
    // Flattens the held messages to "id@updatedAt" per session, in the order the engine keeps
    // them. A session appears only if it has at least one message, so tests that must see the
    // engine's own map empty look at awaitingSession directly.
    std::map<std::string, std::vector<std::string>> held() {
        std::map<std::string, std::vector<std::string>> out;
        harness.onEngine([&](SyncCoordinator& e) {
            for (const auto& [id, messages] : SyncCoordinatorTestPeer::awaitingSession(e))
                for (const auto& m : messages)
                    out[id].push_back(m.id + "@" + std::to_string(m.updatedAt));
        });
        return out;
    }
    /// A known session with the fixture crypto, metadata at version 3 and agent state at version 2.
    Session known(const std::string& id) {
        Session record;
        record.id = id;
        record.updatedAt = 5'000;
        record.metadata = dispatchSealed(R"({"path":"/work/a","name":"first"})");
        record.metadataVersion = 3;
        record.agentState = dispatchSealed("{}");
        record.agentStateVersion = 2;
        // The new-session test copies this key into its snapshot and expects a crypto to exist
        // again after the old one was erased.
        record.dataEncryptionKey = harness.wrappedKeyText(3);
        // Record and crypto go in together because a replay needs both. The decoded metadata and
        // agent state are not filled in here.
        harness.onEngine([&](SyncCoordinator& e) {
            SyncCoordinatorTestPeer::sessionRecords(e)[id] = record;
            SyncCoordinatorTestPeer::sessionCryptos(e).insert_or_assign(id, decodeFixtureCrypto());
        });
        return record;
    }

    // Declared before `engine`, so it is destroyed after the fixture has let go of its engine
    // reference.
    SyncEngineHarness harness;
    std::shared_ptr<SyncCoordinator> engine;
};

// Three limits are checked in turn on the same engine: 32 sessions, 16 messages per session and
// the ciphertext bytes per session. The first loop leaves one message "m" of sequence 1 in each
// held session, and the later parts build on that.
TEST_F(SyncEngineDispatchTest, HeldMessagesStayWithinTheSessionAndMessageLimits) {
    for (int i = 0; i < 33; ++i)
        handle(dispatchNewMessage("u" + std::to_string(i), dispatchMessage("m", 1)));
    // The loop offers u0 to u32, which is 33 sessions. The newcomer is refused and no session
    // already held makes room for it.
    auto sessions = held();
    EXPECT_EQ(sessions.size(), 32u);
    EXPECT_FALSE(sessions.contains("u32")) << "the 33rd session loses its message";
    // A session already held still takes messages.
    handle(dispatchNewMessage("u0", dispatchMessage("m2", 2)));
    EXPECT_EQ(held()["u0"].size(), 2u);

    // Sequences arrive from high to low, so dropping by arrival would give another result. "m"
    // plus s17 to s3 fill the 16 places; s2 then pushes out "m" of sequence 1, and s1 is itself
    // the lowest and goes at once. Left are s2 to s17, with the late s2 at the front because the
    // list is in sequence order.
    for (int seq = 17; seq >= 1; --seq)
        handle(dispatchNewMessage("u1", dispatchMessage("s" + std::to_string(seq), seq)));
    auto list = held()["u1"];
    ASSERT_EQ(list.size(), 16u);
    EXPECT_EQ(list.front(), "s2@1002") << "the lowest sequence goes first";

    // 196,608 bytes of ciphertext at most: a third 70,000-byte message pushes out the lowest.
    for (int seq = 1; seq <= 3; ++seq)
        handle(dispatchNewMessage("u2", dispatchMessage("b" + std::to_string(seq), seq, 0, 70'000)));
    // Three bodies make 210,000 bytes, so dropping the small "m" from the first loop is not enough
    // and b1 goes as well. b2 and b3 remain with 140,000 bytes.
    EXPECT_EQ(held()["u2"], (std::vector<std::string>{"b2@1002", "b3@1003"}));
}

// Copies are matched by message id, so the list keeps one entry throughout. The stamp 400 loses
// against 500, and 600 replaces it.
TEST_F(SyncEngineDispatchTest, ASecondCopyOfAHeldMessageReplacesItUnlessItIsOlder) {
    handle(dispatchNewMessage("u", dispatchMessage("m", 1, 500)));
    handle(dispatchNewMessage("u", dispatchMessage("m", 1, 400)));
    EXPECT_EQ(held()["u"], (std::vector<std::string>{"m@500"}));
    // For an equal stamp the check shows only that no second entry appears, since both copies look
    // the same here.
    handle(dispatchNewMessage("u", dispatchMessage("m", 1, 500)));
    EXPECT_EQ(held()["u"], (std::vector<std::string>{"m@500"}));
    handle(dispatchNewMessage("u", dispatchMessage("m", 1, 600)));
    EXPECT_EQ(held()["u"], (std::vector<std::string>{"m@600"}));
}

// The schedule is one fetch at once, one 350 ms later and one 2,000 ms after that, so the messages
// are given up at 2,350 ms. Each step is checked 1 ms before it is due and again when it is due.
TEST_F(SyncEngineDispatchTest, TheWaiterFetchesThreeTimesAndThenDropsTheHeldMessages) {
    handle(dispatchNewMessage("u", dispatchMessage("m", 1)));
    EXPECT_EQ(harness.routes->count(dispatchSessionsRoute), 1u);
    harness.advance(std::chrono::milliseconds(349));
    EXPECT_EQ(harness.routes->count(dispatchSessionsRoute), 1u);
    harness.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(harness.routes->count(dispatchSessionsRoute), 2u);
    harness.advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(harness.routes->count(dispatchSessionsRoute), 2u);
    // Two fetches without the session do not yet cost the message; it goes only once the third has
    // brought nothing either.
    EXPECT_EQ(held().size(), 1u);
    harness.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(harness.routes->count(dispatchSessionsRoute), 3u);
    EXPECT_TRUE(held().empty());
    // The finished waiter must also leave the task map, or a later message for this session would
    // find an entry there and no timer behind it.
    harness.onEngine(
        [](SyncCoordinator& e) { EXPECT_TRUE(SyncCoordinatorTestPeer::awaitingSessionTasks(e).empty()); });

    // A later message starts a fresh waiter.
    handle(dispatchNewMessage("u", dispatchMessage("n", 2)));
    // The new waiter begins with its immediate fetch, which makes the fourth request in all.
    EXPECT_EQ(harness.routes->count(dispatchSessionsRoute), 4u);
    EXPECT_EQ(held().size(), 1u);
}

// Follows three sessions: one with a tombstone, one that becomes known and one that is deleted
// while its message waits. The fetch counts at the end of each part show whether a waiter was left
// running.
TEST_F(SyncEngineDispatchTest, HeldMessagesAreReplayedWhenTheSessionArrivesAndDroppedWhenItIsDeleted) {
    harness.tombstones->add({"purged"});
    handle(dispatchNewMessage("purged", dispatchMessage("m", 1)));
    EXPECT_TRUE(held().empty()) << "a purged session never collects held messages";

    // Both messages share one waiter, so together they cause a single immediate fetch.
    handle(dispatchNewMessage("u", dispatchMessage("m1", 1)));
    handle(dispatchNewMessage("u", dispatchMessage("m2", 2)));
    harness.onEngine([](SyncCoordinator& e) { e.replayAwaitingSession("u"); });
    EXPECT_EQ(held().size(), 1u) << "without a record and crypto the messages stay";

    known("u");
    // The checks run in the same engine call as the replay, so the messages and the waiter's entry
    // must be gone by the time the replay returns.
    harness.onEngine([](SyncCoordinator& e) {
        e.replayAwaitingSession("u");
        EXPECT_TRUE(SyncCoordinatorTestPeer::awaitingSession(e).empty());
        EXPECT_TRUE(SyncCoordinatorTestPeer::awaitingSessionTasks(e).empty());
    });
    // Five seconds is well past the 2,350 ms in which a waiter left running would have fetched
    // twice more.
    harness.advance(std::chrono::seconds(5));
    // The count of 1 also shows that the message for the purged session caused no fetch.
    EXPECT_EQ(harness.routes->count(dispatchSessionsRoute), 1u) << "the replay stopped the waiter";

    handle(dispatchNewMessage("gone", dispatchMessage("m1", 1)));
    handle(RealtimeEvent{RealtimeEvent::DeleteSession{{"u", 2, 2}, "gone"}});
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::awaitingSession(e).empty());
        EXPECT_TRUE(SyncCoordinatorTestPeer::awaitingSessionTasks(e).empty());
    });
    harness.advance(std::chrono::seconds(5));
    // The second request is the immediate one for "gone"; deleting the session stopped the other
    // two.
    EXPECT_EQ(harness.routes->count(dispatchSessionsRoute), 2u);
}

// Each row sends one update to a session stored with metadata version 3, agent state version 2 and
// `updatedAt` 5,000, then compares the record, the decoded agent state, the pending save and the
// fetch count.
TEST_F(SyncEngineDispatchTest, SessionUpdatesGoByVersionAndEndInAFetchWhenSomethingDoesNotDecode) {
    // Sealed once, so that rows which accept it can expect exactly this text in the record.
    const std::string fresh = dispatchSealed(R"({"path":"/work/a","name":"second"})");
    struct Case {
        std::string name;
        std::optional<RealtimeEncryptedValue> metadata;
        std::optional<RealtimeEncryptedValue> agentState;
        // Whether the engine starts with a decoded metadata document. It decides the equal-version
        // rows: version 3 against 3 is skipped when a document is held and applied when none is.
        bool decodedMetadataHeld;
        // The update's own time, which can raise the record's `updatedAt` but not lower it: 9,000
        // replaces 5,000, while 1,000 leaves it.
        std::int64_t envelopeCreatedAt;
        std::optional<std::string> metadataAfter; ///< "stored" keeps the stored text
        std::int64_t metadataVersionAfter;
        std::int64_t agentStateVersionAfter;
        // Whether a decoded agent state is still held afterwards. All rows start with one.
        bool agentDecoded;
        bool fetched;
        std::int64_t updatedAtAfter;
    };
    // A marker that stands for the text sealed per row below, which does not exist yet when the
    // table is built.
    const std::string stored = "stored";
    // The two failure rows differ on purpose. Metadata that does not open leaves text, version 3
    // and time alone, so a later version 4 still counts as higher. The agent state "[1" opens but
    // is not valid JSON: its version moves to 5, the decoded state goes and the time moves to
    // 9,000. Both end in a fetch.
    const std::vector<Case> cases = {
        {"stale metadata", RealtimeEncryptedValue{fresh, 2}, std::nullopt, true, 9'000, stored, 3, 2, true,
         false, 5'000},
        {"equal version with a decoded document", RealtimeEncryptedValue{fresh, 3}, std::nullopt, true, 9'000,
         stored, 3, 2, true, false, 5'000},
        {"equal version without one", RealtimeEncryptedValue{fresh, 3}, std::nullopt, false, 9'000, fresh, 3,
         2, true, false, 9'000},
        {"higher version, value absent", RealtimeEncryptedValue{std::nullopt, 4}, std::nullopt, true, 9'000,
         std::nullopt, 4, 2, true, false, 9'000},
        {"metadata that does not open", RealtimeEncryptedValue{"bm90IHNlYWxlZA==", 4}, std::nullopt, true,
         9'000, stored, 3, 2, true, true, 5'000},
        {"agent state that does not decode", std::nullopt, RealtimeEncryptedValue{dispatchSealed("[1"), 5},
         true, 9'000, stored, 3, 5, false, true, 9'000},
        {"an older envelope never moves updatedAt back", RealtimeEncryptedValue{fresh, 4}, std::nullopt, true,
         1'000, fresh, 4, 2, true, false, 5'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness hides the fixture's one, so request counts, records and pending saves
        // start from nothing in each row.
        SyncEngineHarness harness;
        harness.routes->answerJSON(dispatchSessionsRoute, 200,
                                   {{"sessions", platform::Json::array()}, {"hasNext", false}});
        auto engine = harness.make();
        Session record;
        record.id = "s";
        record.updatedAt = 5'000;
        record.metadata = dispatchSealed(R"({"path":"/work/a","name":"first"})");
        record.metadataVersion = 3;
        record.agentState = dispatchSealed("{}");
        record.agentStateVersion = 2;
        harness.onEngine([&](SyncCoordinator& e) {
            SyncCoordinatorTestPeer::sessionRecords(e)["s"] = record;
            SyncCoordinatorTestPeer::sessionCryptos(e).insert_or_assign("s", decodeFixtureCrypto());
            // Put in so that losing the decoded agent state can be seen; known() does not do this.
            SyncCoordinatorTestPeer::agentStates(e).insert_or_assign("s", AgentState::decodeText("{}"));
            if (c.decodedMetadataHeld)
                SyncCoordinatorTestPeer::sessionMetadata(e).insert_or_assign(
                    "s", *decodeFixtureCrypto().decryptMetadata(record.metadata));
        });
        RealtimeEvent event{
            RealtimeEvent::UpdateSession{{"u", 7, c.envelopeCreatedAt}, "s", c.metadata, c.agentState}};
        harness.run([engine, event]() -> platform::Async<void> { co_await engine->handle(event); });
        harness.onEngine([&](SyncCoordinator& e) {
            const Session& now = SyncCoordinatorTestPeer::sessionRecords(e)["s"];
            // An empty optional equals no string, so the row without a value skips the marker
            // branch and expects the stored metadata to be cleared.
            EXPECT_EQ(now.metadata, c.metadataAfter == stored ? record.metadata : c.metadataAfter);
            EXPECT_EQ(now.metadataVersion, c.metadataVersionAfter);
            EXPECT_EQ(now.agentStateVersion, c.agentStateVersionAfter);
            EXPECT_EQ(SyncCoordinatorTestPeer::agentStates(e).contains("s"), c.agentDecoded);
            EXPECT_EQ(now.updatedAt, c.updatedAtAfter);
            // The fetch that follows a failure does its own saving.
            if (!c.fetched) {
                // The whole record is compared with its state before the update, so a save must be
                // pending exactly when some field changed.
                EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecordsPersistTask(e).has_value(), now != record)
                    << "an update that changes nothing schedules no save";
            }
        });
        EXPECT_EQ(harness.routes->count(dispatchSessionsRoute), c.fetched ? 1u : 0u);
    }
}

// There is no record to compare version 1 with, so the one thing left to see is the request for
// the session list.
TEST_F(SyncEngineDispatchTest, AnUpdateOfAnUnknownSessionFetchesIt) {
    handle(RealtimeEvent{
        RealtimeEvent::UpdateSession{{"u", 7, 1}, "nobody", RealtimeEncryptedValue{"x", 1}, {}}});
    EXPECT_EQ(harness.routes->count(dispatchSessionsRoute), 1u);
}

// Sends three snapshots of the same session: an identical one, one with a higher agent state
// version, and one that is no newer but finds the crypto gone.
TEST_F(SyncEngineDispatchTest, ANewSessionEventIsAppliedOnlyWhenItIsNewerOrTheCryptoIsMissing) {
    const Session record = known("s");
    RealtimeSessionSnapshot snapshot;
    snapshot.id = "s";
    snapshot.metadata = *record.metadata;
    snapshot.metadataVersion = record.metadataVersion;
    snapshot.agentState = record.agentState;
    snapshot.agentStateVersion = record.agentStateVersion;
    snapshot.dataEncryptionKey = record.dataEncryptionKey;
    snapshot.updatedAt = record.updatedAt;
    // The one field that differs from the record. If it stays unset there, the snapshot was
    // skipped as a whole and not merged field by field.
    snapshot.projectId = "ignored while identical";
    handle(RealtimeEvent{RealtimeEvent::NewSession{{"u", 1, 1}, snapshot}});
    harness.onEngine(
        [](SyncCoordinator& e) { EXPECT_FALSE(SyncCoordinatorTestPeer::sessionRecords(e)["s"].projectId); });

    snapshot.agentStateVersion = 3;
    handle(RealtimeEvent{RealtimeEvent::NewSession{{"u", 2, 2}, snapshot}});
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(e)["s"].agentStateVersion, 3);
    });

    // The record already holds version 3, so the missing crypto is the only reason left to apply
    // this snapshot. "p2" arriving in the record shows that it was.
    snapshot.agentStateVersion = 3;
    snapshot.projectId = "p2";
    harness.onEngine([](SyncCoordinator& e) { SyncCoordinatorTestPeer::sessionCryptos(e).erase("s"); });
    handle(RealtimeEvent{RealtimeEvent::NewSession{{"u", 3, 3}, snapshot}});
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(e)["s"].projectId, "p2");
        EXPECT_TRUE(SyncCoordinatorTestPeer::sessionCryptos(e).contains("s"));
    });
}

// The rows run one after the other on the same machine, so each starts from what the row before
// left behind.
TEST_F(SyncEngineDispatchTest, AMachineUpdateTakesActivityOnlyWithBothFieldsAndIgnoresUnknownMachines) {
    harness.onEngine([](SyncCoordinator& e) {
        Machine machine;
        machine.id = "m";
        machine.active = false;
        machine.activeAt = 10;
        SyncCoordinatorTestPeer::machineRecords(e)["m"] = machine;
        // Fixes the phone's clock at 77, a value no event carries, so a heartbeat taken from it
        // can be told from one taken from an event.
        SyncCoordinatorTestPeer::machineClockOverride(e) = 77;
    });
    struct Case {
        std::optional<bool> active;
        std::optional<std::int64_t> activeAt;
        bool activeAfter;
        std::int64_t activeAtAfter;
    };
    // The first two rows lack one field each and leave false and 10 in place; the pair (true, 30)
    // is then taken, and (false, 40) after it.
    for (const auto& c : std::vector<Case>{{true, std::nullopt, false, 10},
                                           {std::nullopt, 20, false, 10},
                                           {true, 30, true, 30},
                                           {false, 40, false, 40}}) {
        handle(RealtimeEvent{RealtimeEvent::UpdateMachine{{"u", 1, 1}, "m", {}, {}, c.active, c.activeAt}});
        harness.onEngine([&](SyncCoordinator& e) {
            EXPECT_EQ(SyncCoordinatorTestPeer::machineRecords(e)["m"].active, c.activeAfter);
            EXPECT_EQ(SyncCoordinatorTestPeer::machineRecords(e)["m"].activeAt, c.activeAtAfter);
        });
    }
    // The heartbeat comes from the local clock, 77, while the offline time is the `activeAt` of
    // the last event, 40.
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_EQ(SyncCoordinatorTestPeer::machineHeartbeatLocal(e)["m"], 77);
        EXPECT_EQ(SyncCoordinatorTestPeer::machineOfflineEventAt(e)["m"], 40);
    });
    handle(RealtimeEvent{RealtimeEvent::UpdateMachine{{"u", 1, 1}, "other", {}, {}, true, 50}});
    harness.onEngine([](SyncCoordinator& e) {
        // Asks with contains, because indexing the map would create the very record that must not
        // exist.
        EXPECT_FALSE(SyncCoordinatorTestPeer::machineRecords(e).contains("other"));
    });
    handle(RealtimeEvent{RealtimeEvent::DeleteMachine{{"u", 1, 1}, "m"}});
    harness.onEngine([](SyncCoordinator& e) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::machineRecords(e).empty());
        // Deleting must reach the shown list too, not only the records.
        EXPECT_TRUE(SyncCoordinatorTestPeer::snapshot(e).machines.empty());
    });
}

TEST_F(SyncEngineDispatchTest, KeyValueChangesReachTheHostOnlyForItsPrefixesInBatchOrder) {
    // One inner list per handler call, so the test sees how often the host was called as well as
    // with which keys.
    std::vector<std::vector<std::string>> calls;
    auto target = engine;
    // Refers to the local `calls` while the fixture's engine lives longer, so no event may be
    // handled once the test body has ended.
    std::function<void(const std::vector<RealtimeKVChange>&)> handler = [&calls](const auto& changes) {
        std::vector<std::string> keys;
        for (const auto& change : changes)
            keys.push_back(change.key);
        calls.push_back(keys);
    };
    harness.run(
        [target, handler]() -> platform::Async<void> { co_await target->setUsageChangeHandler(handler); });
    auto batch = [](std::vector<std::string> keys) {
        std::vector<RealtimeKVChange> changes;
        for (auto& key : keys)
            changes.push_back({std::move(key), std::string("{}"), 1});
        return RealtimeEvent{RealtimeEvent::KVBatchUpdate{{"u", 1, 1}, std::move(changes)}};
    };
    // A batch without a key for the host makes no call at all, not even one with an empty list.
    handle(batch({"terminal.st.a", "terminal.st.b"}));
    EXPECT_TRUE(calls.empty());
    // Six of the eight keys pass, in one call and in batch order. "zentrova.reply-read.v1" passes
    // but the same key with ".more" does not, so that one must match whole, whereas "usage.day" or
    // "inbox.v1.x" pass by their beginning.
    handle(batch({"zentrova.convstate.v1", "terminal.st.a", "inbox.v1.x", "zentrova.reply-read.v1.more",
                  "usage.day", "terminal.open.m", "zentrova.purge.v1", "zentrova.reply-read.v1"}));
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{
                         {"zentrova.convstate.v1", "inbox.v1.x", "usage.day", "terminal.open.m",
                          "zentrova.purge.v1", "zentrova.reply-read.v1"}}));
}

TEST_F(SyncEngineDispatchTest, AnUndecodedNewMessageEventCatchesUpTheSessionsItNames) {
    std::vector<std::string> asked;
    for (const std::string id : {"a", "b"}) {
        known(id);
        // The answer is empty and has no further page, so each catch-up makes one request and
        // `asked` gets one entry for it. The id is captured by value because the route outlives
        // this turn of the loop.
        harness.routes->route("GET /v3/sessions/" + id + "/messages",
                              [&asked, id](const platform::HttpRequest&) {
                                  asked.push_back(id);
                                  platform::HttpResponse response;
                                  response.status = 200;
                                  response.body = R"({"messages":[],"hasMore":false})";
                                  return response;
                              });
        // Makes the session count as open, with sequence 4 as the last one seen. The id "closed"
        // used below gets none of this.
        harness.onEngine([&](SyncCoordinator& e) {
            SyncCoordinatorTestPeer::openTimelines(e)[id];
            SyncCoordinatorTestPeer::lastSequence(e)[id] = 4;
            SyncCoordinatorTestPeer::detailCacheGate(e)->beginOpen(id, 0);
        });
    }
    // Wraps a body the way an event arrives that the decoder could not read: only its raw JSON is
    // there to take the type and session id from.
    auto unknown = [](platform::Json body) {
        return RealtimeEvent{RealtimeEvent::Unknown{std::make_shared<const RealtimeUnknownPayload>(
            platform::Json{{"eventName", "update"}, {"body", std::move(body)}})}};
    };
    handle(unknown({{"t", "new-message"}, {"sid", "closed"}}));
    handle(unknown({{"t", "other"}}));
    // Drained before the check, so a catch-up started in the background would already have made
    // its request.
    harness.queue.drain();
    EXPECT_TRUE(asked.empty());
    handle(unknown({{"t", "new-message"}, {"sid", "b"}}));
    harness.queue.drain();
    EXPECT_EQ(asked, (std::vector<std::string>{"b"}));
    // Without a session id the engine cannot tell which session is meant, so both open ones are
    // asked. `asked` keeps the earlier "b", and the new entries are "a" and "b".
    handle(unknown({{"t", "new-message"}}));
    harness.queue.drain();
    EXPECT_EQ(asked, (std::vector<std::string>{"b", "a", "b"}));
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
