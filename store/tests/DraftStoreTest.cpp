/*
 * Exercises storage of unsent drafts in two layers: DraftStore, which writes rows directly, and
 * ConversationDraftCarrier, which keeps a draft in memory while it cannot be written and flushes
 * it later. The store tests follow a row through save, clear and revival by its revision and
 * timestamps, then cover missing attachment files, session lookup, listing and pruning. The
 * carrier tests reuse the same fixture and add a switch that closes the database. Both layers
 * share one database and one clock, so a draft written through one can be checked through the
 * other.
 */
#include "store/Drafts/DraftStore.hpp"

#include "db/KXDB.hpp"
#include "store/Drafts/ConversationDraftCarrier.hpp"
#include "store/tests/StoreDatabase.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace zentrova;
using namespace zentrova::store;

namespace {

// Starts with two conversations, c1 and c2, whose sessions are s1 and s2. drafts reads clock on
// each call, so a test sets the time of a write by assigning to clock just before it.
struct DraftFixture : ::testing::Test {
    fixtures::StoreDatabase store;
    std::int64_t clock = 10'000;
    DraftStore drafts{store.db, [this] { return clock; }};

    DraftFixture() {
        store.conversation("c1", "m1", "claude", "s1");
        store.conversation("c2", "m1", "claude", "s2");
    }
    void alias(const std::string& kind, const std::string& value, const std::string& conversationID) {
        store.db.execute(
            "INSERT INTO conversation_alias (kind, value, conversation_id, source, created_ms) VALUES "
            "(?, ?, ?, 'phone', 1)",
            {kind, value, conversationID});
    }
    // Dereferences the result unchecked, so the conversation must already have a draft row. It
    // does not filter on deleted_ms, which lets tests inspect cleared rows too.
    db::SQLiteRow row(const std::string& conversationID) {
        return *store.db.queryOne("SELECT * FROM draft WHERE conversation_id = ?", {conversationID});
    }
    // Writes a single byte. The temporary stream is closed at the end of its statement, so the
    // file is complete on disk before the path is returned.
    std::filesystem::path file(const std::string& name) {
        auto path = store.dir / name;
        std::ofstream(path) << "x";
        return path;
    }
};

} // namespace

