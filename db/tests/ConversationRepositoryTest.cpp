/*
 * Exercises the conversation repository against an SQLite-backed account database: inserting,
 * alias and draft lookup, trash, restore, purge, message pages, read positions, per-conversation
 * state and refusal of writes on a read-only handle. The fixture stores one machine, which the
 * sample conversations refer to, then each test writes through the repository and checks the
 * result through typed lookups or plain SQL. Times are passed in as small numbers rather than read
 * from a clock, so due times, expiry and revision counts can be worked out by hand. Failures are
 * checked twice where it matters: the error itself, then the rows left behind.
 */
#include "db/Repositories/CARepository.hpp"
#include "db/Repositories/CVRepository.hpp"
#include "db/Repositories/PLRepository.hpp"
#include "db/Repositories/STRepository.hpp"
#include "db/tests/AccountDatabase.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace zentrova::db;
using zentrova::db::testing::AccountDatabase;
using zentrova::db::testing::errorOf;
using zentrova::db::testing::sqliteCodeOf;

namespace {

// Builds a row whose text fields are filled, so that a purge has something to clear. The update
// time copies createdMs, while the activity time is set apart: with the defaults a row is created
// and updated at 10 and last active at 20. The titles and native id contain the id, which keeps
// neighbouring rows distinguishable in lookups and searches.
Conversation conversationRow(const std::string& id, std::int64_t createdMs = 10,
                             std::int64_t activityMs = 20) {
    return Conversation{.conversationID = id,
                        .machineID = "m1",
                        .agentID = "codex",
                        .cwd = "/work",
                        .gitBranch = "main",
                        .nativeID = "n-" + id,
                        .titleUser = "Title of " + id,
                        .titleNative = "native",
                        .createdMs = createdMs,
                        .updatedMs = createdMs,
                        .lastActivityMs = activityMs,
                        .v = 1,
                        .composerModesJSON = "{}"};
}

class ConversationRepositoryTest : public ::testing::Test {
protected:
    // The sample rows name machine m1, so it is stored before any test body inserts a
    // conversation.
    void SetUp() override { db.ca().machines().upsert(Machine{.machineID = "m1", .v = 1}); }

    CVRepository cv() { return db.cv(); }
    std::int64_t count(const std::string& sql, const std::vector<SQLiteValue>& values = {}) {
        return account.count(sql, values);
    }
    void insert(const std::string& id) { cv().insertConversation(conversationRow(id)); }

    // Members are initialised in the order they are declared, and db refers into account, so
    // account has to stay above it.
    AccountDatabase account;
    KXDB& db = account.db;
};

} // namespace

// Sightings of the agent and the machine are written together with the conversation, so a failure
// in either must leave neither.
TEST_F(ConversationRepositoryTest, InsertRecordsTheAgentAndComputerAsSeenInTheSameTransaction) {
    EXPECT_EQ(cv().insertConversation(conversationRow("c1", 10, 30)), conversationRow("c1", 10, 30));
    for (auto type : {EntitySeenEntityType::agent, EntitySeenEntityType::machine}) {
        auto seen = db.st().seen(type, type == EntitySeenEntityType::agent ? "codex" : "m1");
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->seenVia, EntitySeenVia::conversation);
        // The sighting takes the later time of the row: this one was created at 10 and active at
        // 30, giving 30. The import further down has the times the other way round, 50 and 40, and
        // gives 50.
        EXPECT_EQ(seen->firstSeenMs, 30);
    }
    // An empty agent id records only the computer.
    Conversation custom = conversationRow("c2", 50, 40);
    custom.agentID = "";
    cv().importConversation(custom);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entity_seen WHERE entity_id = ''"), 0);
    EXPECT_EQ(db.st().seen(EntitySeenEntityType::machine, "m1")->lastSeenMs, 50);

    // A sighting that fails takes the conversation row back out with it.
    db.executeScript(
        "CREATE TRIGGER refuse_new_sighting BEFORE INSERT ON entity_seen BEGIN SELECT RAISE(ABORT, "
        "'no'); END; CREATE TRIGGER refuse_sighting BEFORE UPDATE ON entity_seen BEGIN SELECT "
        "RAISE(ABORT, 'no'); END;");
    // Codex and m1 have been sighted already, so the write may arrive as an update as well as an
    // insert; that is why both triggers are installed. RAISE(ABORT) surfaces as SQLite's
    // constraint code, 19, the same number that other broken constraints give in these tests.
    EXPECT_EQ(sqliteCodeOf([&] { cv().insertConversation(conversationRow("c3")); }), 19);
    EXPECT_FALSE(cv().conversations().find("c3"));
    EXPECT_EQ(sqliteCodeOf([&] { cv().insertConversation(conversationRow("c1")); }), 19); // existing id
}

