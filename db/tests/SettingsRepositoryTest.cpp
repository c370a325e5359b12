/*
 * Exercises the settings repository against an account database that is set up anew for each test.
 * Writes go in through the repository, and the tests then read back the rows to check stamps,
 * revision counts and which rows count as live or unsynced. Some steps use plain SQL, to mark a
 * row as synced or to count rows. The last test reaches the same storage through generic table
 * repositories, whose soft delete works on tables that have a deletion stamp and returns false on
 * the others.
 */
#include "db/Repositories/STRepository.hpp"
#include "db/tests/AccountDatabase.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace zentrova::db;
using zentrova::db::testing::AccountDatabase;
using zentrova::db::testing::errorOf;

namespace {

// The reference db is bound to a member of account, so account has to be declared first.
class SettingsRepositoryTest : public ::testing::Test {
protected:
    AccountDatabase account;
    KXDB& db = account.db;
    STRepository st() { return db.st(); }

    // Keeps the order in which the repository returns the settings, so comparing the vectors
    // checks the sorting as well as the selection.
    std::vector<std::string> dirtyKeys(std::int64_t limit) {
        std::vector<std::string> keys;
        for (const Setting& s : st().dirtyAccountSettings(limit))
            keys.push_back(s.key);
        return keys;
    }
};

} // namespace

// Each change adds one to rev: two writes give 2, two removals 4, and the revival 5. The row stays
// the same throughout, which is why createdMs is still 100 at the end.
TEST_F(SettingsRepositoryTest, WritesCarryTheirStampsThroughRemovalAndRevival) {
    Setting first = st().setSetting(SettingSurface::phone, "a", SettingScope::account, "true", 100, "dev-1");
    EXPECT_EQ(first, (Setting{SettingSurface::phone, "a", SettingScope::account, "true", 1, 100, std::nullopt,
                              100, 1, std::nullopt, "dev-1"}));

    // Without a device id the stored one stays.
    Setting second = st().setSetting(SettingSurface::phone, "a", SettingScope::account, "false", 200);
    EXPECT_EQ(second.originDeviceID, "dev-1");
    EXPECT_EQ(second.rev, 2);
    EXPECT_EQ(second.createdMs, 100);

    EXPECT_TRUE(st().removeSetting(SettingSurface::phone, "a", 300));
    // Removing a removed setting succeeds again and moves its stamps on to 400. The result
    // therefore says that a row exists, not that it was live; a key without a row gives false.
    EXPECT_TRUE(st().removeSetting(SettingSurface::phone, "a", 400));
    // setting() returns removed rows too, so a caller who wants live ones has to look at
    // deletedMs.
    Setting removed = *st().setting(SettingSurface::phone, "a");
    EXPECT_EQ(removed.deletedMs, 400);
    EXPECT_EQ(removed.updatedMs, 400);
    EXPECT_EQ(removed.rev, 4);
    EXPECT_FALSE(st().removeSetting(SettingSurface::phone, "missing", 1));

    Setting revived = st().setSetting(SettingSurface::phone, "a", SettingScope::account, "true", 500);
    EXPECT_EQ(revived.deletedMs, std::nullopt);
    EXPECT_EQ(revived.createdMs, 100);
    EXPECT_EQ(revived.rev, 5);
    // The value returned by the write is the row as stored, so callers needn't read it again.
    EXPECT_EQ(st().setting(SettingSurface::phone, "a"), revived);
    // The same key on another surface is a row of its own.
    EXPECT_FALSE(st().setting(SettingSurface::shared, "a"));
}

TEST_F(SettingsRepositoryTest, DirtyAccountSettingsAreTheUnsyncedLiveOnes) {
    // "late" goes in before "early", so the order expected below can't come from insertion.
    st().setSetting(SettingSurface::phone, "late", SettingScope::account, "1", 300);
    st().setSetting(SettingSurface::phone, "early", SettingScope::account, "1", 100);
    st().setSetting(SettingSurface::phone, "device", SettingScope::device, "1", 50);
    // The next four lines make two rows that once qualified and no longer do: "gone" is removed,
    // and "moved" ends in device scope. What counts is the row's present state.
    st().setSetting(SettingSurface::phone, "gone", SettingScope::account, "1", 10);
    st().removeSetting(SettingSurface::phone, "gone", 20);
    st().setSetting(SettingSurface::phone, "moved", SettingScope::account, "1", 5);
    st().setSetting(SettingSurface::phone, "moved", SettingScope::device, "1", 6);
    // Sets the sync stamp directly, which takes "early" off the list until its next write.
    db.execute("UPDATE setting SET synced_ms = 1 WHERE key = 'early'");
    EXPECT_EQ(dirtyKeys(10), (std::vector<std::string>{"late"}));
    // A new write of a synced setting makes it dirty again.
    st().setSetting(SettingSurface::phone, "early", SettingScope::account, "2", 200);

    EXPECT_EQ(dirtyKeys(10), (std::vector<std::string>{"early", "late"}));
    EXPECT_EQ(dirtyKeys(1), (std::vector<std::string>{"early"}));
    // A limit of 0 gives nothing, while a negative one means no limit, as in SQLite's own LIMIT
    // clause.
    EXPECT_TRUE(dirtyKeys(0).empty());
    EXPECT_EQ(dirtyKeys(-1), (std::vector<std::string>{"early", "late"}));
}