TEST_F(DraftFixture, ClearingBlanksTheRowAndASaveRevivesIt) {
    // An empty save with no earlier draft creates no row, so the presence is absent rather than
    // deleted.
    EXPECT_EQ(drafts.saveConversationDraft("", {}, "c1", "dev-a"), std::nullopt);
    EXPECT_EQ(drafts.conversationDraftPresence("c1"), DraftPresence::absent);

    auto saved = drafts.saveConversationDraft("   ", {}, "c1", "dev-a");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->text, "   ") << "the store does not trim";
    EXPECT_EQ(saved->rev, 1);
    const auto first = row("c1");
    EXPECT_EQ(first.text("fields_json"), "{\"dropped_attachments\":\"0\"}");

    clock = 11'000;
    // Clearing counts as a write: the revision rises from 1 to 2, deleted_ms takes the clock and
    // the fields become NULL, but the row itself stays.
    EXPECT_EQ(drafts.saveConversationDraft("", {}, "c1", std::nullopt), std::nullopt);
    auto cleared = row("c1");
    EXPECT_EQ(cleared.int64("rev"), 2);
    EXPECT_EQ(cleared.optionalInt64("deleted_ms"), 11'000);
    EXPECT_EQ(cleared.optionalText("fields_json"), std::nullopt);
    EXPECT_EQ(cleared.optionalText("origin_device_id"), "dev-a") << "a nil origin keeps the stored one";
    clock = 12'000;
    drafts.saveConversationDraft("", {}, "c1", "dev-b");
    EXPECT_EQ(row("c1").int64("rev"), 2) << "clearing a cleared draft changes nothing";
    EXPECT_EQ(drafts.loadConversationDraft("c1"), std::nullopt);
    EXPECT_EQ(drafts.conversationDraftPresence("c1"), DraftPresence::deleted);
    // The stamp still shows 11'000, the time of the first clear, although a second one came at
    // 12'000. This call is given a session ID, unlike the checks around it.
    EXPECT_EQ(drafts.conversationDraftStamp("s1"), (DraftStore::Stamp{11'000, true}));

    clock = 13'000;
    // The revived row keeps its draft_id and its creation time of 10'000, and the revision goes on
    // from 2 to 3 instead of starting over.
    saved = drafts.saveConversationDraft("back", {}, "c1", "dev-b");
    auto revived = row("c1");
    EXPECT_EQ(revived.text("draft_id"), first.text("draft_id"));
    EXPECT_EQ(revived.int64("created_ms"), 10'000);
    EXPECT_EQ(revived.optionalInt64("deleted_ms"), std::nullopt);
    EXPECT_EQ(revived.int64("rev"), 3);
    EXPECT_EQ(revived.int64("v"), 1);
    EXPECT_EQ(revived.optionalText("origin_device_id"), "dev-b");
    EXPECT_EQ(saved, (ConversationDraft{"c1", "back", {}, 0, 3, 10'000, 13'000}));
}

// Three kinds of attachment are covered: one whose file exists, one whose path leads nowhere and
// one without a path. The last has no file to check, so it is kept.
TEST_F(DraftFixture, AttachmentsWhoseFileIsGoneAreDroppedAndCounted) {
    const auto kept = file("kept.txt");
    const DraftAttachment present{"a1", "kept.txt", "text/plain", 1, kept.string(), "file"};
    const DraftAttachment missing{"a2", "gone.txt", std::nullopt, std::nullopt,
                                  (store.dir / "gone").string()};
    const DraftAttachment pathless{"a3", "pasted"};
    auto saved = drafts.saveConversationDraft("see", {present, missing, pathless}, "c1", std::nullopt);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->attachments, (std::vector<DraftAttachment>{present, pathless}));
    EXPECT_EQ(saved->droppedAttachmentCount, 1);
    // Compared as an exact string, so the key order matters. Optional values that are not set are
    // left out rather than written as null, as the entry for a3 shows.
    EXPECT_EQ(row("c1").text("attachments_json"),
              "[{\"id\":\"a1\",\"name\":\"kept.txt\",\"mime\":\"text/plain\",\"size\":1,\"kind\":\"file\","
              "\"local_path\":\"" +
                  kept.string() + "\"},{\"id\":\"a3\",\"name\":\"pasted\"}]");
    EXPECT_EQ(row("c1").text("fields_json"), "{\"dropped_attachments\":\"1\"}");

    // The file disappears after the save: the load drops it and writes the count back, nothing else.
    std::filesystem::remove(kept);
    // The clock moves to 20'000 after this snapshot, so a load that counted as an edit would show
    // up in updated_ms as well as in rev. The dropped count is 1 for the file lost now; it is not
    // added to the 1 from the save.
    const auto before = row("c1");
    clock = 20'000;
    auto loaded = drafts.loadConversationDraft("c1");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->attachments, (std::vector<DraftAttachment>{pathless}));
    EXPECT_EQ(loaded->droppedAttachmentCount, 1);
    EXPECT_EQ(row("c1").int64("rev"), before.int64("rev"));
    EXPECT_EQ(row("c1").int64("updated_ms"), before.int64("updated_ms"));

    // Empty text and only missing files: a live row without attachments that loads as nothing.
    EXPECT_EQ(drafts.saveConversationDraft("", {missing}, "c2", std::nullopt), std::nullopt);
    EXPECT_EQ(row("c2").optionalText("attachments_json"), std::nullopt);
    EXPECT_EQ(row("c2").text("text"), "");
    EXPECT_EQ(drafts.loadConversationDraft("c2"), std::nullopt);
    EXPECT_EQ(drafts.conversationDraftPresence("c2"), DraftPresence::active);

    // Stored JSON is read leniently but as a whole.
    store.db.execute(
        "UPDATE draft SET attachments_json = '[{\"id\":\"a\",\"name\":\"n\"},{\"id\":\"b\"}]', "
        "fields_json = '{\"n\":1,\"b\":true,\"a\":[1],\"s\":\"x\"}' WHERE conversation_id = 'c1'");
    // The second entry has no name, and this discards the whole list, including the valid first
    // entry. The draft still loads because its text is not empty.
    loaded = drafts.loadConversationDraft("c1");
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->attachments.empty());
    // Numbers and booleans become strings, with true read as "1". Nested values such as the array
    // are skipped, and JSON that is not an object yields no fields.
    EXPECT_EQ(DraftStore::decodeFields("{\"n\":1,\"b\":true,\"a\":[1],\"s\":\"x\"}"),
              (DraftStore::Fields{{"b", "1"}, {"n", "1"}, {"s", "x"}}));
    EXPECT_TRUE(DraftStore::decodeFields("[1]").empty());
}

// The aliases for "x" are added from weakest to strongest, so each new one must take over: tag
// beats lineage, and session beats both. An ID with no alias of its own, such as c3, is matched as
// a conversation ID.
TEST_F(DraftFixture, SessionsResolveByAliasRankThenByConversation) {
    store.conversation("c3", "m1", "claude");
    alias("lineage", "x", "c3");
    alias("tag", "x", "c2");
    EXPECT_EQ(drafts.conversationID("x"), "c2");
    alias("session", "x", "c1");
    EXPECT_EQ(drafts.conversationID("x"), "c1");
    EXPECT_EQ(drafts.conversationID("s2"), "c2");
    EXPECT_EQ(drafts.conversationID("c3"), "c3");
    EXPECT_EQ(drafts.conversationID(""), std::nullopt);
    EXPECT_EQ(drafts.conversationDraftPresenceForSession("nobody"), DraftPresence::absent);
    EXPECT_EQ(drafts.loadConversationDraftForSession("nobody"), std::nullopt);
    // Reads of an unknown session report nothing, but a save has to throw, since otherwise the
    // typed text would be lost without a sign.
    try {
        drafts.saveConversationDraftForSession("t", {}, "nobody", std::nullopt);
        FAIL();
    } catch (const DraftStoreError& error) {
        EXPECT_EQ(error.code, DraftStoreError::Code::conversationNotFound);
    }
    drafts.saveConversationDraftForSession("t", {}, "s2", std::nullopt);
    EXPECT_EQ(drafts.loadConversationDraft("c2")->text, "t");

    // Pins the lookup to the index draft_conv_scope_uq. A changed WHERE clause that stops using it
    // would still return correct rows, so the other checks would not notice.
    std::string plan;
    for (const auto& line : drafts.conversationDraftQueryPlan("c1"))
        plan += line;
    EXPECT_NE(plan.find("draft_conv_scope_uq"), std::string::npos) << plan;
}

TEST_F(DraftFixture, ListingAndPruning) {
    store.conversation("c3", "m1", "claude");
    store.conversation("c4", "m1", "claude");
    // The saves are made out of time order on purpose: c1 at 100, c2 at 300, c3 at 200 and c4 at
    // 50. The listing must therefore sort by update time, newest first, and not by insertion.
    clock = 100;
    drafts.saveConversationDraft("one", {}, "c1", std::nullopt);
    clock = 300;
    drafts.saveConversationDraft("two", {}, "c2", std::nullopt);
    clock = 200;
    drafts.saveConversationDraft("", {DraftAttachment{"a", "n"}}, "c3", std::nullopt);
    clock = 50;
    drafts.saveConversationDraft("gone", {}, "c4", std::nullopt);
    drafts.saveConversationDraft("", {}, "c4", std::nullopt);
    drafts.saveNewTaskDraft("task", {}, {}, std::nullopt);

    EXPECT_TRUE(drafts.allActiveConversationDrafts(0).empty());
    auto ids = [](const std::vector<ConversationDraft>& list) {
        std::vector<std::string> out;
        for (const auto& draft : list)
            out.push_back(draft.conversationID);
        return out;
    };
    EXPECT_EQ(ids(drafts.allActiveConversationDrafts(10)), (std::vector<std::string>{"c2", "c3", "c1"}));
    // Text-only drafts that fill the limit are the answer on their own.
    EXPECT_EQ(ids(drafts.allActiveConversationDrafts(2)), (std::vector<std::string>{"c2", "c1"}));

    // The cut-off itself is kept; cleared and new-task rows are untouched.
    clock = 1'000;
    // c1 at 100 is older than the cut-off and is cleared; c3 sits exactly at 200 and stays. c4 was
    // cleared earlier and keeps its time of 50, so it is neither counted nor rewritten.
    EXPECT_EQ(drafts.pruneConversationDrafts(200), 1);
    EXPECT_EQ(drafts.conversationDraftPresence("c1"), DraftPresence::deleted);
    EXPECT_EQ(drafts.conversationDraftPresence("c3"), DraftPresence::active);
    EXPECT_EQ(row("c4").int64("updated_ms"), 50);
    EXPECT_EQ(drafts.newTaskDraftPresence(), DraftPresence::active);
}

TEST_F(DraftFixture, TheNewTaskDraftKeepsItsFields) {
    EXPECT_EQ(drafts.newTaskDraftPresence(), DraftPresence::absent);
    // Unlike a conversation draft, an empty new-task draft is stored as a live row. Clearing it
    // takes the separate call further down.
    auto saved = drafts.saveNewTaskDraft("", {}, {}, std::nullopt);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->fields, (DraftStore::Fields{{"dropped_attachments", "0"}}));
    EXPECT_EQ(saved->rev, 1);
    // The caller's "9" is overwritten, because dropped_attachments holds the count made by the
    // save itself, here 0.
    saved = drafts.saveNewTaskDraft("go", {{"agent", "codex"}, {"dropped_attachments", "9"}}, {}, "dev");
    EXPECT_EQ(saved->fields, (DraftStore::Fields{{"agent", "codex"}, {"dropped_attachments", "0"}}));
    EXPECT_EQ(saved->rev, 2);
    drafts.clearNewTaskDraft(std::nullopt);
    EXPECT_EQ(drafts.newTaskDraftPresence(), DraftPresence::deleted);
    EXPECT_EQ(drafts.loadNewTaskDraft(), std::nullopt);
    saved = drafts.saveNewTaskDraft("again", {}, {}, std::nullopt);
    // The clear used revision 3, so the save that revives the row gets 4.
    EXPECT_EQ(saved->rev, 4);
}

