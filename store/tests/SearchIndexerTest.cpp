/*
 * Checks the writing side of full-text search: single entries through the indexer, and a backfill
 * that fills the index from existing rows. Both obey one setting, which counts as on when no row
 * exists. The backfill walks conversations first and messages second, in slices bounded by rows
 * and time, and keeps its place for each phase in sync_cursor so that the next slice can go on
 * from there. Switching off empties the index and removes those places, so switching on again has
 * to start over.
 */
#include "store/Search/SearchIndexer.hpp"

#include "store/Search/SearchBackfill.hpp"
#include "store/tests/SearchTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::store {
namespace {

using testing::SearchDatabase;
using namespace std::chrono_literals;

class SearchIndexerTest : public ::testing::Test {
protected:
    SearchDatabase data;
    SearchIndexer indexer{data.db, data.now()};

    void setting(const char* surface, const std::string& value, bool deleted = false) {
        data.db.execute(
            "INSERT OR REPLACE INTO setting (surface, key, scope, value_json, v, updated_ms, created_ms, "
            "rev, deleted_ms) VALUES (?, 'search.index_enabled', 'device', ?, 1, 1, 1, 0, ?)",
            {surface, value, deleted ? db::SQLiteValue(std::int64_t{3}) : db::SQLiteValue()});
    }
    std::int64_t count(const std::string& sql) { return data.count(sql); }
    // A table name cannot be a bound parameter, so it is joined into the SQL, while the search
    // expression is bound. Naming the table on the left of MATCH searches all its columns.
    std::int64_t matches(const char* table, const std::string& expression) {
        return data.count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE " + table + " MATCH ?",
                          {expression});
    }
};

TEST_F(SearchIndexerTest, TheSettingDecidesWithThePhoneSurfaceFirst) {
    EXPECT_TRUE(indexer.isEnabled()) << "no row at all";
    struct Case {
        std::string value;
        bool on;
    };
    // Just false and 0 switch off, with letter case, quotes and outer blanks ignored. Other
    // values, even null or a list holding false, leave the index on.
    const Case stored[] = {{"false", false}, {"0", false}, {"\"False\"", false}, {" false \n", false},
                           {"true", true},   {"1", true},  {"null", true},       {"[false]", true}};
    for (const auto& c : stored) {
        setting("phone", c.value);
        EXPECT_EQ(indexer.isEnabled(), c.on) << "'" << c.value << "'";
    }
    // Texts the table's JSON check keeps out, as another writer's reader might still meet them.
    const Case texts[] = {{"FALSE", false}, {" false ", false}, {"yes", true}, {"", true}};
    for (const auto& c : texts)
        EXPECT_EQ(SearchIndexer::enabledValue(c.value), c.on) << "'" << c.value << "'";
    setting("phone", "false");
    setting("mac", "true");
    EXPECT_FALSE(indexer.isEnabled());
    setting("phone", "false", true);
    EXPECT_TRUE(indexer.isEnabled()) << "a soft-deleted phone row gives way to the Mac's";
}

