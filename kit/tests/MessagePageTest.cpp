/*
 * Checks how a page of session messages is sorted, how its paging cursors are derived, and where
 * its two ways of decoding differ. MessagePage::decode takes body text and can log skipped rows,
 * while the plain JSON conversion starts from a parsed value and is more lenient about hasMore.
 */
#include "kit/Models/MessagePage.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

namespace {

Json row(const std::string& id, std::int64_t seq) {
    return {{"id", id},
            {"seq", seq},
            {"content", {{"t", "encrypted"}, {"c", "AA=="}}},
            {"createdAt", 1},
            {"updatedAt", 2}};
}

SessionMessage pageMessage(const std::string& id, std::int64_t seq) {
    return row(id, seq).get<SessionMessage>();
}

std::vector<std::string> messageIds(const MessagePage& page) {
    std::vector<std::string> out;
    for (const auto& m : page.messages())
        out.push_back(m.id);
    return out;
}

} // namespace

TEST(MessagePageTest, MessagesAreSortedBySeqKeepingTheRelaysOrderForTies) {
    MessagePage built(
        {pageMessage("five", 5), pageMessage("three", 3), pageMessage("four-a", 4), pageMessage("four-b", 4)},
        true);
    // four-a and four-b share seq 4 and must stay in the order given, so the sort has to be
    // stable.
    EXPECT_EQ(messageIds(built), (std::vector<std::string>{"three", "four-a", "four-b", "five"}));

    Json body{{"messages",
               {row("five", 5), row("three", 3), {{"id", "broken"}}, row("four-a", 4), row("four-b", 4)}},
              {"hasMore", true}};
    std::vector<std::string> lines;
    auto decoded =
        MessagePage::decode(body.dump(), PeltoAPILogger{[&](const std::string& l) { lines.push_back(l); }});
    // The row with only an id is skipped instead of failing the page. The logged index 2 is its
    // place in the relay's array, before sorting.
    EXPECT_EQ(decoded, built);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("PeltoAPI skipped messages[2]: ")) << lines[0];
    EXPECT_EQ(body.get<MessagePage>(), built);
}

TEST(MessagePageTest, CursorsOnlyWhenThereIsMore) {
    struct Case {
        const char* name;
        Json body;
        bool hasMore;
        std::optional<std::int64_t> before, after;
    } cases[] = {
        {"more", {{"messages", {row("a", 4), row("b", 3), row("c", 5)}}, {"hasMore", true}}, true, 3, 5},
        {"no more", {{"messages", {row("a", 4)}}, {"hasMore", false}}, false, std::nullopt, std::nullopt},
        {"hasNext is not hasMore",
         {{"messages", {row("a", 4)}}, {"hasNext", true}},
         false,
         std::nullopt,
         std::nullopt},
        {"more but empty",
         {{"messages", Json::array()}, {"hasMore", true}},
         true,
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same body goes through both decodings. With seqs 4, 3 and 5 the cursors are the
        // lowest (3) and the highest (5), whatever the order of the rows. An empty page has no seq
        // to offer, so its cursors stay empty even though hasMore is true.
        for (const auto& page : {MessagePage::decode(c.body.dump()), c.body.get<MessagePage>()}) {
            EXPECT_EQ(page.messagesHasMore(), c.hasMore); // both decodings always set it
            EXPECT_EQ(page.nextBeforeSeq(), c.before);
            EXPECT_EQ(page.nextAfterSeq(), c.after);
        }
    }
    // A page that was never decoded has no flag at all, and hasMore() reads that as false.
    EXPECT_EQ(MessagePage().messagesHasMore(), std::nullopt);
    EXPECT_FALSE(MessagePage().hasMore());
}

TEST(MessagePageTest, ABadHasMoreFailsOnlyTheClientsOwnDecoding) {
    Json body{{"messages", {row("a", 1)}}, {"hasMore", "yes"}, {"nextCursor", 5}};
    // The string "yes" makes decode throw, while the conversion below takes it as false and keeps
    // the messages. Neither tolerates an unusable message list: null fails decode and a missing
    // member fails the conversion.
    EXPECT_THROW(MessagePage::decode(body.dump()), JsonError);
    auto page = body.get<MessagePage>();
    EXPECT_EQ(page.messagesHasMore(), false);
    EXPECT_EQ(messageIds(page), (std::vector<std::string>{"a"}));

    EXPECT_THROW(MessagePage::decode(R"({"messages":null})"), JsonError);
    EXPECT_THROW(Json::parse(R"({"hasMore":true})").get<MessagePage>(), JsonError);
}
