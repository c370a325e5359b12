// The engine's session list without a relay: records entering through the one door (key rules,
// unreadable sessions, unknown computers, stale activity), absent sessions kept or removed, the
// session markers and their backfill, the saved list and its debounced save, and exempt sessions.

#include "kit/Sync/SyncError.hpp"
#include "kit/tests/SyncEngineListFixture.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace zentrova::kit::sync_engine_testing {
namespace {

using kit::testing::listFixtureDataKey;
using kit::testing::listFixtureRecord;
using kit::testing::ListFixtureSession;

/// A detail cache whose rows and readability the test sets, recording the retained sets it is given.
class ListTestGate final : public DetailCacheGating {
public:
    // The gate holds no state for a session, opens it with a fetch decision and refuses live
    // appends. What the tests steer are the rows, the known ids and whether reads work.
    std::optional<DetailCacheState> state(const std::string&) override { return std::nullopt; }
    DetailCacheOpenDecision beginOpen(const std::string&, std::int64_t) override {
        return DetailCacheOpenDecision::fetch(30);
    }
    void openFailed(const std::string&, std::int64_t) override {}
    bool shouldFetch(const std::string&) override { return false; }
    bool persistsMessages() const override { return true; }
    bool shouldAppendLiveMessage(const std::string&) override { return false; }
    void commitMessages(const std::string&, const std::vector<DetailCachePersistItem>&,
                        const std::optional<DetailCachePage>&, std::int64_t) override {}
    std::vector<SessionMessage> cachedMessages(const std::string&, std::optional<std::int64_t>,
                                               int) override {
        return {};
    }
    bool hasCachedMessages(const std::string&) override { return false; }
    std::vector<std::string> pendingOpenSessionIDs() override { return {}; }
    std::int64_t messageCacheBytes() override { return 0; }
    std::int64_t clearMessageCache() override { return 0; }
    void removeMessages(const std::string& id) override { removed.push_back(id); }
    std::optional<std::vector<SessionMessage>>
    cachedMessagesIfReadable(const std::string&, std::optional<std::int64_t> before, int limit) override {
        // No value means the cache could not be read, which differs from an empty page meaning
        // nothing is cached. The absent-session test depends on that difference: an unreadable
        // cache keeps the session.
        if (!readable)
            return std::nullopt;
        std::vector<SessionMessage> page;
        // Walks `rows` from the back, so a page runs newest first as long as the test stores rows
        // by rising `seq`. `before` is exclusive: with rows 1 and 2, a limit of 1 gives row 2, and
        // adding `before` = 2 gives row 1. A limit of 0 gives an empty page, not a missing one.
        for (auto it = rows.rbegin(); it != rows.rend() && static_cast<int>(page.size()) < limit; ++it)
            if (!before || it->seq < *before)
                page.push_back(*it);
        return page;
    }
    void setRetainedSessionIDs(const std::optional<std::set<std::string>>& ids) override {
        // Stores the missing value as well as real sets, so a test can tell a withdrawn set from
        // an empty one and can count the calls.
        retained.push_back(ids);
    }
    std::optional<std::vector<std::string>> knownSessionIDsIfReadable() override {
        // The same flag governs this and the message read, so a test that clears it makes both
        // fail together.
        if (!readable)
            return std::nullopt;
        return known;
    }