TEST_F(ConversationRepositoryTest, TypedLookupsFindAndRemoveByKey) {
    insert("c1");
    // An alias is keyed by its kind and its text together. The lookups below use the same text t1
    // under other kinds and must find nothing.
    cv().conversationAliases().insert(
        {ConversationAliasKind::tag, "t1", "c1", ConversationAliasSource::server, 1});
    cv().drafts().insert({.draftID = "d1", .scope = DraftScope::newTask, .deletedMs = 3});

    EXPECT_EQ(cv().conversations().find("c1")->titleUser, "Title of c1");
    EXPECT_FALSE(cv().conversations().find("nowhere"));
    // A cleared draft is still found.
    EXPECT_EQ(cv().drafts().find("d1")->deletedMs, 3);
    EXPECT_EQ(cv().conversationAliases().find(ConversationAliasKind::tag, "t1")->source,
              ConversationAliasSource::server);
    EXPECT_FALSE(cv().conversationAliases().find(ConversationAliasKind::session, "t1"));
    EXPECT_EQ(cv().resolveAlias(ConversationAliasKind::tag, "t1"), "c1");
    EXPECT_EQ(cv().resolveAlias(ConversationAliasKind::native, "t1"), std::nullopt);
    cv().conversationAliases().insert(
        {ConversationAliasKind::native, "n", "c1", ConversationAliasSource::backfill, 2});
    // Counts aliases of different kinds and sources for the one conversation: the tag from the
    // server and the native one from the backfill.
    EXPECT_EQ(cv().aliases("c1").size(), 2u);
    EXPECT_TRUE(cv().aliases("c2").empty());

    EXPECT_TRUE(cv().conversationAliases().remove(ConversationAliasKind::tag, "t1"));
    // remove reports whether a row was actually deleted, so repeating it returns false instead of
    // failing.
    EXPECT_FALSE(cv().conversationAliases().remove(ConversationAliasKind::tag, "t1"));
    EXPECT_TRUE(cv().drafts().remove("d1"));
    EXPECT_FALSE(cv().readPositions().remove("c1"));
    EXPECT_FALSE(cv().conversationStates().find("c1")); // no row, not one with defaults
}

// Each successful trash or restore adds one to rev, whether or not the row changes sides. The
// calls here run trash, trash, restore, restore, which takes rev from 0 to 4. A tombstone accepts
// neither call and both return false.
TEST_F(ConversationRepositoryTest, TrashAndRestoreMoveOnlyLiveConversations) {
    insert("c1");
    EXPECT_TRUE(cv().trash("c1", 100, CVRetention::trashMs));
    Conversation trashed = *cv().conversations().find("c1");
    EXPECT_EQ(trashed.trashedMs, 100);
    // The purge time is the trash time plus the retention, with a negative retention counted as 0.
    // So 100 gives 100 + trashMs here, and 200 with -5 gives 200 below, not 195.
    EXPECT_EQ(trashed.purgeAfterMs, 100 + CVRetention::trashMs);
    EXPECT_EQ(trashed.updatedMs, 100);
    EXPECT_EQ(trashed.rev, 1);
    // A negative retention is none; trashing again moves the times.
    EXPECT_TRUE(cv().trash("c1", 200, -5));
    EXPECT_EQ(cv().conversations().find("c1")->purgeAfterMs, 200);

    EXPECT_TRUE(cv().restore("c1", 300));
    Conversation restored = *cv().conversations().find("c1");
    EXPECT_EQ(restored.trashedMs, std::nullopt);
    EXPECT_EQ(restored.purgeAfterMs, std::nullopt);
    EXPECT_EQ(restored.rev, 3);
    // Restoring what is not in the trash still counts as a change.
    EXPECT_TRUE(cv().restore("c1", 400));
    EXPECT_EQ(cv().conversations().find("c1")->rev, 4);

    EXPECT_FALSE(cv().trash("nowhere", 1, 1));
    // The conversation is out of the trash at this point, so purging does not depend on trashing
    // first.
    ASSERT_TRUE(cv().purge("c1", 500, CVRetention::tombstoneMs));
    EXPECT_FALSE(cv().trash("c1", 600, 1));
    EXPECT_FALSE(cv().restore("c1", 600));
    // The largest 64-bit time plus 1 cannot be represented. It must end in an error, not a wrapped
    // purge time, and the error wins even though c1 is a tombstone, for which a normal trash just
    // returns false.
    EXPECT_EQ(errorOf([&] { cv().trash("c1", std::numeric_limits<std::int64_t>::max(), 1); }).code(),
              KXDBError::Code::unsupportedOperation);
}