// Two threads write the same rows over separate connections. For a conversation, whichever comes
// first inserts revision 1 and the other must find that row and raise it to 2, not fail on a
// second insert.
TEST_F(DraftFixture, FirstSavesFromTwoConnectionsDoNotCollide) {
    constexpr int conversations = 40;
    for (int i = 0; i < conversations; ++i)
        store.conversation("r" + std::to_string(i), "m1", "claude");
    db::KXDB other(store.dir / "kx.sqlite3", false, false);
    std::atomic<int> failures{0};
    auto run = [&](db::KXDB& database, const std::string& text) {
        DraftStore writer(database, [] { return std::int64_t{5}; });
        for (int i = 0; i < conversations; ++i) {
            // An exception that leaves a thread function ends the process, so failures are counted
            // here and checked after both joins.
            try {
                writer.saveConversationDraft(text, {}, "r" + std::to_string(i), std::nullopt);
                writer.saveNewTaskDraft(text, {}, {}, std::nullopt);
            } catch (...) {
                ++failures;
            }
        }
    };
    std::thread a([&] { run(store.db, "a"); });
    std::thread b([&] { run(other, "b"); });
    a.join();
    b.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM draft WHERE scope = 'conversation' AND rev = 2"),
              conversations);
    // There is one new-task row for all writers, so its revision counts each save: 40 from each
    // thread, 80 in total. A lower number would mean a lost update.
    EXPECT_EQ(store.count("SELECT rev FROM draft WHERE scope = 'new_task'"), 2 * conversations);
}

