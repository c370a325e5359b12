// What a new sync engine restores from an earlier run before anything starts: the list shown at
// once (computers reconnecting, nobody thinking), the loadable session keys, the markers, the outbox
// as it resumes, the relay cursors; and the account secret it refuses.

#include "kit/Sync/SyncError.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

// Only the id and the thinking flag are chosen by the caller. The other fields keep their
// defaults, because the cached-list test looks at nothing else.
SessionSummary constructionSession(const std::string& id, bool thinking) {
    SessionSummary summary;
    summary.id = id;
    summary.isThinking = thinking;
    return summary;
}

// isReconnecting is set to false on purpose. When a restored computer shows it as true, the value
// must have come from the restore and not from the saved cache.
MachineSummary constructionMachine(const std::string& id, bool online) {
    MachineSummary machine;
    machine.id = id;
    machine.isOnline = online;
    machine.isReconnecting = false;
    return machine;
}

// The plaintext repeats the localId, so each record stays recognisable. The attempt count and
// delivery state are the inputs that decide how a record resumes.
PersistedOutboxMessage constructionRecord(const std::string& localId,
                                          std::optional<OutboxDeliveryState> state, std::int64_t attempt) {
    PersistedOutboxMessage record;
    record.localId = localId;
    record.encryptedContent = "AAAA";
    record.plaintext = localId;
    record.attempt = attempt;
    record.deliveryState = state;
    return record;
}

// Nothing is written to the harness before make(), so each value read here is the engine's own
// starting value for a store with no earlier run.
TEST(SyncEngineConstructionTest, AnEmptyStoreGivesAConnectingEmptyEngineReadyForAFirstInstall) {
    SyncEngineHarness harness;
    harness.make();
    harness.onEngine([](SyncCoordinator& engine) {
        // The whole snapshot is compared with a default-built one. The next check then pins that
        // default to connecting, so a changed default cannot slip through by matching itself.
        EXPECT_EQ(SyncCoordinatorTestPeer::snapshot(engine), SyncSnapshot{});
        EXPECT_EQ(SyncCoordinatorTestPeer::snapshot(engine).connection, SyncConnectionState::connecting());
        EXPECT_FALSE(SyncCoordinatorTestPeer::sessionsCursor(engine));
        EXPECT_TRUE(SyncCoordinatorTestPeer::sessionsComplete(engine));
        EXPECT_FALSE(SyncCoordinatorTestPeer::phoneAuthoredBackfilled(engine));
        EXPECT_FALSE(SyncCoordinatorTestPeer::restoredRecords(engine));
        EXPECT_TRUE(SyncCoordinatorTestPeer::runTasks(engine).empty());
        EXPECT_FALSE(SyncCoordinatorTestPeer::detailCacheGate(engine)->persistsMessages());
    });
    // Building the engine must have no effect on the network: no realtime connect and no relay
    // request happen until something starts it.
    EXPECT_EQ(harness.realtime->connects, 0);
    EXPECT_TRUE(harness.routes->requests().empty());
}

TEST(SyncEngineConstructionTest, TheCachedListShowsComputersReconnectingAndNobodyThinking) {
    SyncEngineHarness harness;
    // The cache has to be on disk before make(), since the engine restores it while being built.
    // Both lists mix true and false flags, so the test shows that the saved value is overridden
    // and not just passed through.
    harness.disk().saveListCache({{constructionSession("s1", true), constructionSession("s2", false)},
                                  {constructionMachine("m-off", false), constructionMachine("m-on", true)}});
    harness.make();
    harness.onEngine([](SyncCoordinator& engine) {
        // The size is asserted before the loop, because a loop over an empty list would check
        // nothing and still pass.
        ASSERT_EQ(SyncCoordinatorTestPeer::snapshot(engine).sessions.size(), 2u);
        for (const auto& session : SyncCoordinatorTestPeer::snapshot(engine).sessions)
            EXPECT_FALSE(session.isThinking) << session.id;
        ASSERT_EQ(SyncCoordinatorTestPeer::snapshot(engine).machines.size(), 2u);
        for (const auto& machine : SyncCoordinatorTestPeer::snapshot(engine).machines) {
            // Even m-off, saved as offline, comes back as online and reconnecting. The saved
            // online flag therefore does not decide what is first shown.
            EXPECT_TRUE(machine.isOnline) << machine.id;
            EXPECT_TRUE(machine.isReconnecting) << machine.id;
        }
    });
}