// Gives two conversations the same set of dependent rows, purges one and checks three groups: rows
// that are deleted, rows that stay but are emptied, and rows that stay whole. The second
// conversation shows that the deletes are limited to one id.
TEST_F(ConversationRepositoryTest, PurgeEmptiesTheConversationAndLeavesATombstone) {
    insert("c1");
    insert("c2"); // a neighbour that keeps everything
    for (const char* id : {"c1", "c2"}) {
        const std::string c = id;
        cv().sessions().insert({.sessionID = "s-" + c,
                                .conversationID = c,
                                .tag = "tag-" + c,
                                .active = true,
                                .keyScheme = SessionKeyScheme::box,
                                .createdMs = 1,
                                .updatedMs = 1,
                                .v = 1,
                                .metadataJSON = "{}",
                                .agentStateJSON = "{}"});
        // Three messages each, with a shared word and the conversation's own id in the indexed
        // text, so a search can tell whose entries remain.
        for (int i = 0; i < 3; ++i) {
            const std::string m = c + "-m" + std::to_string(i);
            cv().addMessage(m, c, MessageRole::agent, "text", i, "s-" + c, i, MessageOrigin::agent,
                            std::nullopt, std::nullopt, SQLiteValue::Blob{1, 2});
            cv().search().indexMessage(m, "alpha message " + c);
        }
        cv().drafts().insert({.draftID = "d-" + c,
                              .scope = DraftScope::conversation,
                              .conversationID = c,
                              .text = "typed",
                              .updatedMs = 1,
                              .v = 1,
                              .createdMs = 1});
        cv().conversationPreviews().insert({c, "first alpha", "last", 1});
        cv().conversationDetailCaches().insert(
            {.conversationID = c, .state = ConversationDetailCacheState::full, .fetchedMs = 1});
        cv().setReadPosition(c, c + "-m1", 1, 1, 0.5, 1);
        cv().conversationAliases().insert(
            {ConversationAliasKind::session, "s-" + c, c, ConversationAliasSource::server, 1});
        cv().approvalRules().insert({.ruleID = "r-" + c,
                                     .conversationID = c,
                                     .tool = "Bash",
                                     .createdMs = 1,
                                     .updatedMs = 1,
                                     .v = 1});
        // Both conversations are trashed, which brings rev to 1 and sets the trash and purge times
        // that the purge must clear. The searches below therefore have to include the trash, or c2
        // would be missing from them too.
        cv().trash(c, 5, CVRetention::trashMs);
        cv().search().indexConversation(c);
    }
    // Only c1 gets a state row. That lets the test check both outcomes: an existing row is marked
    // purged, and a missing one for c2 is not made.
    cv().updateState("c1", 2, true);
    // Set by SQL so that the purge has a non-zero value to reset; updateState leaves this column
    // alone, as its own test checks.
    db.execute("UPDATE conversation_state SET needs_user = 1");

    ASSERT_TRUE(cv().purge("c1", 1000, CVRetention::tombstoneMs));

    for (const char* table :
         {"message", "draft", "conversation_preview", "conversation_detail_cache", "read_position"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE conversation_id = 'c1'"), 0)
            << table;
    EXPECT_EQ(count("SELECT COUNT(*) FROM message WHERE conversation_id = 'c2'"), 3);
    // The index entries of the conversation and its messages are gone, the neighbour's stay.
    EXPECT_TRUE(cv().search().searchMessages("alpha c1", 10, true).empty());
    EXPECT_EQ(cv().search().searchMessages("alpha c2", 10, true).size(), 3u);
    EXPECT_TRUE(cv().search().searchConversations("Title c1", 10, true).empty());
    // Counting the raw index tables catches orphaned entries that a search could hide, for
    // instance by joining to rows that are gone. What is left is c2's three messages and one
    // conversation.
    EXPECT_EQ(count("SELECT COUNT(*) FROM message_fts"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM conversation_fts"), 1);

    Session session = *cv().sessions().find("s-c1");
    // The session row outlives the purge, but its key scheme becomes the tombstone one and its
    // JSON is dropped.
    EXPECT_EQ(session.keyScheme, SessionKeyScheme::tombstone);
    EXPECT_EQ(session.metadataJSON, std::nullopt);
    EXPECT_EQ(session.agentStateJSON, std::nullopt);
    EXPECT_EQ(cv().sessions().find("s-c2")->keyScheme, SessionKeyScheme::box);

    Conversation row = *cv().conversations().find("c1");
    EXPECT_EQ(row.lifecycle, ConversationLifecycle::tombstone);
    EXPECT_EQ(row.deletedMs, 1000);
    EXPECT_EQ(row.updatedMs, 1000);
    EXPECT_EQ(row.rev, 2); // trash, then purge
    // All the texts that could reveal the content are nulled, titles, paths and JSON alike, while
    // the agent id checked below is kept.
    for (const auto& text : {row.titleUser, row.titleNative, row.titleSummary, row.titlePrompt, row.cwd,
                             row.gitBranch, row.nativeID, row.agentSnapshotJSON, row.composerModesJSON})
        EXPECT_EQ(text, std::nullopt);
    EXPECT_EQ(row.trashedMs, std::nullopt);
    EXPECT_EQ(row.purgeAfterMs, std::nullopt);
    EXPECT_EQ(row.agentID, "codex");

    ConversationState state = *cv().conversationStates().find("c1");
    EXPECT_TRUE(state.purged);
    EXPECT_EQ(state.purgedAtMs, 1000);
    // Creating the state row made rev 1, and the purge adds one more, so a purge counts as a state
    // change like any other.
    EXPECT_EQ(state.rev, 2);
    EXPECT_EQ(count("SELECT needs_user FROM conversation_state WHERE conversation_id = 'c1'"), 0);
    EXPECT_FALSE(cv().conversationStates().find("c2")); // none is created

    // Aliases, rules and sessions survive.
    EXPECT_EQ(cv().resolveAlias(ConversationAliasKind::session, "s-c1"), "c1");
    EXPECT_TRUE(cv().approvalRules().find("r-c1"));

    Tombstone tombstone = *db.pl().tombstones().get(std::string("conversation"), std::string("c1"));
    // The fields run: kind, id, deletion time, expiry and v. Expiry is the purge time plus the
    // retention passed in.
    EXPECT_EQ(tombstone, (Tombstone{"conversation", "c1", 1000, 1000 + CVRetention::tombstoneMs, 1}));

    // A second purge moves the times and keeps the tombstone's v.
    db.execute("UPDATE tombstone SET v = 3");
    // A repeated purge succeeds and updates the existing tombstone instead of adding another:
    // deletion at 2000 with a retention of 10 expires at 2010, and v stays 3.
    ASSERT_TRUE(cv().purge("c1", 2000, 10));
    EXPECT_EQ(*db.pl().tombstones().get(std::string("conversation"), std::string("c1")),
              (Tombstone{"conversation", "c1", 2000, 2010, 3}));
    EXPECT_EQ(cv().conversations().find("c1")->deletedMs, 2000);

    // Nothing for a conversation that does not exist.
    EXPECT_FALSE(cv().purge("nowhere", 3000, CVRetention::tombstoneMs));
    EXPECT_EQ(count("SELECT COUNT(*) FROM tombstone"), 1);
}

// A purge touches many tables and must be all or nothing. The message, its index entry and the
// state row are set up first so that partial work would show.
TEST_F(ConversationRepositoryTest, APurgeThatCannotWriteItsTombstoneChangesNothing) {
    insert("c1");
    cv().addMessage("m1", "c1", MessageRole::user, "event", 1);
    cv().search().indexMessage("m1", "kept");
    cv().updateState("c1", 1, std::nullopt, std::nullopt, ConversationStateArchiveReason::user, true);
    // With a retention of 0 or less the tombstone would not outlast its own deletion time. The
    // database refuses that row with constraint code 19, and the checks below confirm that the
    // rest of the purge was undone with it. Trashing, in contrast, accepts a negative retention.
    for (std::int64_t retention : {0, -1}) {
        EXPECT_EQ(sqliteCodeOf([&] { cv().purge("c1", 100, retention); }), 19) << retention;
        EXPECT_EQ(cv().conversations().find("c1")->lifecycle, ConversationLifecycle::live);
        EXPECT_TRUE(cv().messages().find("m1"));
        EXPECT_EQ(cv().search().searchMessages("kept", 5, true).size(), 1u);
        EXPECT_FALSE(cv().conversationStates().find("c1")->purged);
        EXPECT_EQ(count("SELECT COUNT(*) FROM tombstone"), 0);
    }
    // Inside a caller's transaction the failed purge is undone as a savepoint, and the caller's own
    // writes go with its own rollback.
    EXPECT_THROW(db.transaction([&](KXDB&) {
        cv().conversationPreviews().insert({.conversationID = "c1", .updatedMs = 1});
        // The retention is acceptable here, so what undoes this purge is the exception that
        // follows it, which also takes back the preview written just before.
        cv().purge("c1", 100, CVRetention::tombstoneMs);
        throw std::runtime_error("caller fails");
    }),
                 std::runtime_error);
    EXPECT_FALSE(cv().conversationPreviews().find("c1"));
    EXPECT_EQ(cv().conversations().find("c1")->lifecycle, ConversationLifecycle::live);

    // A conversation without a state row is purged without one.
    insert("c2");
    ASSERT_TRUE(cv().purge("c2", 100, CVRetention::tombstoneMs));
    EXPECT_FALSE(cv().conversationStates().find("c2"));
}

// The rows are inserted with the latest due time first, so taking them in insertion order would
// fail. Trashing at time 0 makes the due time equal to the retention: 300, 200 and 100. The fourth
// is never trashed and has no due time.
TEST_F(ConversationRepositoryTest, PurgeDueTakesTheEarliestDueFirst) {
    for (const auto& [id, due] : std::vector<std::pair<std::string, std::int64_t>>{
             {"late", 300}, {"now", 200}, {"early", 100}, {"live", 0}}) {
        insert(id);
        if (due > 0)
            cv().trash(id, 0, due);
    }
    EXPECT_EQ(cv().purgeDue(200, 0), 1); // a limit of 0 still purges one
    EXPECT_EQ(cv().conversations().find("early")->lifecycle, ConversationLifecycle::tombstone);
    EXPECT_EQ(cv().conversations().find("now")->lifecycle, ConversationLifecycle::live);
    EXPECT_EQ(cv().purgeDue(200, 10), 1); // due exactly now
    EXPECT_EQ(cv().conversations().find("now")->deletedMs, 200);
    // purgeDue takes no retention argument; its tombstones expire tombstoneMs after the time it is
    // given.
    EXPECT_EQ(db.pl().tombstones().get(std::string("conversation"), std::string("now"))->expiresMs,
              200 + CVRetention::tombstoneMs);
    EXPECT_EQ(cv().purgeDue(200, 10), 0); // the purged are not selected again
    EXPECT_EQ(cv().conversations().find("late")->lifecycle, ConversationLifecycle::live);
    EXPECT_EQ(cv().conversations().find("live")->lifecycle, ConversationLifecycle::live);
    // By 1000 the row due at 300 is ready. The count is 1 and not 2 because the untrashed
    // conversation is not eligible however late it gets.
    EXPECT_EQ(cv().purgeDue(1000, 10), 1);
}

TEST_F(ConversationRepositoryTest, MessagePagesAndBodySizes) {
    insert("c1");
    // Messages are added out of time order so that paging has to sort them. Each body has as many
    // bytes as its time, so m20 must report a size of 20.
    for (std::int64_t t : {30, 10, 20})
        cv().addMessage("m" + std::to_string(t), "c1", MessageRole::user, "text", t, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, SQLiteValue::Blob(t, 7));
    // Returns the ids in the order the page delivers them, unsorted, since that order is what is
    // being tested.
    auto ids = [&](std::int64_t limit, std::optional<std::int64_t> before, bool ascending) {
        std::vector<std::string> out;
        for (const Message& m : cv().messages("c1", limit, before, ascending))
            out.push_back(m.messageID);
        return out;
    };
    using Ids = std::vector<std::string>;
    EXPECT_EQ(ids(10, std::nullopt, true), (Ids{"m10", "m20", "m30"}));
    // The limit applies after sorting: two in descending order are the newest two, not the first
    // two stored.
    EXPECT_EQ(ids(2, std::nullopt, false), (Ids{"m30", "m20"}));
    EXPECT_EQ(ids(10, 30, false), (Ids{"m20", "m10"})); // a message at exactly beforeMs is excluded
    EXPECT_TRUE(ids(0, std::nullopt, true).empty());
    EXPECT_TRUE(ids(-1, std::nullopt, true).empty());
    EXPECT_TRUE(cv().messages("c2", 10, std::nullopt, true).empty());

    EXPECT_EQ(cv().messages().find("m20")->sizeBytes, 20);
    Message empty = cv().addMessage("e", "c1", MessageRole::user, "text", 1, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, SQLiteValue::Blob{});
    // An empty body has size 0, while a message without a body has no size at all, stored as NULL.
    // The two must stay distinct on the way back from the database.
    EXPECT_EQ(empty.sizeBytes, 0);
    EXPECT_EQ(*cv().messages().find("e"), empty);
    Message event = cv().addMessage("ev", "c1", MessageRole::system, "event", 1);
    EXPECT_EQ(event.sizeBytes, std::nullopt);
    EXPECT_EQ(event.v, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM message WHERE message_id = 'ev' AND size_bytes IS NULL"), 1);
    // A message id can be used once. The second add fails on the constraint and does not overwrite
    // the first.
    EXPECT_EQ(sqliteCodeOf([&] { cv().addMessage("ev", "c1", MessageRole::system, "event", 2); }), 19);
}

TEST_F(ConversationRepositoryTest, ReadPositionsKeepTheirFirstSave) {
    insert("c1");
    insert("c2");
    // The last two arguments are the update time and an optional creation time, while the stored
    // row lists creation first, hence 100, 50 going in and 50, 100 coming out. Without the last
    // argument the creation time is the update time, as for c2.
    EXPECT_EQ(cv().setReadPosition("c1", std::nullopt, 5, std::nullopt, std::nullopt, 100, 50),
              (ReadPosition{"c1", std::nullopt, 5, std::nullopt, std::nullopt, 50, 100, 1}));
    EXPECT_EQ(cv().setReadPosition("c2", "m", 5, 2, 1.5, 100).createdMs, 100);
    db.execute("UPDATE read_position SET v = 2 WHERE conversation_id = 'c1'");
    // A later save replaces the position and the update time but keeps the creation time and v.
    // The 999 passed as creation time is ignored in favour of the stored 50, and v stays at 2.
    ReadPosition later = cv().setReadPosition("c1", "m9", 9, 4, -3.5, 200, 999);
    EXPECT_EQ(later, (ReadPosition{"c1", "m9", 9, 4, -3.5, 50, 200, 2}));
    EXPECT_EQ(cv().readPositions().find("c1"), later);
    EXPECT_EQ(sqliteCodeOf(
                  [&] { cv().setReadPosition("nowhere", std::nullopt, 1, std::nullopt, std::nullopt, 1); }),
              19);
}

// An absent flag means leave it alone, which differs from false. The optional arguments are told
// apart by position alone, so a shifted one would silently set another flag.
TEST_F(ConversationRepositoryTest, UpdateStateChangesOnlyTheGivenFlags) {
    insert("c1");
    // Every flag absent still creates the row.
    ConversationState first = cv().updateState("c1", 100);
    EXPECT_EQ(first, (ConversationState{
                         .conversationID = "c1", .updatedMs = 100, .v = 1, .createdMs = 100, .rev = 1}));
    db.execute("UPDATE conversation_state SET needs_user = 1");

    // The one flag left out in the middle is purged. The flags that carry a time take it from the
    // call, so pinned, archived and hidden are all dated 200.
    ConversationState pinned =
        cv().updateState("c1", 200, true, true, ConversationStateArchiveReason::automatic, true, std::nullopt,
                         true, 150, "dev-1");
    EXPECT_TRUE(pinned.pinned && pinned.archived && pinned.hidden && pinned.unread);
    EXPECT_EQ(pinned.pinnedAtMs, 200);
    EXPECT_EQ(pinned.archivedAtMs, 200);
    EXPECT_EQ(pinned.archiveReason, ConversationStateArchiveReason::automatic);
    EXPECT_EQ(pinned.readThroughMs, 150);
    EXPECT_EQ(pinned.originDeviceID, "dev-1");
    EXPECT_EQ(pinned.rev, 2);

    // Pinned again keeps its first time; archived false clears its time and reason; the read mark may
    // move back; hidden and unread stay as they were.
    ConversationState later = cv().updateState("c1", 300, true, false, ConversationStateArchiveReason::user,
                                               std::nullopt, false, std::nullopt, 120);
    EXPECT_EQ(later.pinnedAtMs, 200);
    EXPECT_FALSE(later.archived);
    EXPECT_EQ(later.archivedAtMs, std::nullopt);
    EXPECT_EQ(later.archiveReason, std::nullopt);
    EXPECT_TRUE(later.hidden);
    EXPECT_EQ(later.hiddenAtMs, 200);
    EXPECT_FALSE(later.purged);
    EXPECT_EQ(later.purgedAtMs, std::nullopt);
    EXPECT_TRUE(later.unread);
    EXPECT_EQ(later.readThroughMs, 120);
    // No device is given in this call, so the one stored earlier remains.
    EXPECT_EQ(later.originDeviceID, "dev-1");
    EXPECT_EQ(later.createdMs, 100);
    EXPECT_EQ(later.updatedMs, 300);
    EXPECT_EQ(later.rev, 3);
    EXPECT_EQ(cv().conversationStates().find("c1"), later);
    EXPECT_EQ(count("SELECT needs_user FROM conversation_state"), 1);

    // Unpinning drops the time as well; only a repeated true preserves it.
    ConversationState unpinned = cv().updateState("c1", 400, false);
    EXPECT_EQ(unpinned.pinnedAtMs, std::nullopt);
    EXPECT_EQ(sqliteCodeOf([&] { cv().updateState("nowhere", 1, true); }), 19);
}

// Several threads update one state row through the same database object. If two calls read the
// same rev before writing, one increment would be lost and the total would fall short.
TEST_F(ConversationRepositoryTest, ConcurrentStateChangesAreEachCounted) {
    insert("c1");
    constexpr int threads = 4, calls = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < calls; ++i)
                cv().updateState("c1", t * 1000 + i, (i % 2) == 0, std::nullopt,
                                 ConversationStateArchiveReason::user, std::nullopt, std::nullopt,
                                 (t % 2) == 0);
        });
    for (auto& worker : workers)
        worker.join();
    // The first call creates the row at rev 1 and each of the others adds one, so 4 threads of 25
    // calls must end at 100. It is read only after the joins, when no update can still be running.
    EXPECT_EQ(cv().conversationStates().find("c1")->rev, threads * calls);
}

TEST_F(ConversationRepositoryTest, AReadOnlyDatabaseRefusesEveryWrite) {
    insert("c1");
    // Trashing at 1 with a retention of 1 makes c1 due at 2. purgeDue(100, 1) then has a row to
    // purge, so it has to attempt a write and be refused.
    cv().trash("c1", 1, 1);
    KXDB readOnly = account.readOnly();
    // This local variable hides the fixture's cv(), so the calls below go to the read-only handle.
    CVRepository cv = readOnly.cv();
    const std::vector<std::function<void()>> writes = {
        [&] { cv.insertConversation(conversationRow("c2")); },
        [&] { cv.trash("c1", 1, 1); },
        [&] { cv.restore("c1", 1); },
        [&] { cv.purge("c1", 1, 1); },
        [&] { cv.purgeDue(100, 1); },
        [&] { cv.addMessage("m", "c1", MessageRole::user, "event", 1); },
        [&] { cv.setReadPosition("c1", std::nullopt, 1, std::nullopt, std::nullopt, 1); },
        [&] { cv.updateState("c1", 1, true); },
        [&] { cv.conversations().remove("c1"); },
    };
    for (const auto& write : writes)
        EXPECT_EQ(errorOf(write), KXDBError::readOnly());
    // Reads still work.
    EXPECT_TRUE(cv.conversations().find("c1"));
}
