/*
 * Imports relay cursors from JSON files in a temporary directory into the database-backed
 * RelayCursorStore, then checks the cursors read back from the store and the renamed files on
 * disk. One acknowledgement is saved beforehand to show how existing and imported values combine,
 * and a second import through the same objects meets a history entry it does not take.
 */
#include "kit/Sync/SyncDiskStore.hpp"
#include "store/Sync/RelayCursorStore.hpp"
#include "store/tests/StoreDatabase.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace zentrova;

namespace {

void writeLegacyCursorFile(const std::filesystem::path& path, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // import reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

} // namespace

TEST(SyncLegacyCursorImportTest, TheLegacyCursorFilesLandInTheAccountDatabaseOnce) {
    zentrova::testing::TempDir dir("sync-cursors");
    store::fixtures::StoreDatabase database;
    store::RelayCursorStore cursors(&database.db, [] { return std::int64_t{100}; });
    cursors.saveAck("s1", 20);

    writeLegacyCursorFile(dir / "RelayAck.json", R"({"highWater":{"s1":12,"s2":7,"s3":0}})");
    writeLegacyCursorFile(dir / "RelayHistory.json", R"({"sessions":{"s2":{"beforeCursor":"c","hasMore":true,
        "exhausted":false,"seqFloor":-50,"recordIds":["r1","r2"],"contentConsumed":{"k":1}}}})");
    writeLegacyCursorFile(dir / "RelayBackfill.json", "{}");
    kit::SyncDiskStore disk(dir.path(), nullptr, std::nullopt);
    disk.importLegacyRelayCursors(cursors);

    // For s1 the stored 20 wins over the file's lower 12, s2 is new and takes 7, and the zero for
    // s3 creates no entry.
    EXPECT_EQ(cursors.loadAckHighWater(), (std::map<std::string, std::int64_t>{{"s1", 20}, {"s2", 7}}));
    const auto history = cursors.loadHistoryState();
    ASSERT_EQ(history.sessions.count("s2"), 1u);
    // The account database keeps a session's cursor and floor of the paging state.
    EXPECT_EQ(history.sessions.at("s2").beforeCursor, "c");
    EXPECT_EQ(history.sessions.at("s2").seqFloor, -50);
    for (const char* name : {"RelayAck.json", "RelayHistory.json", "RelayBackfill.json"}) {
        // With the original names gone, a later import does not find the same files again.
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
        EXPECT_TRUE(std::filesystem::exists(dir / (std::string(name) + ".migrated"))) << name;
    }

    // An unreadable history file still hands over the acknowledgements.
    writeLegacyCursorFile(dir / "RelayAck.json", R"({"highWater":{"s4":3}})");
    // This is valid JSON, but the s5 entry lacks fields the earlier file had, such as
    // beforeCursor, and it is not imported.
    writeLegacyCursorFile(dir / "RelayHistory.json", R"({"sessions":{"s5":{"hasMore":true}}})");
    disk.importLegacyRelayCursors(cursors);
    EXPECT_EQ(cursors.loadAckHighWater().at("s4"), 3);
    EXPECT_EQ(cursors.loadHistoryState().sessions.count("s5"), 0u);
}