    bool readable = true;
    // Handed out whatever session id is asked for, oldest first. A test that needs rows for two
    // sessions cannot tell them apart here.
    std::vector<SessionMessage> rows;
    std::vector<std::string> known;
    // One entry per call, in call order, so `back()` is the set in force last.
    std::vector<std::optional<std::set<std::string>>> retained;
    std::vector<std::string> removed;
};

// Builds the record as JSON under the harness's account keys and parses it into a `Session`, so
// tests start from a record in the same form the faked route answers with.
Session listTestSession(const SyncEngineHarness& harness, ListFixtureSession s) {
    return listFixtureRecord(harness.accountKeys(), s).get<Session>();
}

// Shorthand for tests that care just about the id and, where ordering matters, about `updatedAt`.
// Other fields keep the fixture's defaults.
Session listTestSession(const SyncEngineHarness& harness, const std::string& id,
                        std::int64_t updatedAt = 1'000'000) {
    ListFixtureSession s;
    s.id = id;
    s.updatedAt = updatedAt;
    return listTestSession(harness, s);
}

/// A relay row of the session sealed under its fixture data key.
SessionMessage listTestRow(const std::string& sessionId, std::int64_t seq, const std::string& plain) {
    // The key is derived from the session id, so a row decrypts just for a fixture session with
    // the same id. Passing another id gives a row the engine cannot read with that session's key.
    DataKeySessionEncryptor encryptor(listFixtureDataKey(sessionId));
    auto bytes = encryptor.encrypt(platform::bytesOf(plain));
    // `seq` also fills the row id and the last two fields, so rows with different sequence numbers
    // differ in all of them.
    return {"row-" + std::to_string(seq),
            seq,
            std::nullopt,
            {"encrypted", Base64Coding::encode(bytes)},
            seq,
            seq};
}

// The local id doubles as the plaintext, and the message starts as queued so that a later change
// to failed can be observed.
PersistedOutboxMessage listTestQueued(const std::string& localId) {
    PersistedOutboxMessage message;
    message.localId = localId;
    message.encryptedContent = "AAAA";
    message.plaintext = localId;
    message.deliveryState = OutboxDeliveryState::queued;
    return message;
}

// Runs an asynchronous engine call on the engine's own strand, where its state may be touched. The
// engine pointer and `op` are captured by value, so the coroutines do not lean on this function's
// locals.
void listTestRun(SyncEngineHarness& harness, std::function<platform::Async<void>(SyncCoordinator&)> op) {
    auto engine = harness.engine;
    harness.run([engine, op]() -> platform::Async<void> {
        std::function<platform::Async<void>()> onEngineStrand = [engine, op]() -> platform::Async<void> {
            co_await op(*engine);
        };
        co_await platform::Runtime::runOn(engine->strand(), std::move(onEngineStrand));
    });
}

/// Lets the debounced records save run, so no save waits on virtual time when the engine goes.
void listTestSettle(SyncEngineHarness& harness) {
    // Two seconds is more than the one-second debounce that the burst test measures, so a save
    // scheduled just before this call has time to run.
    harness.advance(std::chrono::seconds(2));
}

// Checks just that the file exists, not what it holds: a saved empty list counts as saved. A test
// that looks for a second save has to delete the file first.
bool listTestRecordsSaved(const SyncEngineHarness& harness) {
    return std::filesystem::exists(harness.folder.path() / "SessionRecords.json");
}

// Tests put this in place of a wrapped key to get a destroyed session: the engine reports such a
// record as `SessionUnreadableReason::destroyed`.
const std::string listTestTombstoneKey = "/w==";

// Applies a stored and an incoming record with different keys and checks whose key survives. Equal
// times let the incoming key win, an older time loses unless the id is named as the repair, and a
// stored tombstone wins even against a newer repair.
TEST(SyncEngineListTest, AStoredRecordMeetsANewerOneByItsKey) {
    struct Case {
        const char* what;
        std::optional<std::string> storedKey; // nothing: the fixture's wrapped key
        std::int64_t storedAt;
        std::int64_t incomingAt;
        bool repair;
        bool replaced;
    } cases[] = {
        {"another key at the same time replaces", std::nullopt, 500, 500, false, true},
        {"another key a millisecond older is dropped", std::nullopt, 500, 499, false, false},
        {"unless it is the verified repair", std::nullopt, 500, 499, true, true},
        {"a stored tombstone keeps its key", listTestTombstoneKey, 500, 900, true, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A new harness per case keeps one case's stored key from deciding the next.
        SyncEngineHarness harness;
        harness.make();
        Session stored = listTestSession(harness, "s", k.storedAt);
        if (k.storedKey)
            stored.dataEncryptionKey = k.storedKey;
        Session incoming = listTestSession(harness, "s", k.incomingAt);
        // This key differs from the fixture's own, so the case is a real change of key and not a
        // second wrapping of the same one.
        incoming.dataEncryptionKey = harness.wrappedKeyText(9);
        harness.onEngine([&](SyncCoordinator& engine) {
            engine.applySessions({stored}, std::nullopt);
            // The second argument names the session whose incoming key counts as the verified
            // repair. With it, a record at 499 replaces one at 500; without it, the same record is
            // dropped.
            engine.applySessions({incoming}, k.repair ? std::optional<std::string>("s") : std::nullopt);
            EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(engine).at("s").dataEncryptionKey,
                      k.replaced ? incoming.dataEncryptionKey : stored.dataEncryptionKey);
        });
        listTestSettle(harness);
    }
}

TEST(SyncEngineListTest, TheSameKeyUnderAnotherWrappingKeepsTheOpenTimelineAndSavesAtOnce) {
    SyncEngineHarness harness;
    harness.make();
    // Wrapping the same data key twice gives two texts.
    Session first = listTestSession(harness, "s", 100);
    Session second = listTestSession(harness, "s", 200);
    ASSERT_NE(first.dataEncryptionKey, second.dataEncryptionKey);
    harness.onEngine([&](SyncCoordinator& engine) {
        engine.applySessions({first}, std::nullopt);
        // An empty timeline is enough: the test looks at whether the entry survives the key
        // update, not at its contents.
        SyncCoordinatorTestPeer::openTimelines(engine)["s"] = {};
        // The first record merely schedules a debounced save. This check makes the later one
        // meaningful, because no virtual time passes between them and the file can then come just
        // from an immediate save.
        EXPECT_FALSE(listTestRecordsSaved(harness));
        engine.applySessions({second}, std::nullopt);
        EXPECT_TRUE(SyncCoordinatorTestPeer::openTimelines(engine).contains("s"));
        EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(engine).at("s").updatedAt, 200);
        // The engine must hold the newer wrapping's text even though both texts open to the same
        // data key.
        EXPECT_EQ(SyncCoordinatorTestPeer::sessionKeys(engine).at("s"), *second.dataEncryptionKey);
        EXPECT_TRUE(listTestRecordsSaved(harness)) << "a key change is saved without the debounce";
    });
    listTestSettle(harness);
}

