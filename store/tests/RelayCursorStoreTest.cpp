/*
 * Checks how acknowledged sequence numbers and relay history state share one row per session in
 * relay_cursor. Marks only rise, while saving history replaces the whole set of sessions, so a
 * session left out loses its history. A legacy import follows gentler rules and fills gaps without
 * overwriting. The last test runs the same calls with no database and with a closed one, where
 * loads come back empty and writes do nothing.
 */
#include "store/Sync/RelayCursorStore.hpp"

#include "store/tests/StoreDatabase.hpp"

#include <gtest/gtest.h>

using namespace zentrova::store;
using zentrova::kit::PersistedRelayHistoryState;
using Session = PersistedRelayHistoryState::Session;

namespace {

class RelayCursorStoreTest : public ::testing::Test {
protected:
    std::int64_t now = 100;
    fixtures::StoreDatabase t;
    RelayCursorStore store{&t.db, [this] { return now; }};

    static PersistedRelayHistoryState state(std::map<std::string, Session> sessions) {
        return {std::move(sessions)};
    }
};

} // namespace

TEST_F(RelayCursorStoreTest, AcknowledgementsOnlyGrow) {
    store.saveAck("s", 10);
    store.saveAck("s", 7);
    EXPECT_EQ(store.loadAckHighWater(), (std::map<std::string, std::int64_t>{{"s", 10}}));
    store.saveAck("s", 12);
    store.saveAck("s", -1);
    // A zero creates a row, yet loadAckHighWater leaves it out, so the row count and the loaded
    // map differ on purpose.
    store.saveAck("zero", 0);
    EXPECT_EQ(store.loadAckHighWater(), (std::map<std::string, std::int64_t>{{"s", 12}}));
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM relay_cursor WHERE session_id = 'zero'"), 1);
}

TEST_F(RelayCursorStoreTest, HistoryStateMapsToTheRowAndBack) {
    // Of this session only the third member comes back: the cursor, the second member, the list
    // and the map load as defaults, and the floor of 0 is stored as NULL. The paging session below
    // makes the round trip unchanged.
    Session exhausted{"cur", true, true, 0, {"r1"}, std::map<std::string, std::int64_t>{{"a", 1}}};
    Session paging{"next", false, false, 40};
    Session floorOnly{{}, false, false, 5};
    Session nothing{};
    store.saveHistoryState(state({{"e", exhausted}, {"p", paging}, {"f", floorOnly}, {"n", nothing}}));

    EXPECT_EQ(store.loadHistoryState(),
              state({{"e", Session{{}, false, true, 0}}, {"p", paging}, {"f", floorOnly}}));
    EXPECT_EQ(t.db.scalarText("SELECT history_before_cursor FROM relay_cursor WHERE session_id = 'e'"), "");
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM relay_cursor WHERE session_id = 'e' AND seq_floor IS NULL"), 1);
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM relay_cursor WHERE session_id = 'n'"), 0);

    // Dropping sessions clears their history; a row without a mark goes, one with a mark stays.
    store.saveAck("p", 3);
    now = 200;
    // Only "f" is passed, so "e" and "p" lose their history. "e" has no mark and its row goes; "p"
    // keeps its row for the mark 3, stamped with the new time 200.
    store.saveHistoryState(state({{"f", floorOnly}}));
    EXPECT_EQ(store.loadHistoryState(), state({{"f", floorOnly}}));
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM relay_cursor WHERE session_id = 'e'"), 0);
    EXPECT_EQ(t.count("SELECT acked_seq FROM relay_cursor WHERE session_id = 'p' AND updated_ms = 200"), 3);
}

TEST_F(RelayCursorStoreTest, LegacyImportAddsWithoutOverwriting) {
    store.saveHistoryState(state({{"kept", Session{"mine", false, false, 9}}}));
    store.saveAck("kept", 5);
    // Marks merge by the larger value: 4 loses to the stored 5, and the later import of 6 wins.
    // History is taken just for sessions that have none, so "kept" stays at "mine" and 9 while
    // "fresh" is added.
    store.importLegacy({{"kept", 4}, {"raised", 0}, {"new", 8}},
                       state({{"kept", Session{"old", false, false, 1}},
                              {"fresh", Session{{}, false, true, 0}},
                              {"empty", Session{}}}));
    EXPECT_EQ(store.loadHistoryState(),
              state({{"fresh", Session{{}, false, true, 0}}, {"kept", Session{"mine", false, false, 9}}}));
    EXPECT_EQ(store.loadAckHighWater(), (std::map<std::string, std::int64_t>{{"kept", 5}, {"new", 8}}));
    store.importLegacy({{"kept", 6}}, {});
    EXPECT_EQ(store.loadAckHighWater().at("kept"), 6);

    store.deleteSession("kept");
    EXPECT_FALSE(store.loadAckHighWater().contains("kept"));
    store.wipe();
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM relay_cursor"), 0);
}

TEST(RelayCursorStoreNoDatabaseTest, AnswersEmptyAndWritesNothing) {
    RelayCursorStore store(RelayCursorStore::DatabaseProvider([] { return nullptr; }));
    store.saveAck("s", 1);
    store.saveHistoryState({{{"s", Session{"c"}}}});
    store.importLegacy({{"s", 1}}, {});
    store.wipe();
    EXPECT_TRUE(store.loadAckHighWater().empty());
    EXPECT_TRUE(store.loadHistoryState().sessions.empty());

    // A closed database: the failing statements are absorbed.
    fixtures::StoreDatabase t;
    // The pointer is not null here, so a null check alone would not cover this case.
    RelayCursorStore closed(&t.db);
    t.db.close();
    closed.saveAck("s", 1);
    closed.saveHistoryState({{{"s", Session{"c"}}}});
    EXPECT_TRUE(closed.loadAckHighWater().empty());
}
