/*
 * Moves conversations into the trash and out again, lists them and purges them, and compares the
 * conversation rows with the stored state document afterwards. The row carries trashed_ms and
 * purge_after_ms, the document an entry with its own trash state, and either of them can stop an
 * operation. Trashing is a coroutine, which the fixture drives to its end on its own io_context,
 * while the other calls return directly. A purge needs a trashed row, so tests trash first.
 */
#include "store/Conversations/ConversationTrashStore.hpp"

#include "db/KXDB.hpp"
#include "store/Conversations/TrashPurger.hpp"
#include "store/Sync/ConversationStateDocuments.hpp"
#include "store/tests/StoreDatabase.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::store;
namespace asio = boost::asio;

namespace {

// Seven days in milliseconds; a conversation trashed at 5'000 gets the purge time 604'805'000.
constexpr std::int64_t week = 604'800'000;

struct TrashFixture : ::testing::Test {
    fixtures::StoreDatabase store;
    std::int64_t clock = 1'000'000;
    ConversationTrashStore trash{store.db, [this] { return clock; }};
    asio::io_context io;

    // The sessions are made inactive because an active one counts as running and would bring in
    // the abort handler; the abort test switches one back on.
    TrashFixture() {
        for (const auto* id : {"a", "b", "c"}) {
            store.conversation(id, "m1", "claude", std::string("s-") + id);
            store.session(std::string("s-") + id, id);
            store.db.execute("UPDATE session SET active = 0 WHERE conversation_id = ?", {std::string(id)});
        }
    }
    // Blocks until the coroutine ends; future.get also rethrows what it threw. An io_context that
    // ran out of work stays stopped, so without restart a second call would run nothing and wait
    // on the future forever.
    TrashOperationResult run(std::vector<std::string> ids, std::optional<std::int64_t> at,
                             ConversationTrashStore::AbortHandler abort = {}) {
        auto future =
            asio::co_spawn(io, trash.trash(std::move(ids), at, std::move(abort), "dev-1"), asio::use_future);
        io.restart();
        io.run();
        return future.get();
    }
    // The name is pasted into the SQL, so pass literal column names. The row must exist, as the
    // result is dereferenced directly; nullopt means NULL.
    std::optional<std::int64_t> column(const std::string& id, const std::string& name) {
        return store.db
            .queryOne("SELECT " + name + " AS v FROM conversation WHERE conversation_id = ?", {id})
            ->optionalInt64("v");
    }
    ConvStateDoc document() {
        return ConversationStateDocuments::loadConversationState(store.db).value_or(ConvStateDoc{});
    }
    void tombstone(const std::string& id) {
        store.db.execute(
            "UPDATE conversation SET lifecycle = 'tombstone', deleted_ms = 1 WHERE conversation_id = ?",
            {id});
    }
};

} // namespace