// Both sessions have keys the engine cannot use, but for different reasons, and the reason decides
// what happens to messages waiting for them: those of the destroyed session are dropped, those of
// the one needing an update stay held.
TEST(SyncEngineListTest, UnreadableSessionsAreKeptWithTheirReason) {
    SyncEngineHarness harness;
    harness.make();
    Session destroyed = listTestSession(harness, "gone");
    destroyed.dataEncryptionKey = listTestTombstoneKey;
    Session newer = listTestSession(harness, "later");
    // A key beginning with the byte 0x07 is reported as needing an update, not as destroyed.
    newer.dataEncryptionKey = Base64Coding::encode(platform::Bytes{0x07, 1, 2, 3});
    harness.onEngine([&](SyncCoordinator& engine) {
        // The rows have to be waiting before the records arrive, since applying the records is
        // what decides whether to drop or keep them.
        SyncCoordinatorTestPeer::awaitingSession(engine)["gone"] = {listTestRow("gone", 1, "{}")};
        SyncCoordinatorTestPeer::awaitingSession(engine)["later"] = {listTestRow("later", 1, "{}")};
        engine.applySessions({destroyed, newer}, std::nullopt);
        EXPECT_EQ(SyncCoordinatorTestPeer::unreadableKeys(engine).at("gone"),
                  SessionUnreadableReason::destroyed);
        EXPECT_EQ(SyncCoordinatorTestPeer::unreadableKeys(engine).at("later"),
                  SessionUnreadableReason::needsUpdate);
        // The record stays in the list although neither crypto nor metadata exists for it, so code
        // that reads the records must not assume the other two maps have an entry.
        EXPECT_TRUE(SyncCoordinatorTestPeer::sessionRecords(engine).contains("gone"));
        EXPECT_FALSE(SyncCoordinatorTestPeer::sessionCryptos(engine).contains("gone"));
        EXPECT_FALSE(SyncCoordinatorTestPeer::sessionMetadata(engine).contains("gone"));
        EXPECT_FALSE(SyncCoordinatorTestPeer::awaitingSession(engine).contains("gone"))
            << "messages held for a destroyed session go";
        EXPECT_TRUE(SyncCoordinatorTestPeer::awaitingSession(engine).contains("later"));
        EXPECT_TRUE(listTestRecordsSaved(harness)) << "a new destroyed session is saved at once";
    });
    listTestSettle(harness);
}

TEST(SyncEngineListTest, PurgedRecordsChangeNothingAndAnEmptyListStillSaves) {
    SyncEngineHarness harness;
    harness.make();
    harness.tombstones->add({"purged"});
    harness.onEngine([&](SyncCoordinator& engine) {
        // A cursor marks that a list sync has happened. Without one, a save that is not caused by
        // a key change writes nothing, and the file checked below would not appear.
        SyncCoordinatorTestPeer::sessionsCursor(engine) = 5;
        engine.applySessions({listTestSession(harness, "purged")}, std::nullopt);
        EXPECT_TRUE(SyncCoordinatorTestPeer::sessionRecords(engine).empty());
        EXPECT_TRUE(SyncCoordinatorTestPeer::sessionRecordsPersistTask(engine))
            << "the debounced save is scheduled";
    });
    // Exactly the length of the debounce, so the scheduled save has run when the disk is read.
    harness.advance(std::chrono::seconds(1));
    auto saved = harness.disk().loadSessionRecords();
    // A missing file would fail here, which separates "saved an empty list" from "saved nothing".
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->records.empty());
    EXPECT_EQ(saved->cursor, 5);
}