// Four threads write one key 25 times each, so rev must end at 100. If two writers could both read
// the same rev before storing the next, one step would be lost and the count would fall short.
TEST_F(SettingsRepositoryTest, ConcurrentWritersOfOneKeyLoseNoChange) {
    constexpr int threads = 4, writes = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // The stamps run from 0 to 24 in each thread, so a write may carry an older stamp than
            // the row already has, and it still has to count. Which thread's value wins depends on
            // timing and isn't checked.
            for (int i = 0; i < writes; ++i)
                db.st().setSetting(SettingSurface::mac, "shared.key", SettingScope::account,
                                   std::to_string(t), i);
        });
    // All writers must have finished before rev is read, and destroying a thread that hasn't been
    // joined would end the program.
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(st().setting(SettingSurface::mac, "shared.key")->rev, threads * writes);
}

// Three sightings arrive at 1000, 500 and 2000. The last-seen time goes 1000, 1000, 2000, since an
// older sighting can't pull it back, and the reason stays the one given first, conversation.
TEST_F(SettingsRepositoryTest, SightingsKeepTheirFirstReasonAndOnlyRise) {
    EntitySeen first =
        st().recordSeen(EntitySeenEntityType::agent, "claude", EntitySeenVia::conversation, 1000);
    EntitySeen second = st().recordSeen(EntitySeenEntityType::agent, "claude", EntitySeenVia::installed, 500);
    EntitySeen third = st().recordSeen(EntitySeenEntityType::agent, "claude", EntitySeenVia::usage, 2000);
    EXPECT_EQ(first, (EntitySeen{EntitySeenEntityType::agent, "claude", 1000, 1000,
                                 EntitySeenVia::conversation, 1000, 1000, 1}));
    EXPECT_EQ(second.lastSeenMs, 1000);
    EXPECT_EQ(third, (EntitySeen{EntitySeenEntityType::agent, "claude", 1000, 2000,
                                 EntitySeenVia::conversation, 1000, 2000, 1}));
    // The entity type is part of the key, so the same id seen as a machine gets its own row and
    // the count is 2.
    st().recordSeen(EntitySeenEntityType::machine, "claude", EntitySeenVia::installed, 1);
    EXPECT_EQ(account.count("SELECT COUNT(*) FROM entity_seen WHERE entity_id = 'claude'"), 2);
    // entity_seen has no deleted_ms: the generic soft delete does nothing.
    EXPECT_FALSE(st().entitySeen().softDelete(5, EntitySeenEntityType::agent, "claude"));

    // Both kinds of write are tried, since each must report readOnly() itself.
    KXDB readOnly = account.readOnly();
    EXPECT_EQ(
        errorOf([&] { readOnly.st().recordSeen(EntitySeenEntityType::agent, "x", EntitySeenVia::usage, 1); }),
        KXDBError::readOnly());
    EXPECT_EQ(
        errorOf([&] { readOnly.st().setSetting(SettingSurface::mac, "k", SettingScope::device, "1", 1); }),
        KXDBError::readOnly());
}

TEST_F(SettingsRepositoryTest, DefinitionsAndOverridesThroughTheTableRepositories) {
    TableRepository<ModuleDef> modules = st().moduleDefs();
    ModuleDef module{"retired", "P+M", ModuleDefKind::page, false, 5, 99, 1, 1};
    modules.upsert(module);
    EXPECT_EQ(modules.get("retired"), module);
    // The definitions mark retirement with deprecated_ms, which the generic soft delete leaves alone.
    EXPECT_FALSE(modules.softDelete(7, "retired"));
    EXPECT_EQ(modules.get("retired"), module);
    // remove() works where the soft delete didn't, as it needs no deletion stamp.
    EXPECT_TRUE(modules.remove("retired"));

    TableRepository<VisibilityOverride> overrides = st().visibilityOverrides();
    overrides.upsert({VisibilityOverrideEntityType::agent, "a", VisibilityOverrideMode::hide, 1, 1, 1, 0});
    // The stamp comes first, then the parts of the key. This table has a deletion stamp, so the
    // call takes effect and stores 9 in it.
    EXPECT_TRUE(overrides.softDelete(9, VisibilityOverrideEntityType::agent, "a"));
    auto withdrawn = overrides.get(VisibilityOverrideEntityType::agent, "a");
    EXPECT_EQ(withdrawn->deletedMs, 9);
    EXPECT_EQ(withdrawn->rev, 1);
    // The withdrawn row is still found by its key through get(), but listActive() leaves it out.
    EXPECT_TRUE(overrides.listActive().empty());
}
