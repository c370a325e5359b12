/*
 * Checks the reading side of full-text search: which conversations and messages a query finds, in
 * what order, and with which snippets. The fixture's helpers write a row and then index it, so a
 * search sees both the index entry and the row that filters apply to. Conversations are ordered by
 * rank and messages by time, and a full page hands out a cursor from which the next call goes on.
 * The last test crosses two index writers with two search paths to show that they agree on
 * Chinese, Japanese and Korean text.
 */
#include "store/Search/SearchService.hpp"

#include "store/Search/SearchIndexer.hpp"
#include "store/tests/SearchTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace zentrova::store {
namespace {

using testing::SearchDatabase;
using Ids = std::vector<std::string>;

class SearchServiceTest : public ::testing::Test {
protected:
    SearchDatabase data;
    SearchIndexer indexer{data.db, data.now()};
    SearchService service{data.db};

    void conversation(const SearchDatabase::Conversation& c) {
        data.conversation(c);
        indexer.indexConversation(c.id);
    }
    // The row and the index get the text separately, so an entry can hold words although the
    // stored body is marked as sealed. The snippet test depends on this.
    void message(const std::string& id, const std::string& conversationID, const std::string& text,
                 std::int64_t createdMs = 1, db::MessageBodyFormat format = db::MessageBodyFormat::plain) {
        data.message(id, conversationID, text, createdMs, format);
        indexer.indexMessage(id, text);
    }
    // Ids are sorted here, so these results say nothing about rank order. messagesFound keeps the
    // order of the service.
    Ids conversationsFound(const std::string& query, const SearchFilters& filters = {}) {
        Ids ids;
        for (const auto& hit : service.search(query, filters, 50).conversations)
            ids.push_back(hit.conversationID);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    Ids messagesFound(const std::string& query, const SearchFilters& filters = {}) {
        Ids ids;
        for (const auto& hit : service.search(query, filters, 50).messages)
            ids.push_back(hit.messageID);
        return ids;
    }
};

TEST_F(SearchServiceTest, EmptyQueriesAndPageSizes) {
    conversation({"c1", "hello"});
    EXPECT_EQ(service.search("   ", {}, 10), SearchPage::empty());
    EXPECT_EQ(service.search("-- !!", {}, 10), SearchPage::empty());
    EXPECT_EQ(service.search("hello", {}, 0), SearchPage::empty());
    auto page = service.search("hello", {}, 10);
    ASSERT_EQ(page.conversations.size(), 1u);
    EXPECT_EQ(page.conversations[0].title, "hello");
    EXPECT_EQ(page.conversations[0].scope, SearchScope::metadata);
    EXPECT_FALSE(page.conversationCursor);
}

TEST_F(SearchServiceTest, FiltersByComputerAgentAndVisibility) {
    conversation({"plain", "needle"});
    // This one never gets a state row and must still be found: no state counts as visible, just
    // like the row with three false flags on "plain".
    conversation({"nostate", "needle", std::nullopt, "m2", "claude"});
    conversation({"archived", "needle"});
    conversation({"hidden", "needle"});
    conversation({"purged", "needle"});
    conversation({"trashed", "needle"});
    data.state("plain", false, false, false);
    data.state("archived", true, false, false);
    data.state("hidden", false, true, false);
    data.state("purged", false, false, true);
    data.trash("trashed");
    EXPECT_EQ(conversationsFound("needle"), (Ids{"nostate", "plain"}));
    EXPECT_EQ(conversationsFound("needle", {.machine = "", .agent = ""}), (Ids{"nostate", "plain"}));
    EXPECT_EQ(conversationsFound("needle", {.machine = "m2"}), (Ids{"nostate"}));
    EXPECT_EQ(conversationsFound("needle", {.agent = "codex"}), (Ids{"plain"}));
    EXPECT_EQ(
        conversationsFound("needle", {.includeArchived = true, .includeHidden = true, .includeTrash = true}),
        (Ids{"archived", "hidden", "nostate", "plain", "purged", "trashed"}));

    // Messages take part only where the detail cache is partly or fully loaded.
    using State = db::ConversationDetailCacheState;
    const std::pair<const char*, std::optional<State>> caches[] = {{"none", State::none},
                                                                   {"loading", State::loading},
                                                                   {"partial", State::partial},
                                                                   {"absent", std::nullopt}};
    for (const auto& [id, cache] : caches) {
        conversation({std::string("k-") + id, "t", std::nullopt, "m1", "codex", cache});
        message(std::string("x-") + id, std::string("k-") + id, "haystack");
    }
    EXPECT_EQ(messagesFound("haystack"), (Ids{"x-partial"}));
}

TEST_F(SearchServiceTest, PagesWithKeysetCursorsAndNoHitTwice) {
    // Two titles give two groups of rank, 20 and 40 hits, so many hits tie and the cursor needs
    // more than the rank to tell them apart. A cursor with the rank alone could skip or repeat
    // hits at the page break.
    for (int i = 0; i < 60; ++i)
        conversation({"c" + std::to_string(100 + i), i % 3 == 0 ? "match match" : "match"});
    // The page size is capped at 50, so 500 does not return all 60.
    auto first = service.search("match", {}, 500);
    ASSERT_EQ(first.conversations.size(), 50u);
    ASSERT_TRUE(first.conversationCursor);
    auto second = service.search("match", {}, 50, first.conversationCursor);
    EXPECT_EQ(second.conversations.size(), 10u);
    EXPECT_FALSE(second.conversationCursor);
    std::set<std::string> seen;
    for (const auto& page : {first, second})
        for (const auto& hit : page.conversations)
            EXPECT_TRUE(seen.insert(hit.conversationID).second) << hit.conversationID;
    EXPECT_EQ(seen.size(), 60u);
    for (std::size_t i = 1; i < first.conversations.size(); ++i)
        EXPECT_LE(first.conversations[i - 1].rank, first.conversations[i].rank);

    conversation({"m", "messages"});
    message("a", "m", "word", 7);
    message("b", "m", "word", 7);
    message("c", "m", "word", 9);
    // Newest come first, and equal times go by id downwards: "c" at 9, then "b" and "a" at 7. The
    // cursor names the last hit shown, {7, "b"}, and the next page starts strictly after it with
    // "a".
    auto messages = service.search("word", {}, 2);
    EXPECT_EQ(messages.messages[0].messageID, "c");
    EXPECT_EQ(messages.messages[1].messageID, "b");
    ASSERT_TRUE(messages.messageCursor);
    EXPECT_EQ(*messages.messageCursor, (SearchCursor{7, "b"}));
    auto rest = service.search("word", {}, 2, std::nullopt, messages.messageCursor);
    ASSERT_EQ(rest.messages.size(), 1u);
    EXPECT_EQ(rest.messages[0].messageID, "a");
    // The cursor stores its key as a double because ranks use it too, but message times are whole
    // numbers. None of these values fits a 64-bit integer exactly, so the page is empty rather
    // than wrong.
    for (double bad : {std::nan(""), 7.5, 1e300, std::numeric_limits<double>::infinity()})
        EXPECT_TRUE(service.search("word", {}, 2, std::nullopt, SearchCursor{bad, "z"}).messages.empty())
            << bad;
}

TEST_F(SearchServiceTest, SnippetWindows) {
    std::string text(300, 'x');
    text.replace(10, 6, "target");
    auto early = SearchService::snippet("target", text);
    EXPECT_EQ(*early, text.substr(0, 64) + "…");
    std::string late(300, 'y');
    late.replace(290, 6, "target");
    // The window is 64 characters with the match in the middle: (64 - 6) / 2 = 29 before it, so it
    // starts at 290 - 29 = 261 and runs to the end of the text. In the early case the start is
    // held at 0. An ellipsis marks just the side that was cut.
    EXPECT_EQ(*SearchService::snippet("TARGET", late), "…" + late.substr(261));
    EXPECT_FALSE(SearchService::snippet("absent", text));
    EXPECT_FALSE(SearchService::snippet("", text));
    EXPECT_EQ(SearchService::snippet("cafe", "Un CAFÉ noir"), "Un CAFÉ noir");
    EXPECT_EQ(SearchService::snippetTerm("  \"quoted\" other"), "quoted");
    EXPECT_EQ(SearchService::snippetTerm("\"\" '"), "");
}

TEST_F(SearchServiceTest, MessageHitsCarrySnippetsAndGroups) {
    conversation({"A", "first"});
    conversation({"B", "second"});
    message("a1", "A", "the quick needle here", 30);
    message("b1", "B", "another needle", 20);
    message("a2", "A", "sealed", 10, db::MessageBodyFormat::kxBoxV1);
    // Replaces the entry made from the word "sealed", so "a2" is found by a word that its stored
    // body does not contain.
    indexer.indexMessage("a2", "needle inside the sealed body");
    auto page = service.search("\"needle\"", {}, 10);
    ASSERT_EQ(page.messages.size(), 3u);
    EXPECT_EQ(page.messages[0].snippet, "the quick needle here");
    EXPECT_EQ(page.messages[0].conversationTitle, "first");
    EXPECT_FALSE(page.messages[2].snippet) << "a sealed body without a decrypter has no snippet";
    // Groups stand in the order of their best placed hit: "A" leads with the message at 30 and
    // also takes the one at 10, although "B" has a hit between them.
    ASSERT_EQ(page.messageGroups.size(), 2u);
    EXPECT_EQ(page.messageGroups[0].conversationID, "A");
    EXPECT_EQ(page.messageGroups[0].hits.size(), 2u);
    EXPECT_EQ(page.messageGroups[1].conversationID, "B");

    SearchService decrypting{data.db, [](const std::string& id, const std::vector<std::uint8_t>&) {
                                 return id == "a2" ? std::optional<std::string>("opened needle")
                                                   : std::nullopt;
                             }};
    EXPECT_EQ(decrypting.search("needle", {}, 10).messages[2].snippet, "opened needle");

    for (int i = 0; i < 25; ++i)
        message("n" + std::to_string(100 + i), "B", "many needle", 100 + i);
    auto many = service.search("needle", {}, 50);
    ASSERT_EQ(many.messages.size(), 28u);
    EXPECT_TRUE(many.messages[19].snippet);
    // The hit at index 20 is "n104", a plain body that could give a snippet, so it is the limit
    // that leaves it out.
    EXPECT_FALSE(many.messages[20].snippet) << "snippets stop after twenty";
}

TEST_F(SearchServiceTest, QueriesUseTheFullTextIndex) {
    conversation({"c", "t"});
    for (const auto& lines :
         {service.conversationQueryPlan("word", {}), service.messageQueryPlan("word", {})}) {
        // SQLite uses this wording in a query plan when a virtual table answers the query, here
        // the full-text table.
        bool virtualIndex = false;
        for (const auto& line : lines)
            virtualIndex = virtualIndex || line.find("VIRTUAL TABLE INDEX") != std::string::npos;
        EXPECT_TRUE(virtualIndex);
    }
    EXPECT_TRUE(service.conversationQueryPlan("  ", {}).empty());
}

// Chinese, Japanese and Korean words of two or more characters inside longer runs, whichever writer
// indexed the text: the search indexer or the conversation tables' own search repository.
TEST_F(SearchServiceTest, AWordInsideACJKRunIsFoundByEveryPath) {
    // The two characters of "apart" both occur in the sentence but not side by side. They must
    // find nothing, which shows that a word is matched as a run and not as loose characters.
    struct Case {
        const char* sentence;
        const char* word;
        const char* apart;
    };
    const Case cases[] = {
        {"我们今天讨论数据库迁移方案", "数据库", "我论"},
        {"東京大学の研究室で実験する", "研究室", "東学"},
        {"오늘회의에서결정했습니다", "회의", "오의"},
    };
    int n = 0;
    for (const auto& c : cases) {
        for (bool repository : {false, true}) {
            const std::string id = "cjk" + std::to_string(n++);
            data.conversation({id + "t", c.sentence});
            // No title here, so this conversation can be found through its preview alone.
            data.conversation({id + "p", std::nullopt, std::string("预览") + c.sentence});
            data.message(id + "m", id + "t", c.sentence);
            if (repository) {
                auto search = data.cv().search();
                search.indexConversation(id + "t");
                search.indexConversation(id + "p");
                search.indexMessage(id + "m", c.sentence);
            } else {
                indexer.indexConversation(id + "t");
                indexer.indexConversation(id + "p");
                indexer.indexMessage(id + "m", c.sentence);
            }
            EXPECT_EQ(conversationsFound(c.word), (Ids{id + "p", id + "t"})) << c.word << repository;
            EXPECT_EQ(messagesFound(c.word), (Ids{id + "m"})) << c.word << repository;
            EXPECT_TRUE(conversationsFound(c.apart).empty()) << c.apart;
            Ids viaRepository;
            for (const auto& hit : data.cv().search().searchMessages(c.word, 50, false))
                viaRepository.push_back(hit.messageID);
            EXPECT_EQ(viaRepository, (Ids{id + "m"})) << c.word << repository;
            // This FTS5 command empties the index but leaves the conversation and message rows.
            // Without it, entries from the earlier rounds would still be there, and a sentence
            // indexed by the first writer would add its hits to the second writer's result.
            data.db.execute("INSERT INTO conversation_fts(conversation_fts) VALUES('delete-all')");
            data.db.execute("INSERT INTO message_fts(message_fts) VALUES('delete-all')");
        }
    }
}

} // namespace
} // namespace zentrova::store