// Follows one record through four states: accepted while no machines are known, removed, held back
// once the machine list lacks its computer, and released when a later list contains it.
TEST(SyncEngineListTest, ASessionOfAComputerAddedWhileAwayShowsAfterTheNextMachines) {
    SyncEngineHarness harness;
    harness.make();
    ListFixtureSession onNew;
    onNew.id = "made-on-new";
    onNew.machineId = "m-new";
    ListFixtureSession onKnown;
    onKnown.id = "made-on-known";
    onKnown.machineId = "m-known";
    Machine known;
    known.id = "m-known";
    Machine added;
    added.id = "m-new";
    harness.onEngine([&](SyncCoordinator& engine) {
        // With no machines known nothing counts as unknown.
        engine.applySessions({listTestSession(harness, onNew)}, std::nullopt);
        EXPECT_TRUE(SyncCoordinatorTestPeer::sessionRecords(engine).contains("made-on-new"));
        // Clears the record accepted above, so the absence checked next shows that it was held
        // back and not that an old copy was replaced.
        engine.removeSession("made-on-new");

        engine.applyMachines({known}, true);
        engine.applySessions({listTestSession(harness, onNew), listTestSession(harness, onKnown)},
                             std::nullopt);
        // The record is set aside, not lost, and the session of the known computer in the same
        // batch goes through unaffected.
        EXPECT_FALSE(SyncCoordinatorTestPeer::sessionRecords(engine).contains("made-on-new"));
        EXPECT_TRUE(SyncCoordinatorTestPeer::sessionRecords(engine).contains("made-on-known"));

        // Repeating the same machine list must not release the held record; a list that names its
        // computer is needed.
        engine.applyMachines({known}, true);
        EXPECT_FALSE(SyncCoordinatorTestPeer::sessionRecords(engine).contains("made-on-new"))
            << "its computer is still unknown";
        // No further `applySessions` call follows: the machine list alone has to bring the held
        // record in, with its metadata, and then empty the holding area.
        engine.applyMachines({known, added}, true);
        EXPECT_TRUE(SyncCoordinatorTestPeer::sessionRecords(engine).contains("made-on-new"));
        EXPECT_EQ(SyncCoordinatorTestPeer::sessionMetadata(engine).at("made-on-new").machineId, "m-new");
        EXPECT_TRUE(SyncCoordinatorTestPeer::heldForUnknownComputer(engine).empty());
    });
    listTestSettle(harness);
}

TEST(SyncEngineListTest, AnInactiveRecordEndsALiveActivityThreeSecondsOld) {
    // The limit is inclusive: an activity 2900 ms old survives an inactive record, while one
    // exactly 3000 ms old is ended.
    const std::pair<std::chrono::milliseconds, bool> cases[] = {{std::chrono::milliseconds(2900), true},
                                                                {std::chrono::milliseconds(3000), false}};
    for (const auto& [age, survives] : cases) {
        SyncEngineHarness harness;
        harness.make();
        harness.onEngine([&](SyncCoordinator& engine) {
            SessionActivity activity;
            activity.active = true;
            // Back-dates the activity instead of advancing the clock, so no scheduled work runs
            // between creating it and applying the record.
            activity.receivedAt = harness.clock.now() - age;
            SyncCoordinatorTestPeer::activities(engine)["s"] = activity;
            engine.applySessions({listTestSession(harness, "s")}, std::nullopt);
            EXPECT_EQ(SyncCoordinatorTestPeer::activities(engine).contains("s"), survives) << age.count();
        });
        listTestSettle(harness);
    }
}

