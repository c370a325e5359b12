// Measuring, clearing and wiping the engine's local data: a clear frees what can be fetched again and
// keeps every unsent message; a wipe leaves nothing an engine on the same folder would find again, and
// makes rename work still under way unable to bring a pending name back. The same on the default
// store, in the test process's own temporary folder with an in-memory keychain.

#include "domain/Migration/KeychainServices.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/Sync/KeychainSessionKeysStore.hpp"
#include "kit/Sync/TransientDetailGate.hpp"
#include "kit/tests/KeychainTestSupport.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"
#include "platform/Files.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace zentrova::kit::sync_engine_testing {
namespace {

namespace fs = std::filesystem;

/// A detail cache that reports a fixed size and counts its clears; the rest is a transient gate's.
class LocalCacheFixtureGate final : public DetailCacheGating {
public:
    std::optional<DetailCacheState> state(const std::string& id) override { return inner.state(id); }
    DetailCacheOpenDecision beginOpen(const std::string& id, std::int64_t now) override {
        return inner.beginOpen(id, now);
    }
    void openFailed(const std::string& id, std::int64_t now) override { inner.openFailed(id, now); }
    bool shouldFetch(const std::string& id) override { return inner.shouldFetch(id); }
    bool persistsMessages() const override { return inner.persistsMessages(); }
    bool shouldAppendLiveMessage(const std::string& id) override { return inner.shouldAppendLiveMessage(id); }
    void commitMessages(const std::string& id, const std::vector<DetailCachePersistItem>& messages,
                        const std::optional<DetailCachePage>& page, std::int64_t now) override {
        inner.commitMessages(id, messages, page, now);
    }
    std::vector<SessionMessage> cachedMessages(const std::string& id, std::optional<std::int64_t> before,
                                               int limit) override {
        return inner.cachedMessages(id, before, limit);
    }
    bool hasCachedMessages(const std::string& id) override { return inner.hasCachedMessages(id); }
    std::vector<std::string> pendingOpenSessionIDs() override { return inner.pendingOpenSessionIDs(); }
    std::int64_t messageCacheBytes() override { return bytes; }
    // Returns the bytes held and sets them to zero in one step, so a measurement after a clear
    // reads 0 and a second clear would free nothing yet still be counted. The inner gate is not
    // touched.
    std::int64_t clearMessageCache() override {
        ++clears;
        return std::exchange(bytes, 0);
    }
    void removeMessages(const std::string& id) override { inner.removeMessages(id); }

