/*
 * Checks full-text search over conversation titles, previews and message texts: how a query
 * becomes a match expression, what it finds, and how index entries follow the rows. The fixture's
 * helpers first store a row and then index it, because indexing needs the row to exist, and
 * queries come back as sorted ids. Text and queries are folded alike, Latin words match by prefix,
 * and runs of CJK characters match as phrases. The tests also cover entries written straight into
 * the index table, trash, purge, rollback and a read-only handle.
 */
#include "db/Repositories/CARepository.hpp"
#include "db/Repositories/CVRepository.hpp"
#include "db/tests/AccountDatabase.hpp"
#include "platform/text/SearchFolding.hpp"

#include <gtest/gtest.h>

using namespace zentrova::db;
using zentrova::db::testing::AccountDatabase;
using zentrova::db::testing::errorOf;

namespace {

class ConversationSearchTest : public ::testing::Test {
protected:
    void SetUp() override { db.ca().machines().upsert(Machine{.machineID = "m1", .v = 1}); }

    CVRepository cv() { return db.cv(); }
    CVSearchRepository search() { return db.cv().search(); }

    // Stores the conversation, then the optional preview, and indexes last. The preview text is
    // part of what gets indexed, so saving it after indexConversation would leave it unsearchable
    // until the next indexing.
    void conversation(const std::string& id, std::optional<std::string> user,
                      std::optional<std::string> native = std::nullopt,
                      std::optional<std::string> summary = std::nullopt,
                      std::optional<std::string> prompt = std::nullopt,
                      std::optional<std::string> preview = std::nullopt) {
        cv().insertConversation({.conversationID = id,
                                 .machineID = "m1",
                                 .agentID = "codex",
                                 .titleUser = user,
                                 .titleNative = native,
                                 .titleSummary = summary,
                                 .titlePrompt = prompt,
                                 .createdMs = 1,
                                 .updatedMs = 1,
                                 .lastActivityMs = 1,
                                 .v = 1});
        if (preview)
            cv().conversationPreviews().upsert({id, preview, std::nullopt, 1});
        search().indexConversation(id);
    }
    // The text goes to the index alone; the message row is stored without a body. A hit on it
    // therefore comes from the index entry.
    void message(const std::string& id, const std::string& conversationID, const std::string& text) {
        cv().addMessage(id, conversationID, MessageRole::agent, "event", 1);
        search().indexMessage(id, text);
    }
    // Sorts the ids so that tests compare which conversations match, not how they rank. The limit
    // of 50 is well above what these tests store.
    std::vector<std::string> conversationsFound(const std::string& query, bool includeTrash = false) {
        std::vector<std::string> ids;
        for (const auto& hit : search().searchConversations(query, 50, includeTrash))
            ids.push_back(hit.conversationID);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::vector<std::string> messagesFound(const std::string& query, bool includeTrash = false) {
        std::vector<std::string> ids;
        for (const auto& hit : search().searchMessages(query, 50, includeTrash))
            ids.push_back(hit.messageID);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::int64_t count(const std::string& sql) { return account.count(sql); }

    AccountDatabase account;
    KXDB& db = account.db;
};

using Ids = std::vector<std::string>;

} // namespace

// Punctuation and spaces separate terms, terms are joined with AND, and a query with no usable
// term gives no expression. At most eight terms are used: the ten single letters below stop at h.
// Quotes in the input act as separators and never reach the expression.
TEST(ConversationSearchExpressionTest, TermsAreFoldedRunsOfLettersMarksAndDigits) {
    struct Case {
        const char* query;
        std::optional<std::string> expression;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"  -- ,.;!? \t", std::nullopt},
        {"\u0301", std::nullopt}, // a mark alone folds to nothing
        {"foo-bar baz", "\"foo\"* AND \"bar\"* AND \"baz\"*"},
        {"don't", "\"don\"* AND \"t\"*"},
        {"a b c d e f g h i j",
         "\"a\"* AND \"b\"* AND \"c\"* AND \"d\"* AND \"e\"* AND \"f\"* AND \"g\"* AND \"h\"*"},
        {"Caf\u00E92 \u00DCn\u00EFcode 42", "\"cafe2\"* AND \"unicode\"* AND \"42\"*"},
        {"\uFF21\uFF22\uFF23", "\"abc\"*"},
        {"say \"hi\"", "\"say\"* AND \"hi\"*"},
        // A CJK run is the phrase of its characters; Latin after it keeps its prefix.
        {"\u5B63\u5EA6\u62A5\u544A\u603B\u7ED3", "\"\u5B63 \u5EA6 \u62A5 \u544A \u603B \u7ED3\""},
        {"\u62A5\u544Aabc", "\"\u62A5 \u544A abc\"*"},
        {"\u62A5\u544A\u3001\u603B\u7ED3", "\"\u62A5 \u544A\" AND \"\u603B \u7ED3\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVSearchRepository::matchExpression(c.query), c.expression) << c.query;
}

// Words in CJK text are not separated by spaces, so each character has to be searchable and a
// query word has to match neighbouring characters in order.
TEST_F(ConversationSearchTest, AWordInsideACJKRunIsFoundInTitlesPreviewsAndMessages) {
    conversation("title", "\u5B63\u5EA6\u62A5\u544A\u603B\u7ED3");
    conversation("preview", "other", std::nullopt, std::nullopt, std::nullopt,
                 "\u7B2C\u4E8C\u5B63\u5EA6\u62A5\u544A");
    conversation("none", "\u62A5\u7EB8"); // shares a character, not the word
    message("m1", "none", "\u672C\u5468\u7684\u5B63\u5EA6\u62A5\u544A\u603B\u7ED3\u5DF2\u5B8C\u6210");
    // Contains both characters of the first query, but apart and in reverse order. A search that
    // only required both to be present would find m2; the phrase must not.
    message("m2", "none", "\u544A\u522B\u62A5\u7EB8");

    EXPECT_EQ(conversationsFound("\u62A5\u544A"), (Ids{"preview", "title"}));
    EXPECT_EQ(messagesFound("\u62A5\u544A"), Ids{"m1"});
    // The space makes two phrases that may lie anywhere in the text. In m1 another word stands
    // between them.
    EXPECT_EQ(messagesFound("\u5B63\u5EA6 \u603B\u7ED3"), Ids{"m1"});
    EXPECT_EQ(conversationsFound("\u62A5"), (Ids{"none", "preview", "title"}));
}

TEST_F(ConversationSearchTest, LatinTermsMatchAsFoldedPrefixes) {
    conversation("c1", "Deploy the Caf\u00E9 service");
    message("m1", "c1", "R\u00C9SUM\u00C9 of \uFF32\uFF25\uFF30\uFF2F\uFF32\uFF34 v2");
    EXPECT_EQ(conversationsFound("cafe serv"), Ids{"c1"});
    EXPECT_EQ(conversationsFound("CAF\u00C9 dep"), Ids{"c1"});
    // Prefixes work one way: the query term may be shorter than the stored word, not longer, so
    // deployed does not find deploy. Since the terms are joined with AND, the match on service
    // does not help.
    EXPECT_TRUE(conversationsFound("service deployed").empty());
    EXPECT_EQ(messagesFound("resume report v2"), Ids{"m1"});
    // Full-width letters are folded in the query as in the stored text, so this full-width prefix
    // finds the word stored in full-width capitals.
    EXPECT_EQ(messagesFound("\uFF52\uFF45\uFF50"), Ids{"m1"});
}

// Two writers share one index table, so the text they store must have the same form. The test goes
// both ways: a row written by hand is found by this repository's search, and this repository's
// entry by a hand-written query.
TEST_F(ConversationSearchTest, EntriesOfEitherWriterAreFoundByTheOther) {
    conversation("c1", "t");
    cv().addMessage("ext", "c1", MessageRole::agent, "event", 1);
    // The search indexer writes the folded text under the message's rowid.
    db.execute("INSERT INTO message_fts (rowid, text) SELECT rowid, ? FROM message WHERE message_id = 'ext'",
               {zentrova::platform::text::foldForSearch("\uFF32eport \u5B63\u5EA6\u62A5\u544A")});
    EXPECT_EQ(messagesFound("report"), Ids{"ext"});
    EXPECT_EQ(messagesFound("\u62A5\u544A"), Ids{"ext"});

    // The indexer's queries are folded pieces as phrases; they find what this repository wrote.
    message("own", "c1", "\u6708\u5EA6\u62A5\u544A Summary");
    // Restricted to the message own because ext holds the same CJK word and would be counted too.
    // The piece has no trailing star, so a Latin piece has to match a whole word here, not a
    // prefix.
    auto indexerFinds = [&](const std::string& piece) {
        return count("SELECT COUNT(*) FROM message_fts JOIN message m ON m.rowid = message_fts.rowid "
                     "WHERE m.message_id = 'own' AND message_fts MATCH '\"" +
                     zentrova::platform::text::foldForSearch(piece) + "\"'");
    };
    EXPECT_EQ(indexerFinds("\u62A5\u544A"), 1);
    EXPECT_EQ(indexerFinds("SUMMARY"), 1);
}

// The title is the first non-empty one of user, native, summary and prompt, in that order; an
// empty string is passed over just like an absent one. With none left a fixed word is shown.
TEST_F(ConversationSearchTest, HitsCarryTheListTitleAndPreview) {
    struct Case {
        const char* id;
        std::optional<std::string> user, native, summary, prompt;
        const char* title;
    };
    const Case cases[] = {
        {"user", "U", "N", "S", "P", "U"},
        {"empty-user", "", "N", "S", "P", "N"},
        {"summary", std::nullopt, "", "S", "P", "S"},
        {"prompt", std::nullopt, std::nullopt, std::nullopt, "P", "P"},
        {"fallback", "", "", std::nullopt, "", "\u4F1A\u8BDD"},
    };
    // All the rows share the preview word zeta, so one query returns them whatever their titles
    // are.
    for (const Case& c : cases)
        conversation(c.id, c.user, c.native, c.summary, c.prompt, "zeta preview");
    // Given both a first and a last text, the hit shows the last one. The other rows have only the
    // first, which is shown instead.
    cv().conversationPreviews().upsert({"user", "first zeta", "last zeta", 2});
    search().indexConversation("user");
    for (const Case& c : cases) {
        auto hits = search().searchConversations("zeta", 10, false);
        ASSERT_FALSE(hits.empty()) << c.id;
        auto hit =
            std::find_if(hits.begin(), hits.end(), [&](const auto& h) { return h.conversationID == c.id; });
        ASSERT_NE(hit, hits.end()) << c.id;
        EXPECT_EQ(hit->title, c.title) << c.id;
        EXPECT_EQ(hit->project, "");
        EXPECT_EQ(hit->preview, std::string(c.id) == "user" ? "last zeta" : "zeta preview") << c.id;
    }
}

TEST_F(ConversationSearchTest, TrashLimitsAndRankOrder) {
    conversation("live", "alpha alpha alpha");
    conversation("trashed", "alpha beta");
    message("m-live", "live", "alpha");
    message("m-trashed", "trashed", "alpha");
    // Trashed after indexing and not indexed again. Search must still leave it out by default,
    // together with its messages, and find both again when the trash is included.
    cv().trash("trashed", 10, CVRetention::trashMs);

    EXPECT_EQ(conversationsFound("alpha"), Ids{"live"});
    EXPECT_EQ(conversationsFound("alpha", true), (Ids{"live", "trashed"}));
    EXPECT_EQ(messagesFound("alpha"), Ids{"m-live"});
    EXPECT_EQ(messagesFound("alpha", true), (Ids{"m-live", "m-trashed"}));

    auto ranked = search().searchConversations("alpha", 10, true);
    ASSERT_EQ(ranked.size(), 2u);
    // Hits come in ascending rank, so the smaller value is the better place.
    EXPECT_LE(ranked[0].rank, ranked[1].rank);
    EXPECT_EQ(search().searchConversations("alpha", 1, true).size(), 1u);
    for (std::int64_t limit : {0, -3}) {
        EXPECT_TRUE(search().searchConversations("alpha", limit, true).empty());
        EXPECT_TRUE(search().searchMessages("alpha", limit, true).empty());
    }
    // A query without terms gives an empty result, not a syntax error from the match expression.
    EXPECT_TRUE(search().searchConversations("!!!", 10, true).empty());

    // A purged conversation is found neither by itself nor by its messages.
    cv().purge("trashed", 20, CVRetention::tombstoneMs);
    EXPECT_EQ(conversationsFound("alpha", true), Ids{"live"});
    EXPECT_EQ(messagesFound("alpha", true), Ids{"m-live"});
}

// Indexing replaces the entry of a row instead of adding to it, fails for a row that does not
// exist, and removal of an unknown id does nothing.
TEST_F(ConversationSearchTest, IndexingRewritesOneEntryAndRemovalsAreQuiet) {
    conversation("c1", "old words");
    cv().conversations().upsert({.conversationID = "c1",
                                 .machineID = "m1",
                                 .agentID = "codex",
                                 .titleUser = "new words",
                                 .createdMs = 1,
                                 .updatedMs = 2,
                                 .lastActivityMs = 1,
                                 .v = 1});
    search().indexConversation("c1");
    // A count of 1 shows that the old entry was replaced; a second entry would keep the old title
    // searchable.
    EXPECT_EQ(count("SELECT COUNT(*) FROM conversation_fts"), 1);
    EXPECT_TRUE(conversationsFound("old").empty());
    EXPECT_EQ(conversationsFound("new"), Ids{"c1"});

    message("m1", "c1", "first text");
    search().indexMessage("m1", "second text");
    EXPECT_EQ(count("SELECT COUNT(*) FROM message_fts"), 1);
    EXPECT_TRUE(messagesFound("first").empty());

    // Inside a caller's transaction that fails, the rewrite goes with it and the old entry stays.
    EXPECT_THROW(db.transaction([&](KXDB&) {
        // Replacing an entry has to be part of the caller's transaction. Otherwise the throw below
        // would leave the third text, or no entry, in place of the second.
        search().indexMessage("m1", "third text");
        throw std::runtime_error("caller fails");
    }),
                 std::runtime_error);
    EXPECT_EQ(messagesFound("second"), Ids{"m1"});
    EXPECT_TRUE(messagesFound("third").empty());

    EXPECT_EQ(errorOf([&] { search().indexConversation("nowhere"); }),
              KXDBError::missingColumn("conversation nowhere"));
    EXPECT_EQ(errorOf([&] { search().indexMessage("nowhere", "x"); }),
              KXDBError::missingColumn("message nowhere"));
    EXPECT_NO_THROW(search().removeConversationFromIndex("nowhere"));
    EXPECT_NO_THROW(search().removeMessageFromIndex("nowhere"));

    {
        KXDB readOnly = account.readOnly();
        CVSearchRepository r = readOnly.cv().search();
        EXPECT_NO_THROW(r.removeMessageFromIndex("nowhere"));
        // The row is looked up before anything is written, so an unknown id reports the missing
        // row even on a read-only handle. For m1, which exists, the write is reached and refused.
        EXPECT_EQ(errorOf([&] { r.indexMessage("nowhere", "x"); }),
                  KXDBError::missingColumn("message nowhere"));
        EXPECT_EQ(errorOf([&] { r.indexMessage("m1", "x"); }), KXDBError::readOnly());
        EXPECT_EQ(errorOf([&] { r.removeMessageFromIndex("m1"); }), KXDBError::readOnly());
        EXPECT_EQ(errorOf([&] { r.clearAll(); }), KXDBError::readOnly());
        // The refused calls above left the entry intact, and searching needs no write access.
        EXPECT_EQ(r.searchMessages("second", 5, true).size(), 1u);
    }

    search().removeMessageFromIndex("m1");
    EXPECT_TRUE(messagesFound("second").empty());
    search().removeConversationFromIndex("c1");
    EXPECT_TRUE(conversationsFound("new").empty());

    // Removing the index entries left the rows themselves in place, so both can be indexed again
    // before clearAll.
    search().indexConversation("c1");
    search().indexMessage("m1", "again");
    search().clearAll();
    // Neither count can be negative, so a sum of 0 means both tables are empty.
    EXPECT_EQ(count("SELECT COUNT(*) FROM conversation_fts") + count("SELECT COUNT(*) FROM message_fts"), 0);
}