// The server reports the session as absent in all the cases. Queued messages, the phone-authored
// marker, a cached user row or a cache that cannot be read each suffice to keep it, marked as gone
// on the server; with none of these it is removed.
TEST(SyncEngineListTest, AnAbsentSessionStaysWhileThePhoneHoldsUserDataForIt) {
    const std::string agentRow = R"({"role":"agent","content":{"text":"done"}})";
    struct Case {
        const char* what;
        bool queued;
        bool authored;
        bool readableCache;
        std::string cachedRow;
        bool stays;
    } cases[] = {
        {"two queued messages", true, false, true, agentRow, true},
        {"written from the phone", false, true, true, agentRow, true},
        {"an unreadable cache", false, false, false, agentRow, true},
        {"a user row in the cache", false, false, true, R"({"role":"user","content":{"text":"hi"}})", true},
        {"only agent output", false, false, true, agentRow, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        SyncEngineHarness harness;
        // Puts an empty marker file on disk before the engine exists. Without a file, loading the
        // markers reports them as missing, as the backfill test shows.
        harness.disk().saveSessionMarkers({});
        harness.routes->answerJSON("GET /v2/sessions", 200,
                                   {{"sessions", platform::Json::array()}, {"absent", {"s"}}});
        harness.make();
        auto gate = std::make_shared<ListTestGate>();
        gate->readable = k.readableCache;
        // The varying row is the older one and an agent row is the newest. A user row therefore
        // has to be found behind the latest message; looking at the newest row alone would wrongly
        // remove the session.
        gate->rows = {listTestRow("s", 1, k.cachedRow), listTestRow("s", 2, agentRow)};
        harness.onEngine([&](SyncCoordinator& engine) {
            SyncCoordinatorTestPeer::detailCacheGate(engine) = gate;
            engine.applySessions({listTestSession(harness, "s")}, std::nullopt);
            if (k.queued)
                SyncCoordinatorTestPeer::outbox(engine)["s"] = {listTestQueued("q1"), listTestQueued("q2")};
            if (k.authored)
                SyncCoordinatorTestPeer::phoneAuthoredSessionIDs(engine).insert("s");
            // Imitates a flush under way for the session, with a task and a lock, so the test can
            // see that the absent answer clears them.
            SyncCoordinatorTestPeer::flushTasks(engine)["s"] = platform::TaskHandle();
            SyncCoordinatorTestPeer::flushLocks(engine).insert("s");
        });
        listTestRun(harness, [](SyncCoordinator& engine) -> platform::Async<void> {
            std::vector<std::string> ids{"s"};
            co_await engine.fetchSessionsByID(std::move(ids));
        });
        harness.onEngine([&](SyncCoordinator& engine) {
            EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(engine).contains("s"), k.stays);
            // A session that stays must carry the gone marker, and one that is removed must not
            // leave a marker behind.
            EXPECT_EQ(SyncCoordinatorTestPeer::goneOnServerSessionIDs(engine).contains("s"), k.stays);
            EXPECT_FALSE(SyncCoordinatorTestPeer::flushTasks(engine).contains("s"));
            if (k.stays) {
                EXPECT_FALSE(SyncCoordinatorTestPeer::flushLocks(engine).contains("s"));
            }
            if (k.queued) {
                // Both messages must change, not just the first. `permanentFailure` is set because
                // the session they were meant for no longer exists on the server.
                for (const auto& message : SyncCoordinatorTestPeer::outbox(engine).at("s")) {
                    EXPECT_EQ(message.deliveryState, OutboxDeliveryState::failed);
                    EXPECT_EQ(message.permanentFailure, true);
                }
            }
            if (!k.stays) {
                EXPECT_FALSE(SyncCoordinatorTestPeer::sessionKeys(engine).contains("s"));
                // Comparing the whole vector also proves that the cached messages were removed
                // exactly once and for no other id.
                EXPECT_EQ(gate->removed, std::vector<std::string>{"s"});
            }
        });
        auto markers = harness.disk().loadSessionMarkers();
        // The in-memory marker must reach the disk too, and this is read before the settle step,
        // so the write does not wait for the records debounce.
        EXPECT_EQ(markers.markers.goneOnServer.size(), k.stays ? 1u : 0u);
        listTestSettle(harness);
    }
}

// An answer counts just while the request that asked for it is still the registered one. The test
// swaps the registration while the answer is held back and expects neither a record nor any change
// to the newer registration.
TEST(SyncEngineListTest, AnAnswerForAnIdWhoseRegistrationWasDroppedIsIgnored) {
    SyncEngineHarness harness;
    harness.make();
    ListFixtureSession late;
    late.id = "x";
    harness.routes->answerJSON("GET /v2/sessions", 200,
                               {{"sessions", {listFixtureRecord(harness.accountKeys(), late)}},
                                {"absent", platform::Json::array()}});
    // Held before the fetch starts, so the request is still open when the registration is swapped.
    // Holding it later could let the answer land first.
    harness.routes->hold("GET /v2/sessions");
    auto engine = harness.engine;
    std::function<platform::Async<void>()> fetch = [engine]() -> platform::Async<void> {
        std::vector<std::string> ids{"x"};
        co_await engine->fetchSessionsByID(std::move(ids));
    };
    // `begin` is used here because the test has to go on while the fetch waits for the held route.
    harness.begin([engine, fetch]() -> platform::Async<void> {
        // A captured copy is const inside this lambda, so a local copy is made that can really be
        // moved into `runOn`.
        std::function<platform::Async<void>()> body = fetch;
        co_await platform::Runtime::runOn(engine->strand(), std::move(body));
    });
    const domain::UUID newer = SyncCoordinatorTestPeer::makeUUID(*harness.engine)();
    harness.onEngine([&](SyncCoordinator& e) {
        // Confirms that the fetch has registered itself; otherwise the swap below would prove
        // nothing.
        ASSERT_TRUE(SyncCoordinatorTestPeer::byIDRequestIDs(e).contains("x"));
        // What the delete event does, then a newer fetch of the same id.
        SyncCoordinatorTestPeer::byIDRequestIDs(e).erase("x");
        SyncCoordinatorTestPeer::byIDTasks(e).erase("x");
        SyncCoordinatorTestPeer::byIDRequestIDs(e)["x"] = newer;
        SyncCoordinatorTestPeer::byIDTasks(e)["x"] = platform::TaskHandle();
    });
    harness.routes->release("GET /v2/sessions");
    harness.queue.drain();
    harness.onEngine([&](SyncCoordinator& e) {
        // The answer does contain a readable record for the id, so its absence shows that the
        // request id was compared.
        EXPECT_FALSE(SyncCoordinatorTestPeer::sessionRecords(e).contains("x"));
        ASSERT_TRUE(SyncCoordinatorTestPeer::byIDRequestIDs(e).contains("x"));
        // The cleanup of the old fetch must also compare ids: erasing by session id alone would
        // remove the newer registration.
        EXPECT_EQ(SyncCoordinatorTestPeer::byIDRequestIDs(e).at("x"), newer);
    });
    listTestSettle(harness);
}