TEST_F(TrashFixture, TrashAndRestoreStageTheDocuments) {
    store.conversation("gone", "m1", "claude");
    tombstone("gone");
    // The answer is sorted and free of duplicates: b, a, b gives a, b. A tombstoned id lands in
    // the last list beside an unknown one.
    auto result = run({"b", "a", "b", "nothing", "gone"}, 5'000);
    EXPECT_EQ(result, (TrashOperationResult{{"a", "b"}, {}, {"gone", "nothing"}}));
    EXPECT_EQ(column("a", "trashed_ms"), 5'000);
    EXPECT_EQ(column("a", "purge_after_ms"), 5'000 + week);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM conversation_state WHERE conversation_id = 'a'"), 1);
    ASSERT_NE(document().entry("a"), nullptr);
    EXPECT_TRUE(document().entry("a")->isTrashed());
    // Purge documents are loaded by machine and keyed by session id, hence s-a and not a.
    auto purgeDoc = ConversationStateDocuments::loadPurge("m1", store.db);
    ASSERT_TRUE(purgeDoc);
    EXPECT_EQ(purgeDoc->entries.at("s-a").trashedAt, 5'000);

    // Already trashed: no change, in no list.
    EXPECT_EQ(run({"a"}, 6'000), TrashOperationResult{});

    // Restore: the window closes exactly at the purge time.
    EXPECT_EQ(trash.restore({"a"}, 5'000 + week, "dev-1"), TrashOperationResult{});
    // One millisecond earlier, at 604'804'999, a can still come back. c was not in the trash and
    // so appears in no list.
    EXPECT_EQ(trash.restore({"a", "c", "nothing"}, 5'000 + week - 1, "dev-1"),
              (TrashOperationResult{{"a"}, {}, {"nothing"}}));
    EXPECT_EQ(column("a", "trashed_ms"), std::nullopt);
    EXPECT_FALSE(document().entry("a")->isTrashed());

    // A conversation the document marks purged is neither trashed nor restored here.
    auto doc = document();
    // The row of c stays live, so the empty result below comes from the document's mark alone.
    doc.entries["c"].purgedMs = 1;
    ConversationStateDocuments::save(doc, 1, store.db);
    EXPECT_EQ(run({"c"}, 7'000), TrashOperationResult{});
    EXPECT_EQ(column("c", "trashed_ms"), std::nullopt);
}

TEST_F(TrashFixture, RunningConversationsAreAbortedFirst) {
    std::vector<TrashAbortTarget> targets;
    std::vector<std::optional<std::int64_t>> trashedWhenCalled;
    auto abort = [&](const TrashAbortTarget& target) -> platform::Async<void> {
        // Reading the row inside the handler shows the order: nullopt means it was not yet trashed
        // when the abort ran.
        trashedWhenCalled.push_back(column(target.conversationID, "trashed_ms"));
        targets.push_back(target);
        co_return;
    };
    // Two signs of a running conversation are tried apart: a has an active session, b an inactive
    // one with its last turn marked running. c is marked running too but has no primary session,
    // so it is trashed without an abort.
    store.db.execute("UPDATE session SET active = 1 WHERE conversation_id = 'a'");
    store.db.execute("UPDATE conversation SET last_turn_outcome = 'running' WHERE conversation_id = 'b'");
    store.db.execute("UPDATE conversation SET primary_session_id = '', last_turn_outcome = 'running' WHERE "
                     "conversation_id = 'c'");
    EXPECT_EQ(run({"a", "b", "c"}, 5'000, abort).changed, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(targets, (std::vector<TrashAbortTarget>{{"a", "s-a", "m1"}, {"b", "s-b", "m1"}}));
    EXPECT_EQ(trashedWhenCalled, (std::vector<std::optional<std::int64_t>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(run({"a"}, 6'000, abort), TrashOperationResult{});
    EXPECT_EQ(targets.size(), 2u) << "an already trashed conversation is not aborted";
}

TEST_F(TrashFixture, ListsDueRowsAndPurges) {
    run({"a"}, 1'000);
    run({"b"}, 2'000);
    store.db.execute("UPDATE conversation SET title_native = 'Fix the build' WHERE conversation_id = 'b'");
    // Two rows are in the trash, yet a limit of 0 returns one: the limit is raised to at least 1.
    EXPECT_EQ(trash.list(std::nullopt, 0).size(), 1u);
    auto rows = trash.list(std::nullopt, 10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (TrashedConversation{"a", "m1", "claude", "会话", "s-a", 1'000, 1'000 + week}));
    EXPECT_EQ(rows[1].title, "Fix the build");
    // The purge time itself counts as due; one millisecond before it, a is not returned. b follows
    // 1'000 ms later.
    EXPECT_EQ(trash.due(1'000 + week, -5).size(), 1u);
    EXPECT_TRUE(trash.due(999 + week, 10).empty());
    std::string plan;
    for (const auto& line : trash.explainDueQuery(std::nullopt))
        plan += line;
    EXPECT_NE(plan.find("conversation_trash_due"), std::string::npos) << plan;

    EXPECT_FALSE(trash.purge("c", 50)) << "only trashed conversations are purged";
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM conversation_state WHERE conversation_id = 'c'"), 0);

    // A failing purge skips its row only.
    store.db.execute(
        "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON conversation WHEN OLD.conversation_id = 'a' BEGIN "
        "SELECT RAISE(ABORT, 'no'); END");
    TrashPurger purger(store.db, [this] { return clock; });
    // Both rows are due at this time, but the trigger makes the update of a fail, so b comes back
    // alone.
    auto purged = purger.runOnce(2'000 + week, 10);
    ASSERT_EQ(purged.size(), 1u);
    EXPECT_EQ(purged[0].conversationID, "b");
    EXPECT_EQ(
        store.count(
            "SELECT COUNT(*) FROM conversation WHERE conversation_id = 'b' AND lifecycle = 'tombstone'"),
        1);
    EXPECT_EQ(document().entry("b")->purgedMs, 2'000 + week);
    // a is still trashed and due, and nothing refuses its update any more. The empty result below
    // therefore comes from the failing query, which purgeDue turns into an empty list while list
    // throws.
    store.db.execute("DROP TRIGGER refuse");

    store.db.execute("DROP INDEX conversation_trash_due");
    EXPECT_TRUE(trash.purgeDue(2'000 + week, 10).empty()) << "the due query names a missing index";
    EXPECT_THROW(trash.list(std::nullopt, 10), std::exception);
}

TEST_F(TrashFixture, PurgingMarksTheDocumentEntry) {
    store.conversation("u", std::string(ConversationStateDocuments::unknownMachine), "codex", "s-u");
    run({"u", "a"}, 1'000);
    auto doc = document();
    // Dates the entry's last change after the coming purge at 50'000. The purge must still count
    // as newer, so updatedMs becomes 90'000 + 1.
    doc.entries["a"].updatedMs = 90'000;
    ConversationStateDocuments::save(doc, 1, store.db);

    EXPECT_TRUE(trash.purge("u", 50'000));
    const auto purged = document();
    const auto* entry = purged.entry("u");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->purgedMs, 50'000);
    EXPECT_EQ(entry->updatedMs, 50'000);
    EXPECT_EQ(entry->extra.at("native_status"), JSONValue("native unknown"));
    EXPECT_TRUE(trash.purge("a", 50'000));
    EXPECT_EQ(document().entry("a")->updatedMs, 90'001);
    EXPECT_EQ(document().entry("a")->extra.count("native_status"), 0u);
    EXPECT_FALSE(trash.purge("a", 60'000)) << "a tombstone is gone";
}

TEST_F(TrashFixture, ApplyingADocumentFollowsItsTrashState) {
    store.conversation("d", "m1", "claude");
    run({"b"}, 1'000);
    auto entry = [](std::optional<std::int64_t> restored, std::optional<std::int64_t> trashed,
                    std::optional<std::int64_t> purgeAfter,
                    std::optional<std::int64_t> purged = std::nullopt) {
        ConvStateEntry e;
        e.restoredMs = restored;
        e.trashedMs = trashed;
        e.purgeAfterMs = purgeAfter;
        e.purgedMs = purged;
        return e;
    };
    struct Case {
        std::string id;
        ConvStateEntry entry;
        std::optional<std::int64_t> trashed;
    };
    // b, trashed here at 1'000, has equal restored and trashed times and leaves the trash. a was
    // trashed at 6, after its restore at 5, and goes in with purge time 70. c lacks a purge time
    // and d has a negative trash time; both stay out.
    const std::vector<Case> cases{
        {"b", entry(1'000, 1'000, 9), std::nullopt},
        {"a", entry(5, 6, 70), 6},
        {"c", entry(std::nullopt, 6, std::nullopt), std::nullopt},
        {"d", entry(std::nullopt, -3, 70), std::nullopt},
    };
    ConvStateDoc doc;
    for (const auto& c : cases)
        doc.entries[c.id] = c.entry;
    store.conversation("p", "m1", "claude");
    doc.entries["p"] = entry(std::nullopt, std::nullopt, std::nullopt, 4'000);
    store.conversation("t", "m1", "claude");
    tombstone("t");
    doc.entries["t"] = entry(std::nullopt, std::nullopt, std::nullopt, 4'000);
    trash.apply(doc);
    for (const auto& c : cases)
        EXPECT_EQ(column(c.id, "trashed_ms"), c.trashed) << c.id;
    EXPECT_EQ(column("a", "purge_after_ms"), 70);
    EXPECT_EQ(
        store.count(
            "SELECT COUNT(*) FROM conversation WHERE conversation_id = 'p' AND lifecycle = 'tombstone'"),
        1);
    EXPECT_EQ(store.count("SELECT created_ms FROM conversation_state WHERE conversation_id = 'p'"), 4'000);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM conversation_state WHERE conversation_id = 't'"), 0);

    const auto revs = store.count("SELECT SUM(rev) FROM conversation");
    trash.apply(doc);
    EXPECT_EQ(store.count("SELECT SUM(rev) FROM conversation"), revs) << "a second run changes nothing";
}

TEST(TrashedConversationTest, RemainingDaysRoundUp) {
    // A started day counts as a whole one: 86'400'001 ms left gives 2, exactly one day gives 1.
    // Past the purge time the answer stays 0 instead of going negative.
    const std::int64_t day = 86'400'000, purgeAt = 10 * day;
    TrashedConversation row;
    row.purgeAfterMs = purgeAt;
    for (auto [at, days] :
         {std::pair{purgeAt, 0LL}, std::pair{purgeAt - 1, 1LL}, std::pair{purgeAt - day, 1LL},
          std::pair{purgeAt - day - 1, 2LL}, std::pair{purgeAt + 5, 0LL}})
        EXPECT_EQ(row.remainingDays(at), days) << at;
}
