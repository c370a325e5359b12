/*
 * Checks how conversations get archived and brought back by running the store and the automatic
 * job against one database. Both sides share the conversation and conversation_state tables, so
 * what one writes decides what the other selects next. Rows are seeded through the fixture,
 * adjusted with raw SQL where a special state is needed, and read back through the API or SQL.
 * Clocks are fixed and most times are passed in, so each cutoff can be worked out by hand. Within
 * a test the steps build on each other and cannot be reordered freely.
 */
#include "store/Conversations/ArchiveStore.hpp"

#include "db/KXDB.hpp"
#include "store/Conversations/ArchiveSettings.hpp"
#include "store/Conversations/AutoArchiveJob.hpp"
#include "store/tests/StoreDatabase.hpp"

#include <gtest/gtest.h>

#include <cstdio>

using namespace zentrova;
using namespace zentrova::store;
using Reason = db::ConversationStateArchiveReason;

namespace {

// 30 × 86,400,000 ms. The job's clock returns this too, so a 30-day run has its cutoff at exactly
// 0.
constexpr std::int64_t thirtyDays = 2'592'000'000;

struct ArchiveFixture : ::testing::Test {
    fixtures::StoreDatabase store;
    ArchiveStore archive{store.db, "device-a", [] { return std::int64_t{1'000}; }};
    AutoArchiveJob job{store.db, "device-a", [] { return thirtyDays; }};

    void conversation(const std::string& id, std::int64_t activity) {
        store.conversation(id, "m1", "claude", "p-" + id);
        store.db.execute("UPDATE conversation SET last_activity_ms = ? WHERE conversation_id = ?",
                         {activity, id});
    }
    // MAX yields one NULL row when the conversation has no state, so COALESCE makes a missing row
    // read as not archived.
    std::int64_t archived(const std::string& id) {
        return store.count(
            "SELECT COALESCE(MAX(archived), 0) FROM conversation_state WHERE conversation_id = ?", {id});
    }
};

} // namespace

TEST_F(ArchiveFixture, CandidatesAndTheCutoff) {
    conversation("at-cutoff", 0);
    conversation("after-cutoff", 1);
    // These share activity 0 with "at-cutoff", so age cannot be what keeps one out; the states set
    // below decide.
    for (const char* id : {"pinned", "running", "trashed", "purged", "waiting", "hidden"})
        conversation(id, 0);
    store.db.execute(
        "UPDATE conversation SET last_turn_outcome = 'running' WHERE conversation_id = 'running'");
    store.db.execute(
        "UPDATE conversation SET trashed_ms = 1, purge_after_ms = 2 WHERE conversation_id = 'trashed'");
    // A column name cannot be bound as a parameter, so it is joined into the SQL while the id is
    // still bound.
    for (auto [id, column] : std::vector<std::pair<const char*, const char*>>{
             {"pinned", "pinned"}, {"purged", "purged"}, {"waiting", "needs_user"}, {"hidden", "hidden"}})
        store.db.execute(std::string("INSERT INTO conversation_state (conversation_id, ") + column +
                             ", created_ms, updated_ms) VALUES (?, 1, 1, 1)",
                         {std::string(id)});
    auto run = job.run(30);
    EXPECT_EQ(run.cutoffMs, 0);
    // The cutoff is inclusive: activity 0 qualifies and 1 does not. Being hidden does not protect
    // a conversation, unlike the other five states.
    EXPECT_EQ(run.archivedConversationIDs, (std::vector<std::string>{"at-cutoff", "hidden"}));
    EXPECT_EQ(
        store.db.scalarText("SELECT archive_reason FROM conversation_state WHERE conversation_id = 'hidden'"),
        "auto");
    auto state = archive.state("hidden");
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->archived);
    EXPECT_EQ(state->archiveReason, Reason::automatic);
    EXPECT_EQ(archive.state("after-cutoff"), std::nullopt);

    // Brought back by the user: kept out until it has new activity after its archive time.
    EXPECT_TRUE(archive.unarchive("p-at-cutoff", thirtyDays));
    EXPECT_EQ(archive.archivedAt("p-at-cutoff"), thirtyDays);
    // The cutoff is now 2 × thirtyDays. "at-cutoff" is old enough but its activity of 0 is not
    // past thirtyDays, and "hidden" is already archived.
    EXPECT_TRUE(job.run(30, thirtyDays * 3).archivedConversationIDs.size() == 1); // only after-cutoff
    store.db.execute("UPDATE conversation SET last_activity_ms = ? WHERE conversation_id = 'at-cutoff'",
                     {thirtyDays + 1});
    EXPECT_EQ(job.run(30, thirtyDays * 3).archivedConversationIDs, (std::vector<std::string>{"at-cutoff"}));
    EXPECT_FALSE(archive.unarchive("nothing"));
    EXPECT_EQ(archive.archive("nothing", Reason::user), std::nullopt);
}

TEST_F(ArchiveFixture, BatchesOfFiveHundred) {
    // One transaction around the 1,200 inserts spares a commit for each row.
    store.db.transaction([&](db::KXDB&) {
        for (int i = 0; i < 1'200; ++i) {
            char id[16];
            // Zero padding makes id order match activity order, so "c0000" is both the oldest and
            // the first by name.
            std::snprintf(id, sizeof id, "c%04d", i);
            conversation(id, i);
        }
    });
    // The last two arguments are the batch size and the most batches to run: 500 × 1 leaves 700
    // for the next call, which takes 500 and then 200.
    auto capped = job.run(1, thirtyDays, 500, 1);
    EXPECT_EQ(capped.archivedCount, 500);
    EXPECT_EQ(capped.archivedConversationIDs.front(), "c0000");
    auto rest = job.run(1, thirtyDays);
    EXPECT_EQ(rest.archivedCount, 700);
    EXPECT_EQ(rest.transactionCount, 2);
    auto none = job.run(1, thirtyDays, 500, 0);
    EXPECT_EQ(none.archivedCount, 0);
    EXPECT_EQ(none.autoDays, 1);
    // Zero days turns automatic archiving off.
    EXPECT_EQ(job.run(0), AutoArchiveRun::none());

    // The archived mark lives in this table, so emptying it makes the 1,200 conversations
    // candidates again, in batches of 500, 500 and 200.
    store.db.execute("DELETE FROM conversation_state");
    auto whole = job.run(1, thirtyDays);
    EXPECT_EQ(whole.archivedCount, 1'200);
    EXPECT_EQ(whole.transactionCount, 3);
    bool usesIndex = false;
    for (const auto& line : job.explainSelection(1, thirtyDays))
        usesIndex = usesIndex || line.find("INDEX") != std::string::npos;
    EXPECT_TRUE(usesIndex);
}

TEST_F(ArchiveFixture, DaySettingReadsAndClamps) {
    // With nothing stored the setting reads as 30.
    EXPECT_EQ(ArchiveSettings::autoDays(store.db), 30);
    struct Case {
        std::int64_t set;
        std::int64_t read;
    };
    for (auto c : {Case{5'000, 3'650}, Case{-1, 0}, Case{7, 7}}) {
        ArchiveSettings::setAutoDays(c.set, store.db, 10);
        EXPECT_EQ(ArchiveSettings::autoDays(store.db), c.read) << c.set;
    }
    // Writing the row directly bypasses the setter, so the reader has to clamp and fall back
    // itself. The UPDATE needs the row that setAutoDays created above.
    for (auto [stored, read] : std::vector<std::pair<std::string, std::int64_t>>{
             {"-5", 0}, {"\"abc\"", 30}, {"\"30\"", 30}, {"12", 12}}) {
        store.db.execute("UPDATE setting SET value_json = ? WHERE key = 'archive.auto_days'", {stored});
        EXPECT_EQ(ArchiveSettings::autoDays(store.db), read) << stored;
    }
    // Without arguments the job takes its days from the setting, here the 12 left by the last
    // case.
    EXPECT_EQ(job.run().autoDays, 12);
}

TEST_F(ArchiveFixture, PendingApprovalsAndNewActivity) {
    conversation("a", 5);
    conversation("b", 5);
    // The set holds legacy session ids; one that matches no conversation is skipped without
    // creating a marked row.
    archive.notePendingApprovals({"p-a", "unknown"}, 10);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM conversation_state WHERE needs_user = 1"), 1);
    auto rev = store.count("SELECT rev FROM conversation_state WHERE conversation_id = 'a'");
    // Repeating the same set must leave rev alone, so an unchanged row does not look modified.
    archive.notePendingApprovals({"p-a"}, 11);
    EXPECT_EQ(store.count("SELECT rev FROM conversation_state WHERE conversation_id = 'a'"), rev);
    // The set is the complete list of waiting sessions, so an empty one clears earlier marks.
    archive.notePendingApprovals({}, 12);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM conversation_state WHERE needs_user = 1"), 0);

    archive.archiveConversation("a", Reason::user, 3);
    archive.archiveConversation("b", Reason::automatic, 9);
    EXPECT_EQ(archive.archivedConversationIDs(), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(archive.archivedLegacySessionIDs(), (std::set<std::string>{"p-a", "p-b"}));
    // Both have activity 5: that is later than the archive time 3 of "a" but earlier than the 9 of
    // "b", so "b" stays archived.
    EXPECT_EQ(archive.unarchiveConversationsWithNewActivity(20, 10), (std::vector<std::string>{"a"}));
    EXPECT_EQ(archived("a"), 0);
    EXPECT_EQ(archived("b"), 1);
    EXPECT_EQ(archive.legacySessionIDs({"b"}), (std::set<std::string>{"p-b"}));
}