TEST(SyncEngineListTest, TheBackfillAsksInBatchesAndSavesOnlyAWholeAnswer) {
    SyncEngineHarness harness;
    int lookups = 0;
    int failing = 2;
    harness.routes->route("GET /v2/sessions", [&](const platform::HttpRequest&) {
        platform::HttpResponse response;
        // `failing` is the number of the lookup that gets the error. Counting starts at 1, so 0
        // means none fails.
        response.status = ++lookups == failing ? 400 : 200;
        response.body =
            response.status == 200 ? R"({"sessions":[],"absent":["r-0005"]})" : R"({"error":"bad"})";
        return response;
    });
    harness.make();
    auto gate = std::make_shared<ListTestGate>();
    // The tombstoned id must be left out of the candidates, and the other is known from the cache
    // alone, which proves the cache is consulted.
    gate->known = {"purged", "cache-only"};
    harness.tombstones->add({"purged"});
    harness.onEngine([&](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::detailCacheGate(engine) = gate;
        // Candidates come from several places: 247 records, one id with just a key, one with a
        // filled outbox and one known to the cache, together 250. The tombstoned id and the empty
        // outbox do not count.
        for (int i = 0; i < 247; ++i) {
            char id[16];
            // Gives the ids r-0000 to r-0246, so r-0005, which the route reports as absent, is one
            // of the candidates.
            std::snprintf(id, sizeof id, "r-%04d", i);
            Session record;
            record.id = id;
            SyncCoordinatorTestPeer::sessionRecords(engine)[id] = record;
        }
        SyncCoordinatorTestPeer::sessionKeys(engine)["key-only"] = harness.wrappedKeyText();
        SyncCoordinatorTestPeer::outbox(engine)["outbox-only"] = {listTestQueued("q")};
        SyncCoordinatorTestPeer::outbox(engine)["empty-outbox"] = {};
    });
    // Starts as the opposite of the expected result, so the check fails if the backfill did not
    // assign it.
    bool done = true;
    listTestRun(harness, [&](SyncCoordinator& engine) -> platform::Async<void> {
        done = co_await engine.backfillPhoneAuthoredMarkers();
    });
    EXPECT_FALSE(done);
    EXPECT_EQ(lookups, 2) << "the error in the second batch ends the backfill";
    // The first batch succeeded, yet nothing of it was written. A partial set on disk would later
    // pass for a finished backfill.
    EXPECT_EQ(harness.disk().loadSessionMarkers().kind, SessionMarkersLoad::Kind::missing);
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_FALSE(SyncCoordinatorTestPeer::phoneAuthoredBackfilled(engine));
        // The task must be cleared after a failure, and the flag left unset, so that the second
        // run below can start from the beginning.
        EXPECT_FALSE(SyncCoordinatorTestPeer::phoneAuthoredBackfillTask(engine));
    });

    // Resets the count and switches the error off, so the second run's lookups are counted from
    // zero.
    lookups = 0;
    failing = 0;
    listTestRun(harness, [&](SyncCoordinator& engine) -> platform::Async<void> {
        done = co_await engine.backfillPhoneAuthoredMarkers();
    });
    EXPECT_TRUE(done);
    EXPECT_EQ(lookups, 3) << "250 candidates are 100, 100 and 50";
    auto markers = harness.disk().loadSessionMarkers();
    ASSERT_EQ(markers.kind, SessionMarkersLoad::Kind::loaded);
    // The absent r-0005 is counted here as well: being gone on the server does not stop a session
    // from being marked as phone-authored.
    EXPECT_EQ(markers.markers.phoneAuthored.size(), 250u);
    auto authored =
        std::set<std::string>(markers.markers.phoneAuthored.begin(), markers.markers.phoneAuthored.end());
    EXPECT_TRUE(authored.contains("outbox-only"));
    EXPECT_TRUE(authored.contains("key-only"));
    EXPECT_TRUE(authored.contains("cache-only"));
    EXPECT_FALSE(authored.contains("purged"));
    EXPECT_FALSE(authored.contains("empty-outbox"));
    // All three answers name r-0005, but it is stored once.
    EXPECT_EQ(markers.markers.goneOnServer, std::vector<std::string>{"r-0005"});
    harness.onEngine([](SyncCoordinator& engine) {
        EXPECT_TRUE(SyncCoordinatorTestPeer::phoneAuthoredBackfilled(engine));
    });
    ASSERT_FALSE(gate->retained.empty());
    // After a whole backfill the cache is told to retain the sessions that are gone on the server,
    // since their messages can no longer be fetched from there.
    EXPECT_EQ(gate->retained.back(), (std::set<std::string>{"r-0005"}));
    listTestSettle(harness);
}

