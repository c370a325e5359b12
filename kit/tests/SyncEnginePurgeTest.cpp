// Purging sessions from the phone: with a tombstone they stay out of later lists until restored,
// without one the next list brings them back; and which sessions stay hidden from the list.

#include "kit/tests/SyncEngineListFixture.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit::sync_engine_testing {
namespace {

// Builds the record through the list fixture, with the harness's own account keys, and converts
// the JSON row to a Session. Tests keep the value and hand it to applySessions again, as a later
// list naming the same session would.
Session purgeRecord(const SyncEngineHarness& harness, const std::string& id) {
    testing::ListFixtureSession fixture;
    fixture.id = id;
    return testing::listFixtureRecord(harness.accountKeys(), fixture).get<Session>();
}

// Reads the published snapshot, not the record table, so a session counts as gone only once it has
// left the list. The set makes comparisons independent of list order.
std::set<std::string> purgeListed(const SyncCoordinator& engine) {
    std::set<std::string> ids;
    for (const auto& summary : SyncCoordinatorTestPeer::snapshot(engine).sessions)
        ids.insert(summary.id);
    return ids;
}

class SyncEnginePurgeTest : public ::testing::Test {
protected:
    SyncEnginePurgeTest() { harness.make(); }
    // The body runs while the harness member is still alive, so waits of up to two seconds, such
    // as a delayed save, come due before the engine is torn down.
    ~SyncEnginePurgeTest() override { harness.advance(std::chrono::seconds(2)); }
    SyncEngineHarness harness;
};

TEST_F(SyncEnginePurgeTest, TombstonedSessionsStayAwayUntilRestoredOthersComeBack) {
    const auto a = purgeRecord(harness, "a");
    const auto b = purgeRecord(harness, "b");
    const auto c = purgeRecord(harness, "c");
    harness.onEngine([&](SyncCoordinator& engine) {
        engine.applySessions({a, b, c}, std::nullopt);
        EXPECT_EQ(purgeListed(engine), (std::set<std::string>{"a", "b", "c"}));
        // The outbox entry for "a" and the focus on "c" give each kind of purge something besides
        // the list row to clear: one is checked with a tombstone, the other without.
        SyncCoordinatorTestPeer::outbox(engine)["a"] = {PersistedOutboxMessage{}};
        SyncCoordinatorTestPeer::focusedSessionID(engine) = "c";

        // Both purges empty the list at once. The flag makes a difference only at the next
        // applySessions, where "a" and "b" are held back and "c" is let in.
        engine.purgeSessions({"a", "b"}, true);
        engine.purgeSessions({"c"}, false);
        EXPECT_TRUE(purgeListed(engine).empty());
        EXPECT_FALSE(SyncCoordinatorTestPeer::sessionRecords(engine).contains("a"));
        EXPECT_FALSE(SyncCoordinatorTestPeer::outbox(engine).contains("a"));
        EXPECT_FALSE(SyncCoordinatorTestPeer::focusedSessionID(engine));

        engine.applySessions({a, b, c}, std::nullopt);
        EXPECT_EQ(purgeListed(engine), (std::set<std::string>{"c"})) << "only the tombstoned stay away";

        // Restoring "a" lifts its tombstone alone, so "b" in the same list is still refused. That
        // list leaves out "c", yet "c" stays listed: with no second argument, absence from a list
        // is not a removal.
        engine.restorePurgedSessions({"a"});
        engine.applySessions({a, b}, std::nullopt);
        EXPECT_EQ(purgeListed(engine), (std::set<std::string>{"a", "c"}));
        EXPECT_TRUE(PurgedSessions::isTombstoned("b"));

        // An empty id list with the tombstone flag set must change nothing; it must not be taken
        // to mean every session.
        engine.purgeSessions({}, true);
        EXPECT_EQ(purgeListed(engine), (std::set<std::string>{"a", "c"}));
    });
    // Checks the stored outbox as well as the one in memory, since a message left on disk would
    // come back with the next load.
    EXPECT_FALSE(harness.disk().loadOutbox().contains("a"));
}

TEST_F(SyncEnginePurgeTest, RemovingAnUnknownSessionStillSavesAndSchedulesTheRecords) {
    harness.onEngine(
        [](SyncCoordinator& engine) { SyncCoordinatorTestPeer::focusedSessionID(engine) = "kept"; });
    // Taken after the focus is set and compared as a difference, so saves made while the harness
    // was set up do not count.
    const int before = harness.failing->outboxSaves;
    harness.onEngine([](SyncCoordinator& engine) {
        // No record has this id, and the removal still goes through its saving steps: one outbox
        // save and a pending save of the records. Focus on another session must survive.
        engine.removeSession("nobody");
        EXPECT_EQ(SyncCoordinatorTestPeer::focusedSessionID(engine), "kept");
        EXPECT_TRUE(SyncCoordinatorTestPeer::sessionRecordsPersistTask(engine));
    });
    EXPECT_EQ(harness.failing->outboxSaves, before + 1);
}

TEST_F(SyncEnginePurgeTest, ARemovedSessionKeepsNoCommittedSequencesForALaterAcknowledgement) {
    harness.onEngine([](SyncCoordinator& engine) {
        // Sequence 3 is missing, so 4 and 5 are committed but wait behind the hole. They are the
        // leftovers that the removal must forget.
        engine.advanceRelayAck("s", {1, 2, 4, 5});
        SyncCoordinatorTestPeer::trimPending(engine).insert("s");
        engine.removeSession("s");
        EXPECT_FALSE(SyncCoordinatorTestPeer::relayDurableServerSeqs(engine).contains("s"));
        EXPECT_FALSE(SyncCoordinatorTestPeer::relayAckTarget(engine).contains("s"));
        EXPECT_FALSE(SyncCoordinatorTestPeer::trimPending(engine).contains("s"));

        // The session comes back: only what is committed again may be acknowledged.
        engine.advanceRelayAck("s", {1, 2, 3});
        // Had 4 and 5 survived the removal, committing 1 to 3 would close the hole and move the
        // target to 5, acknowledging two messages that were not committed again.
        EXPECT_EQ(SyncCoordinatorTestPeer::relayAckTarget(engine)["s"], 3);
    });
}

TEST_F(SyncEnginePurgeTest, WhichSessionsStayHidden) {
    // The rows fix the order of the rules: a tombstone hides first, then being gone on the server
    // keeps a session visible, and only then does an unknown computer hide it. That last rule
    // needs both a named computer and at least one known machine.
    struct Case {
        const char* what;
        std::optional<std::string> machineId;
        bool machinesKnown;
        bool gone;
        bool tombstoned;
        bool purged;
    } cases[] = {
        {"a known computer", "m1", true, false, false, false},
        {"an unknown computer", "m9", true, false, false, true},
        {"an unknown computer while no machines are known", "m9", false, false, false, false},
        {"no computer named", std::nullopt, true, false, false, false},
        {"gone on the server beats an unknown computer", "m9", true, true, false, false},
        {"a tombstone beats gone on the server", "m1", true, true, true, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        harness.onEngine([&k](SyncCoordinator& engine) {
            // The cases share one engine, so each input is set afresh. An "m1" left from the case
            // before would make machines known in the third case and hide the session.
            SyncCoordinatorTestPeer::machineRecords(engine).clear();
            if (k.machinesKnown) {
                Machine machine;
                machine.id = "m1";
                SyncCoordinatorTestPeer::machineRecords(engine)["m1"] = machine;
            }
            SessionMetadata metadata;
            metadata.machineId = k.machineId;
            SyncCoordinatorTestPeer::sessionMetadata(engine)["s"] = metadata;
            SyncCoordinatorTestPeer::goneOnServerSessionIDs(engine).clear();
            if (k.gone)
                SyncCoordinatorTestPeer::goneOnServerSessionIDs(engine).insert("s");
            // Tombstones are reached through static functions, not through the engine, so they are
            // set or removed explicitly in each case.
            if (k.tombstoned)
                PurgedSessions::addTombstones({"s"});
            else
                PurgedSessions::removeTombstones({"s"});
            EXPECT_EQ(engine.isPurged("s"), k.purged);
            Session record;
            record.id = "s";
            SyncCoordinatorTestPeer::sessionRecords(engine)["s"] = record;
            // Rebuilding derives the list from the planted record. Comparing with the negated
            // verdict catches a session wrongly shown as well as one wrongly hidden.
            engine.rebuildApprovalsAndSessions();
            EXPECT_EQ(purgeListed(engine).contains("s"), !k.purged) << "the list agrees";
        });
    }
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