TEST(SyncEngineConstructionTest, OnlyWrappedKeysLongerThan72BytesAreLoaded) {
    SyncEngineHarness harness;
    // Makes a key text of an exact byte length with a chosen first byte. The size must be at least
    // 1, because the first byte is overwritten after filling.
    auto bytesText = [](std::size_t size, std::uint8_t first) {
        platform::Bytes bytes(size, 9);
        bytes[0] = first;
        return platform::Base64::encode(bytes);
    };
    // The entries probe both conditions of the filter. 73 bytes starting with 0 is the shortest
    // accepted entry and 72 bytes is just refused, so the length test is strictly greater than 72.
    // The 105-byte entry starting with 1 is long enough and still refused, so length alone is not
    // sufficient. Text that is not Base64 is skipped without making construction fail.
    const std::map<std::string, std::string> stored = {
        {"wrapped-105", harness.wrappedKeyText()}, {"wrapped-73", bytesText(73, 0)},
        {"wrapped-72", bytesText(72, 0)},          {"derived-marker", bytesText(18, 2)},
        {"other-version", bytesText(105, 1)},      {"tombstone", bytesText(1, 0xff)},
        {"not-base64", "%%%not base64%%%"},
    };
    harness.keys->saveSessionKeys(stored);
    harness.make();
    harness.onEngine([&](SyncCoordinator& engine) {
        std::set<std::string> loaded;
        for (const auto& [id, text] : SyncCoordinatorTestPeer::sessionKeys(engine))
            loaded.insert(id);
        EXPECT_EQ(loaded, (std::set<std::string>{"wrapped-105", "wrapped-73"}));
    });
    // Filtering happens only in the engine's memory. If the engine wrote its filtered map back,
    // the five refused entries would be lost from the store.
    EXPECT_EQ(harness.keys->loadSessionKeys(), stored) << "keys not loaded stay in the store untouched";
}