TEST(SyncEngineListTest, TwoFailedMarkerWritesWithdrawTheRetainedSetOnce) {
    SyncEngineHarness harness;
    harness.disk().saveSessionMarkers({{}, {"kept"}});
    harness.make();
    auto gate = std::make_shared<ListTestGate>();
    harness.onEngine([&](SyncCoordinator& engine) {
        // The gate goes in after the engine was made, so the sets recorded below come from the
        // writes in this test and not from startup.
        SyncCoordinatorTestPeer::detailCacheGate(engine) = gate;
        harness.failing->failMarkerSaves = true;
        EXPECT_FALSE(engine.writeSessionMarkers());
        EXPECT_FALSE(engine.writeSessionMarkers());
        // The first failure withdraws the set and the second must not repeat it, so two failed
        // writes leave one entry.
        ASSERT_EQ(gate->retained.size(), 1u);
        // The entry is a missing value, not an empty set, which would instead say that there is
        // nothing to retain.
        EXPECT_EQ(gate->retained[0], std::nullopt);
        harness.failing->failMarkerSaves = false;
        EXPECT_TRUE(engine.writeSessionMarkers());
        ASSERT_EQ(gate->retained.size(), 2u);
        // A successful write hands the set out again, with the id that was loaded from the markers
        // saved at the start.
        EXPECT_EQ(gate->retained[1], (std::set<std::string>{"kept"}));
    });
}

TEST(SyncEngineListTest, TenChangesWithinASecondGiveOneSaveASecondAfterTheLast) {
    SyncEngineHarness harness;
    harness.make();
    // Without a cursor the debounced save would write nothing, and the test could not tell that
    // from a save that is merely late.
    harness.onEngine([](SyncCoordinator& engine) { SyncCoordinatorTestPeer::sessionsCursor(engine) = 42; });
    for (int i = 0; i < 10; ++i) {
        // The calls come at 0, 100, up to 900 ms, and each restarts the one-second wait. The loop
        // ends at 1000 ms, so the 899 ms step reaches 1899 and the last millisecond reaches 1900,
        // one second after the final call.
        harness.onEngine([](SyncCoordinator& engine) { engine.persistSessionRecordsSoon(); });
        harness.advance(std::chrono::milliseconds(100));
    }
    harness.advance(std::chrono::milliseconds(899));
    EXPECT_FALSE(listTestRecordsSaved(harness));
    harness.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(listTestRecordsSaved(harness));
    // Deleting the file makes a second save visible, because the check sees just whether the file
    // exists.
    std::filesystem::remove(harness.folder.path() / "SessionRecords.json");
    harness.advance(std::chrono::seconds(5));
    EXPECT_FALSE(listTestRecordsSaved(harness)) << "one save for the burst";
}

TEST(SyncEngineListTest, PagesAppliedWithinASecondSaveTheListCacheOnceAndAFlushWritesAPendingSave) {
    SyncEngineHarness harness;
    harness.make();
    harness.onEngine([&](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::sessionsCursor(engine) = 5;
        // Three separate applies with no time between them, like pages of one sync. They must
        // share one cache save that holds all three sessions.
        for (const char* id : {"a", "b", "c"})
            engine.applySessions({listTestSession(harness, id)}, std::nullopt);
    });
    EXPECT_EQ(harness.failing->listCacheSaves, 0);
    harness.advance(std::chrono::seconds(1));
    EXPECT_EQ(harness.failing->listCacheSaves, 1);
    EXPECT_EQ(harness.disk().loadListCache().sessions.size(), 3u) << "the latest list is the one saved";

    harness.onEngine([&](SyncCoordinator& engine) {
        engine.applySessions({listTestSession(harness, "d")}, std::nullopt);
        // Writes the save that the new session has just scheduled, without waiting out the
        // debounce. It also has to cancel the scheduled one, or the advance below would give a
        // third save.
        engine.flushPendingPersists();
    });
    EXPECT_EQ(harness.failing->listCacheSaves, 2);
    EXPECT_EQ(harness.disk().loadListCache().sessions.size(), 4u);
    harness.advance(std::chrono::seconds(2));
    EXPECT_EQ(harness.failing->listCacheSaves, 2) << "nothing left pending after the flush";
}

TEST(SyncEngineListTest, BeforeAnyListSyncOnlyAKeyChangeWritesTheRecords) {
    SyncEngineHarness harness;
    harness.make();
    harness.onEngine([&](SyncCoordinator& engine) {
        // The argument says whether a key changed. With no cursor set, a plain save is skipped,
        // while a key change is written at once.
        engine.persistSessionRecordsNow(false);
        EXPECT_FALSE(listTestRecordsSaved(harness));
        engine.persistSessionRecordsNow(true);
        EXPECT_TRUE(listTestRecordsSaved(harness));
    });
}