namespace {

// The carrier asks for the database through a lambda, so setting open to false makes it
// unavailable in the middle of a test. The pointer handed out owns nothing; the fixture keeps the
// database.
struct CarrierFixture : DraftFixture {
    bool open = true;
    ConversationDraftCarrier carrier{
        [this] { return open ? std::shared_ptr<db::KXDB>(std::shared_ptr<void>{}, &store.db) : nullptr; },
        [this] { return clock; }};
    std::int64_t failures() {
        return store.count(
            "SELECT COUNT(*) FROM diag_event WHERE kind = 'db_write_failed' AND error_domain = "
            "'drafts' AND raw_reason = 'conversation_draft'");
    }
};

} // namespace

TEST_F(CarrierFixture, DraftsWaitInMemoryUntilTheyCanBeWritten) {
    open = false;
    // save() returns false when the draft was not written to the database. The text is then held
    // in memory, where load() still finds it.
    EXPECT_FALSE(carrier.save("typed", {}, "s1"));
    EXPECT_EQ(carrier.load("s1"), "typed");
    EXPECT_FALSE(carrier.save("x", {}, "s2"));
    EXPECT_FALSE(carrier.save("", {}, "s2")) << "an empty save forgets the pending draft";
    EXPECT_EQ(carrier.pendingCount(), 1u);

    open = true;
    EXPECT_FALSE(carrier.save("early", {}, "unknown-session"));
    EXPECT_EQ(failures(), 0) << "an unresolved session is no failure";
    // s1 can now be resolved and is written out. The draft of the unknown session stays pending,
    // which leaves a count of one.
    carrier.flushPending();
    EXPECT_EQ(carrier.pendingCount(), 1u);
    EXPECT_EQ(drafts.loadConversationDraft("c1")->text, "typed");
    EXPECT_EQ(carrier.load("unknown-session"), "early");

    // The pending text wins over the stored one; a cleared draft loads as nothing.
    drafts.saveConversationDraft("newer", {}, "c1", std::nullopt);
    open = false;
    carrier.save("mine", {DraftAttachment{"a", "n"}}, "s1");
    open = true;
    EXPECT_EQ(carrier.load("s1"), "mine");
    EXPECT_EQ(carrier.attachments("s1").size(), 1u);
    // Removes both copies. Dropping just the pending text would bring the stored "newer" back on
    // the next load.
    carrier.remove("s1");
    EXPECT_EQ(carrier.load("s1"), "");
    EXPECT_EQ(drafts.conversationDraftPresence("c1"), DraftPresence::deleted);
    // The draft of the unknown session is still pending at this point, and this is what empties
    // the list.
    carrier.discardPending();
    EXPECT_EQ(carrier.pendingCount(), 0u);
}