    // Set by the test and independent of any messages committed to the inner gate.
    std::int64_t bytes = 0;
    int clears = 0;

private:
    TransientDetailGate inner;
};

// Puts the id into the text, so two records never compare equal by accident when the whole outbox
// is checked.
PersistedOutboxMessage localCacheFixtureRecord(const std::string& localId) {
    PersistedOutboxMessage record;
    record.localId = localId;
    record.plaintext = "unsent " + localId;
    record.deliveryState = OutboxDeliveryState::queued;
    return record;
}

// Fills the file with x, which is no valid list or record. Such files serve to be measured, found
// or removed, not to be read.
void localCacheFixtureFile(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    platform::Files::writeAtomically(path, std::string(size, 'x'));
}

TEST(SyncEngineLocalCacheTest, AClearFreesTheCachesAndKeepsEveryUnsentMessage) {
    SyncEngineHarness harness;
    const SyncDiskStoring::Outbox unsent = {
        {"s1", {localCacheFixtureRecord("a"), localCacheFixtureRecord("b")}},
        {"s2", {localCacheFixtureRecord("c")}},
    };
    // Saved before make(), so the engine loads these three messages itself and memory and file
    // agree from the start.
    ASSERT_TRUE(harness.disk().saveOutbox(unsent));
    harness.cursorStore->highWater["s1"] = 12;
    auto engine = harness.make();
    auto gate = std::make_shared<LocalCacheFixtureGate>();
    gate->bytes = 5000;
    localCacheFixtureFile(harness.folder.path() / "ListCache.json", 10'000);
    localCacheFixtureFile(harness.folder.path() / "SessionRecords.json", 2000);
    std::size_t pendingBefore = 0;
    SyncDiskStoring::Outbox outboxBefore;
    harness.onEngine([&](SyncCoordinator& e) {
        SyncCoordinatorTestPeer::detailCacheGate(e) = gate;
        // An id with no unsent message behind it. After the clear the set must hold s1 and s2
        // instead, the sessions that have entries in the outbox.
        SyncCoordinatorTestPeer::phoneAuthoredSessionIDs(e) = {"other"};
        SyncCoordinatorTestPeer::phoneAuthoredBackfilled(e) = false;
        SyncCoordinatorTestPeer::openTimelines(e)["s1"] = {TimelineMessage{}};
        SyncCoordinatorTestPeer::lastSequence(e)["s1"] = 40;
        // A session list caught halfway: a cursor and not complete. A clear must reset both
        // together, since a cursor left behind would continue a list whose beginning is gone.
        SyncCoordinatorTestPeer::sessionsCursor(e) = 77;
        SyncCoordinatorTestPeer::sessionsComplete(e) = false;
        // Acknowledged up to 12, with 14 still aimed for. The clear keeps what was done and drops
        // the aim.
        SyncCoordinatorTestPeer::relayAckHighWater(e)["s1"] = 12;
        SyncCoordinatorTestPeer::relayAckTarget(e)["s1"] = 14;
        pendingBefore = e.totalPendingOutboxCount();
        outboxBefore = SyncCoordinatorTestPeer::outbox(e);
        // 5000 bytes come from the gate; 10,000 for the list and 2000 for the records make up the
        // other part, 12,000.
        EXPECT_EQ(e.localCacheUsage(), (LocalSyncCacheUsage{5000, 12'000}));
        EXPECT_EQ(e.localCacheUsage().total(), 17'000);

        // The records file is removed but not counted as freed.
        EXPECT_EQ(e.clearLocalCache(), 15'000);

        EXPECT_EQ(SyncCoordinatorTestPeer::outbox(e), outboxBefore);
        EXPECT_EQ(e.totalPendingOutboxCount(), pendingBefore);
        EXPECT_EQ(SyncCoordinatorTestPeer::phoneAuthoredSessionIDs(e), (std::set<std::string>{"s1", "s2"}));
        EXPECT_TRUE(SyncCoordinatorTestPeer::openTimelines(e).empty());
        EXPECT_TRUE(SyncCoordinatorTestPeer::lastSequence(e).empty());
        EXPECT_FALSE(SyncCoordinatorTestPeer::sessionsCursor(e));
        EXPECT_TRUE(SyncCoordinatorTestPeer::sessionsComplete(e));
        EXPECT_EQ(SyncCoordinatorTestPeer::relayAckHighWater(e).at("s1"), 12) << "acknowledged marks stay";
        EXPECT_TRUE(SyncCoordinatorTestPeer::relayAckTarget(e).empty());
        EXPECT_EQ(e.localCacheUsage(), (LocalSyncCacheUsage{0, 0}));
    });
    EXPECT_EQ(pendingBefore, 3u);
    EXPECT_EQ(gate->clears, 1);
    EXPECT_FALSE(fs::exists(harness.folder.path() / "ListCache.json"));
    EXPECT_FALSE(fs::exists(harness.folder.path() / "SessionRecords.json"));
    // Read back from disk, because the comparison above covers only the copy in memory.
    EXPECT_EQ(harness.failing->loadOutbox().size(), 2u) << "the outbox file is untouched";
    EXPECT_EQ(harness.failing->loadOutbox().at("s1").size(), 2u);
    EXPECT_EQ(harness.cursorStore->history, PersistedRelayHistoryState{});
    EXPECT_EQ(harness.cursorStore->highWater.at("s1"), 12);
}

TEST(SyncEngineLocalCacheTest, AWipeLeavesNothingAndOutrunsRenamesUnderWay) {
    for (bool withCursorStore : {true, false}) {
        SCOPED_TRACE(withCursorStore ? "with a cursor store" : "without a cursor store");
        SyncEngineHarness harness;
        harness.withCursorStore = withCursorStore;
        // Keys, high-water mark, outbox and pending name are stored before make(), so the wipe has
        // to clear what an engine finds at its start as well as what is set in memory below.
        harness.keys->saveSessionKeys({{"s1", harness.wrappedKeyText()}});
        harness.cursorStore->highWater["s1"] = 5;
        ASSERT_TRUE(harness.disk().saveOutbox({{"s1", {localCacheFixtureRecord("a")}}}));
        harness.disk().savePendingMachineNames({{"m1", "Desk"}});
        harness.make();
        harness.onEngine([](SyncCoordinator& e) {
            // Three different cases: m1 has a generation and a pending name on disk, m2 gets a
            // pending name but no generation, and m3 has a generation only.
            SyncCoordinatorTestPeer::machineNameGeneration(e) = {{"m1", 3}, {"m3", 1}};
            SyncCoordinatorTestPeer::pendingMachineNames(e)["m2"] = "Laptop";
            SyncCoordinatorTestPeer::machineNameGaveUp(e) = {"m1"};
            SyncCoordinatorTestPeer::sessionKeys(e)["s1"] = "k";
            SyncCoordinatorTestPeer::relayAckHighWater(e)["s1"] = 5;
            SyncCoordinatorTestPeer::relayAckUnsupported(e) = true;
        });
        harness.run(
            [engine = harness.engine]() -> platform::Async<void> { co_await engine->wipeLocalData(); });
        harness.onEngine([](SyncCoordinator& e) {
            // The generations are raised, not cleared: m1 goes from 3 to 4, m3 from 1 to 2, and m2
            // starts at 1. Rename work that began under an older number no longer matches. An
            // emptied map would start counting again and could reach that old number.
            EXPECT_EQ(SyncCoordinatorTestPeer::machineNameGeneration(e),
                      (std::map<std::string, int>{{"m1", 4}, {"m2", 1}, {"m3", 2}}));
            EXPECT_TRUE(SyncCoordinatorTestPeer::pendingMachineNames(e).empty());
            EXPECT_TRUE(SyncCoordinatorTestPeer::machineNameGaveUp(e).empty());
            EXPECT_TRUE(SyncCoordinatorTestPeer::outbox(e).empty());
            EXPECT_TRUE(SyncCoordinatorTestPeer::sessionKeys(e).empty());
            EXPECT_TRUE(SyncCoordinatorTestPeer::sessionCryptos(e).empty());
            EXPECT_TRUE(SyncCoordinatorTestPeer::relayAckHighWater(e).empty());
            EXPECT_FALSE(SyncCoordinatorTestPeer::relayAckUnsupported(e));
            EXPECT_EQ(e.totalPendingOutboxCount(), 0u);
        });
        // In the other round the engine runs without this store, so the mark set above is not its
        // to clear.
        if (withCursorStore) {
            EXPECT_TRUE(harness.cursorStore->highWater.empty());
        }
        EXPECT_TRUE(harness.keys->loadSessionKeys().empty());

        // An engine on the wiped folder starts empty.
        harness.onEngine([](SyncCoordinator& e) { (void)e; });
        // Stopped before the harness lets go of it, so the old engine is no longer at work when
        // the next one opens the same folder.
        harness.run([engine = harness.engine]() -> platform::Async<void> { co_await engine->stop(); });
        harness.engine.reset();
        harness.make();
        // This engine shares no memory with the first one, so anything found here would have come
        // from what the wipe left in the stores.
        harness.onEngine([](SyncCoordinator& e) {
            EXPECT_TRUE(SyncCoordinatorTestPeer::outbox(e).empty());
            EXPECT_TRUE(SyncCoordinatorTestPeer::pendingMachineNames(e).empty());
            EXPECT_TRUE(SyncCoordinatorTestPeer::sessionKeys(e).empty());
        });
    }
}

TEST(SyncEngineLocalCacheTest, TheDefaultStoreIsMeasuredClearedAndWipedWithoutAnEngine) {
    kit::testing::KeychainFixture keychain;
    // The folder the static calls below work on. They take only the keychain access, so the test
    // has to build the same path itself.
    const auto folder = domain::FileLocationGuard::applicationSupportForDefaults() / "Zentrova" / "Sync";
    // Uses the default service and account, because the wipe looks there; under another name the
    // key would survive it and the last check would fail.
    KeychainSessionKeysStore keys(std::string(domain::KeychainServices::credentials),
                                  KeychainSessionKeysStore::defaultAccount, keychain.access());
    keys.saveSessionKeys({{"s1", "wrapped"}});
    localCacheFixtureFile(folder / "ListCache.json", 300);
    localCacheFixtureFile(folder / "SessionRecords.json", 40);
    localCacheFixtureFile(folder / "Outbox.json", 10);

    const auto usage = SyncCoordinator::defaultLocalCacheUsage(keychain.access());
    // 300 for the list and 40 for the records. The 10 bytes of the outbox are not counted, since
    // unsent messages are no cache, and no message cache exists here.
    EXPECT_EQ(usage, (LocalSyncCacheUsage{0, 340}));
    EXPECT_EQ(usage.total(), usage.listBytes);
    // Only the list's 300 bytes are reported as freed, not the 340 measured, as with a running
    // engine.
    EXPECT_EQ(SyncCoordinator::clearDefaultLocalCache(keychain.access()), 300);
    EXPECT_TRUE(fs::exists(folder / "Outbox.json")) << "a clear keeps unsent messages";
    // A clear leaves the session keys in place; the wipe below is what removes them.
    EXPECT_EQ(keys.loadSessionKeys().size(), 1u);

    SyncCoordinator::wipeDefaultLocalData(keychain.access());
    EXPECT_FALSE(fs::exists(folder / "Outbox.json"));
    EXPECT_TRUE(fs::is_directory(folder)) << "made again, empty";
    EXPECT_TRUE(keys.loadSessionKeys().empty());
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