TEST(SyncEngineListTest, ASavedListRestoresOnceAndNotOverANewerSync) {
    // The same saved file is restored into an engine without a cursor and into one that already
    // has cursor 90. The second must keep its own state and take nothing from the file.
    for (bool syncedFirst : {false, true}) {
        SCOPED_TRACE(syncedFirst ? "a sync ran first" : "restored at start");
        SyncEngineHarness harness;
        PersistedSessionRecords saved;
        saved.records = {listTestSession(harness, "b"), listTestSession(harness, "a")};
        saved.cursor = 77;
        saved.complete = true;
        // This page cursor is not in the form the engine accepts. Dropping it also undoes the
        // saved `complete` flag, so the list comes back as having more pages.
        saved.nextPageCursor = "c_30";
        harness.disk().saveSessionRecords(saved);
        harness.make();
        harness.onEngine([&](SyncCoordinator& engine) {
            if (syncedFirst)
                SyncCoordinatorTestPeer::sessionsCursor(engine) = 90;
            engine.restoreSessionRecordsFromDisk();
            // The restored data must be released in both runs, including the one where it was not
            // used, so it cannot be applied later over newer records.
            EXPECT_FALSE(SyncCoordinatorTestPeer::restoredRecords(engine));
            EXPECT_EQ(SyncCoordinatorTestPeer::sessionRecords(engine).size(), syncedFirst ? 0u : 2u);
            EXPECT_EQ(SyncCoordinatorTestPeer::sessionsCursor(engine), syncedFirst ? 90 : 77);
            if (!syncedFirst) {
                EXPECT_FALSE(SyncCoordinatorTestPeer::sessionsNextPageCursor(engine))
                    << "a cursor of another form is dropped";
                EXPECT_FALSE(SyncCoordinatorTestPeer::sessionsComplete(engine));
                EXPECT_TRUE(SyncCoordinatorTestPeer::snapshot(engine).sessionsHasMore);
            }
        });
        listTestSettle(harness);
    }
}

TEST(SyncEngineListTest, ExemptSessionsAreFetchedAtMostOnceAMinute) {
    SyncEngineHarness harness;
    harness.routes->answerJSON("GET /v2/sessions", 200,
                               {{"sessions", platform::Json::array()}, {"absent", {"pinned"}}});
    harness.make();
    harness.onEngine([&](SyncCoordinator& engine) {
        SyncCoordinatorTestPeer::pinnedSessionIDs(engine) = {"pinned"};
        engine.applySessions({listTestSession(harness, "listed")}, std::nullopt);
    });
    // Seconds after the start, with the total number of requests expected by then. At 30 s the
    // second call is suppressed; at exactly 60 s a new request is allowed.
    const std::pair<int, std::size_t> steps[] = {{0, 1}, {30, 1}, {60, 2}};
    const auto start = harness.clock.now();
    for (const auto& [seconds, requests] : steps) {
        listTestRun(harness, [&, seconds](SyncCoordinator& engine) {
            // The time is passed in rather than read from the clock, so the harness clock need not
            // move between steps.
            return engine.refreshExemptSessions(start + std::chrono::seconds(seconds));
        });
        EXPECT_EQ(harness.routes->count("GET /v2/sessions"), requests) << seconds << " s";
    }
    listTestSettle(harness);
}

TEST(SyncEngineListTest, AReadableSessionResolvesWithoutARequest) {
    SyncEngineHarness harness;
    harness.routes->answerJSON("GET /v2/sessions", 200,
                               {{"sessions", platform::Json::array()}, {"absent", {"nowhere"}}});
    harness.make();
    Session broken = listTestSession(harness, "broken");
    // The engine has this record but cannot read it, so the expected answer is false without
    // asking the server.
    broken.dataEncryptionKey = listTestTombstoneKey;
    harness.onEngine([&](SyncCoordinator& engine) {
        engine.applySessions({listTestSession(harness, "ready"), broken}, std::nullopt);
    });
    // The request counts are totals across the loop, so the order matters: the unknown id comes
    // last because it is the one that causes a request.
    const std::tuple<std::string, bool, std::size_t> cases[] = {
        {"ready", true, 0}, {"broken", false, 0}, {"nowhere", false, 1}};
    for (const auto& [id, readable, requests] : cases) {
        // Starts as the wrong answer, so a result that was not written cannot pass.
        bool answer = !readable;
        harness.run([&]() -> platform::Async<void> { answer = co_await harness.engine->resolveSession(id); });
        EXPECT_EQ(answer, readable) << id;
        EXPECT_EQ(harness.routes->count("GET /v2/sessions"), requests) << id;
    }
    listTestSettle(harness);
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