TEST_F(CarrierFixture, AFailedWriteIsRecordedAndHeld) {
    // Fills the event table with 200 rows whose times run from 0 to 199. The failure recorded
    // below would be the 201st, so e1000, the oldest, has to make room for it.
    for (int i = 0; i < 200; ++i)
        store.db.execute("INSERT INTO diag_event (event_id, at_ms, kind) VALUES (?, ?, 'old')",
                         {"e" + std::to_string(1000 + i), std::int64_t{i}});
    // The trigger makes each insert into draft abort, which gives a real SQL error. It is a TEMP
    // trigger, so it works because the carrier uses this same connection.
    store.db.execute(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON draft BEGIN SELECT RAISE(ABORT, 'full'); END");
    EXPECT_FALSE(carrier.save("text", {}, "s1"));
    EXPECT_EQ(carrier.load("s1"), "text");
    EXPECT_EQ(failures(), 1);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM diag_event"), 200);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM diag_event WHERE event_id = 'e1000'"), 0);
    store.db.execute("DROP TRIGGER refuse");
    carrier.flushPending();
    EXPECT_EQ(carrier.pendingCount(), 0u);
}

TEST_F(CarrierFixture, ActivityCountsNonBlankDrafts) {
    store.conversation("c3", "m1", "claude", "s3");
    store.conversation("c4", "m1", "claude", "s4");
    clock = 7'000;
    drafts.saveConversationDraft("stored", {}, "c1", std::nullopt);
    drafts.saveConversationDraft("trashed", {}, "c3", std::nullopt);
    store.db.execute(
        "UPDATE conversation SET trashed_ms = 1, purge_after_ms = 2 WHERE conversation_id = 'c3'");
    // This text mixes a space, a tab and a non-ASCII character that also counts as blank, so c4
    // must not appear in the activity. The empty JSON list set next must not count as an
    // attachment either.
    drafts.saveConversationDraft(" \t\xE3\x80\x80", {}, "c4", std::nullopt);
    store.db.execute("UPDATE draft SET attachments_json = '[]' WHERE conversation_id = 'c4'");
    open = false;
    clock = 5'000;
    carrier.save("pending", {}, "s1");
    carrier.save("  \n", {}, "s2");
    // With the database closed just the pending drafts count, and the blank one for s2 is skipped.
    EXPECT_EQ(carrier.activityBySession(), (std::map<std::string, std::int64_t>{{"s1", 5'000}}));
    open = true;
    // s1 now has a pending draft from 5'000 and a stored one from 7'000, and the later time wins.
    // The trashed c3 is left out although it has text.
    EXPECT_EQ(carrier.activityBySession(), (std::map<std::string, std::int64_t>{{"s1", 7'000}}));

    // The stored rows date from 7'000, so the clock must pass that before they count as old. The
    // argument here is an age, unlike the timestamp that pruneConversationDrafts() takes: 0 clears
    // whatever is older than now, including the trashed and the blank draft.
    clock = 7'001;
    EXPECT_EQ(carrier.prune(0), 3);
    EXPECT_EQ(drafts.conversationDraftPresence("c1"), DraftPresence::deleted);
}