TEST(SyncEngineConstructionTest, MarkersOnDiskMarkTheBackfillDoneAndAMissingOrCorruptFileDoesNot) {
    struct Case {
        const char* name;
        // No value means that the file is never written, which is a different case from a file
        // with unreadable content.
        std::optional<std::string> file;
        bool backfilled;
        std::set<std::string> phoneAuthored;
        std::set<std::string> gone;
    };
    const Case cases[] = {
        {"present", R"({"phoneAuthored":["a","b"],"goneOnServer":["g"]})", true, {"a", "b"}, {"g"}},
        {"missing", std::nullopt, false, {}, {}},
        {"corrupt", "{not json", false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a harness of its own, so a marker file written for one case cannot be
        // seen by the next.
        SyncEngineHarness harness;
        if (c.file)
            harness.folder.write("SessionMarkers.json", *c.file);
        harness.make();
        harness.onEngine([&](SyncCoordinator& engine) {
            // The flag and the two sets go together. A readable file gives its ids and counts as
            // backfilled; a missing or corrupt one gives empty sets and leaves the backfill still
            // to be done.
            EXPECT_EQ(SyncCoordinatorTestPeer::phoneAuthoredBackfilled(engine), c.backfilled);
            EXPECT_EQ(SyncCoordinatorTestPeer::phoneAuthoredSessionIDs(engine), c.phoneAuthored);
            EXPECT_EQ(SyncCoordinatorTestPeer::goneOnServerSessionIDs(engine), c.gone);
        });
    }
}

TEST(SyncEngineConstructionTest, TheRestoredOutboxResendsWhatWasInFlightAndFailsWhatWasTriedTooOften) {
    SyncEngineHarness harness;
    // The first two records differ only in their attempt count, which brackets the limit: a
    // sending record with 3 attempts is queued again, while one with 4 becomes failed. The other
    // three cover a record already queued, one without a state and one that had failed before.
    harness.disk().saveOutbox({{"s1",
                                {constructionRecord("sending-3", OutboxDeliveryState::sending, 3),
                                 constructionRecord("sending-4", OutboxDeliveryState::sending, 4),
                                 constructionRecord("queued", OutboxDeliveryState::queued, 0),
                                 constructionRecord("stateless", std::nullopt, 1),
                                 constructionRecord("failed", OutboxDeliveryState::failed, 1)}}});
    harness.make();
    harness.onEngine([](SyncCoordinator& engine) {
        // at() throws when the session was not restored, so a lost outbox fails here. The records
        // are then read by position, which also relies on the saved order being kept.
        const auto& records = SyncCoordinatorTestPeer::outbox(engine).at("s1");
        ASSERT_EQ(records.size(), 5u);
        EXPECT_EQ(records[0].deliveryState, OutboxDeliveryState::queued);
        EXPECT_EQ(records[0].resentCandidate, true);
        EXPECT_EQ(records[1].deliveryState, OutboxDeliveryState::failed);
        EXPECT_EQ(records[1].resentCandidate, std::nullopt);
        EXPECT_EQ(records[2].resentCandidate, true);
        // A record without a state keeps having none, yet it is marked as a possible resend like
        // the queued ones. The failed records get no such mark.
        EXPECT_EQ(records[3].deliveryState, std::nullopt);
        EXPECT_EQ(records[3].resentCandidate, true);
        EXPECT_EQ(records[4].resentCandidate, std::nullopt);
    });
}

TEST(SyncEngineConstructionTest, RelayCursorsComeFromTheCursorStoreAndWithoutOneLegacyFilesStay) {
    for (bool withStore : {true, false}) {
        SCOPED_TRACE(withStore ? "with a cursor store" : "without one");
        SyncEngineHarness harness;
        // The file and the cursor store name different sessions, so the merged result shows which
        // source each cursor came from: s1 at 12 from the file, s2 at 40 from the store.
        harness.folder.write("RelayAck.json", R"({"highWater":{"s1":12}})");
        harness.cursorStore->highWater = {{"s2", 40}};
        // This must be set before make(), which decides whether the engine is given the store.
        harness.withCursorStore = withStore;
        harness.make();
        harness.onEngine([&](SyncCoordinator& engine) {
            if (withStore)
                EXPECT_EQ(SyncCoordinatorTestPeer::relayAckHighWater(engine),
                          (std::map<std::string, std::int64_t>{{"s1", 12}, {"s2", 40}}));
            else
                EXPECT_TRUE(SyncCoordinatorTestPeer::relayAckHighWater(engine).empty());
        });
        // With a store, the cursors in the file have been taken over and the file is removed.
        // Without one, nothing has taken them over, so the file must remain or its cursors would
        // be lost.
        EXPECT_EQ(std::filesystem::exists(harness.folder / "RelayAck.json"), !withStore);
    }
}

TEST(SyncEngineConstructionTest, ASecretThatIsNot32BytesIsRefused) {
    // 31 and 33 sit on either side of the accepted length, and 0 covers an empty secret.
    for (std::size_t size : {31u, 33u, 0u}) {
        SyncEngineHarness harness;
        harness.credentials.secret = std::string(size, 'k');
        try {
            harness.make();
            // Reached only when construction did not throw. Without this line an accepted secret
            // would pass unnoticed, since the check in the handler would never run.
            ADD_FAILURE() << size << " bytes accepted";
        } catch (const SyncError& error) {
            EXPECT_EQ(error.code, SyncError::Code::invalidAccountSecret) << size;
        }
    }
}

TEST(SyncEngineConstructionTest, TheRelayClientIdIsReadFromTheLoginsKeychainItem) {
    // A test process never reaches the real keychain: the guard stops it at the first call and names
    // the service, which shows the id comes from the login's own item and not from a store of its own.
    EXPECT_DEATH((void)SyncCoordinator::deviceRelayClientID(),
                 "KEYCHAIN GUARD: refused real service 'com.zentrova.ZentrovaKit' in a test process");
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