TEST_F(SearchIndexerTest, IndexesRemovesAndSwitchesOff) {
    data.conversation({"c1", std::nullopt, "preview words"});
    data.message("x1", "c1", "");
    data.message("x2", "c1", "");
    indexer.indexConversation("c1");
    indexer.indexMessage("x1", "first message");
    indexer.indexMessage("x2", "   ");
    EXPECT_EQ(indexer.conversationIndexCount(), 1);
    EXPECT_EQ(indexer.messageIndexCount(), 2) << "a text of blanks is an empty entry";
    EXPECT_EQ(matches("conversation_fts", "preview"), 1);
    indexer.indexMessage("x2", "");
    EXPECT_EQ(indexer.messageIndexCount(), 1);
    // An unknown id must add nothing. The count of 0 below proves it, since removing the messages
    // of "c1" would not take away a stray entry for another id.
    indexer.indexMessage("missing", "text");

    indexer.removeMessages(std::string_view("c1"));
    EXPECT_EQ(indexer.messageIndexCount(), 0);
    EXPECT_EQ(indexer.conversationIndexCount(), 1);

    indexer.indexMessage("x1", "first message");
    data.trash("c1");
    indexer.indexConversation("c1");
    EXPECT_EQ(indexer.conversationIndexCount(), 0) << "a trashed conversation loses its entries";
    EXPECT_EQ(indexer.messageIndexCount(), 0);

    data.db.execute("INSERT INTO sync_cursor (scope, key, value, updated_ms, v) VALUES ('search_backfill', "
                    "'conversation', 'done', 1, 1)");
    data.conversation({"c2", "title"});
    indexer.indexConversation("c2");
    // The stored "done" has to go together with the entries; if it stayed, a later backfill would
    // take the emptied index for complete.
    indexer.setEnabled(false);
    EXPECT_EQ(indexer.conversationIndexCount(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_cursor WHERE scope = 'search_backfill'"), 0);
    EXPECT_FALSE(indexer.isEnabled());
    indexer.indexConversation("c2");
    EXPECT_EQ(indexer.conversationIndexCount(), 0) << "off: nothing is indexed";
    indexer.setEnabled(true);
    EXPECT_EQ(indexer.conversationIndexCount(), 0) << "on only writes the setting";
    EXPECT_EQ(count("SELECT rev FROM setting WHERE surface = 'phone' AND key = 'search.index_enabled'"), 1);
    indexer.indexConversation("c2");
    indexer.setEnabled(false);
    // With the row gone the default is on again, so "c2" is really indexed before it is removed.
    // With the setting still off, the final 0 would prove nothing.
    data.db.execute("DELETE FROM setting");
    indexer.indexConversation("c2");
    indexer.removeConversation("c2");
    EXPECT_EQ(indexer.conversationIndexCount(), 0);
}

class SearchBackfillTest : public SearchIndexerTest {
protected:
    std::uint64_t uptime = 0;
    std::uint64_t step = 0;
    // Each clock reading adds step to uptime, so a test decides how much time a row seems to take.
    // With step 0 time stands still and the time budget cannot run out.
    SearchBackfill backfill{data.db, std::nullopt, {}, data.now(), [this] { return uptime += step; }};

    std::optional<std::string> cursor(const char* key) {
        return data.db.scalarText("SELECT value FROM sync_cursor WHERE scope = 'search_backfill' AND key = ?",
                                  {key});
    }
};

TEST_F(SearchBackfillTest, WalksConversationsThenMessagesInSlices) {
    EXPECT_EQ(backfill.run(0), SearchBackfill::Report{});
    for (int i = 0; i < 10; ++i)
        data.conversation({"c" + std::to_string(i), "title " + std::to_string(i)});
    // Nine titled conversations remain, and "none" makes ten, so slices of 4 visit 4, 4 and 2
    // rows.
    data.remove("c9");
    data.conversation({"none", "other", std::nullopt, "m1", "codex", std::nullopt});
    data.message("a", "c0", "alpha text");
    data.message("b", "none", "beta text");
    // These two bytes are not valid UTF-8, so a body marked as plain still gives no text. "d" is
    // the reverse case: readable bytes under a sealed format. Of the four messages only "a" is
    // indexed.
    data.message("c", "c1", "\xff\xfe sealed", 1, db::MessageBodyFormat::plain);
    data.message("d", "c1", "looks like text", 1, db::MessageBodyFormat::kxBoxV1);

    auto first = backfill.runSlice(4);
    EXPECT_EQ(first.kind, "conversation");
    EXPECT_EQ(first.rows, 4);
    EXPECT_FALSE(first.finished);
    EXPECT_EQ(cursor("conversation"), "4");
    backfill.runSlice(4);
    auto third = backfill.runSlice(4);
    EXPECT_EQ(third.rows, 2) << "the deleted conversation is not visited";
    EXPECT_EQ(cursor("conversation"), "done");
    EXPECT_FALSE(third.finished) << "messages remain";

    auto report = backfill.run(10, 1, 50ms);
    EXPECT_EQ(report.messagesIndexed, 1) << "no cache, sealed and invalid bodies give no text";
    EXPECT_TRUE(report.finished);
    EXPECT_EQ(cursor("message"), "done");
    EXPECT_EQ(matches("message_fts", "alpha"), 1);
    EXPECT_EQ(matches("message_fts", "looks"), 0) << "a sealed body that happens to be UTF-8 is no text";
    EXPECT_EQ(matches("conversation_fts", "title"), 9);

    // Up to five slices are allowed, but the first one finds both phases done and the run stops
    // there.
    EXPECT_EQ(backfill.run(5), (SearchBackfill::Report{1, 0, 0, true}));
    EXPECT_EQ(backfill.runSlice().kind, "done");
    EXPECT_TRUE(backfill.conversationIndexReady());

    backfill.disable();
    EXPECT_EQ(backfill.runSlice().kind, "disabled");
    EXPECT_EQ(backfill.run(3), (SearchBackfill::Report{1, 0, 0, true}));
    EXPECT_FALSE(backfill.conversationIndexReady());
    auto again = backfill.enable(1, 3);
    EXPECT_EQ(again.conversationsIndexed, 3) << "a switch-on starts from the first conversation";
}

TEST_F(SearchBackfillTest, TheBudgetStopsASliceAfterItsFirstRow) {
    for (int i = 0; i < 5; ++i)
        data.conversation({"c" + std::to_string(i), "t"});
    step = 10'000'000; // each reading of the clock is 10 ms later
    EXPECT_EQ(backfill.runSlice(200, 0ms).rows, 1);
    // Row one ends at 10 ms, row two at 20 and row three at 30, which is past 25. With the 0 ms
    // budget above, the first row is still handled, so each call makes progress.
    EXPECT_EQ(backfill.runSlice(200, 25ms).rows, 3);
    data.db.execute("UPDATE sync_cursor SET value = 'junk' WHERE key = 'conversation'");
    step = 0;
    EXPECT_EQ(backfill.runSlice(200, 50ms).rows, 5) << "an unreadable position restarts the phase";
}

TEST_F(SearchBackfillTest, ATextFunctionReadsEveryBody) {
    data.conversation({"c0", "t"});
    data.message("a", "c0", "sealed", 1, db::MessageBodyFormat::aesGcmV1);
    data.message("b", "c0", "sealed", 1, db::MessageBodyFormat::aesGcmV1);
    // The fixture's backfill has no text function and reads plain bodies alone. Here the function
    // is asked for sealed bodies too: its text for "a" is indexed, and its empty answer for "b"
    // adds no entry.
    SearchBackfill withText{
        data.db, std::nullopt,
        [](const std::string& id, const std::vector<std::uint8_t>&) -> std::optional<std::string> {
            if (id == "a")
                return "opened text";
            return std::string();
        },
        data.now()};
    auto report = withText.run(10);
    EXPECT_EQ(report.messagesIndexed, 1);
    EXPECT_EQ(matches("message_fts", "opened"), 1);
}

} // namespace
} // namespace zentrova::store
