/*
 * Runs the message calls of the API client against a scripted relay and checks both ends: what the
 * client returns and what the relay recorded. A test makes a client with api, drives its coroutine
 * with run, then reads the recorded requests through requests or journal. Answers queued with
 * relay.addFault must be in place before the call that uses them. Without one the relay answers
 * from the messages it holds, so in such a test the later expectations depend on the earlier
 * calls.
 */
#include "kit/tests/RelayEndpointFixture.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;
using zentrova::platform::Async;
using zentrova::platform::Json;
namespace json = zentrova::platform::json;

namespace {

class PeltoAPIMessagesIntegrationTest : public RelayEndpointFixture {
protected:
    // Gives the text after the question mark, or an empty string when there is none, so a call
    // without parameters can be compared in the same way as the others.
    static std::string query(const Json& request) {
        std::string url = request["url"];
        auto mark = url.find('?');
        return mark == std::string::npos ? "" : url.substr(mark + 1);
    }
    static std::vector<std::int64_t> seqs(const std::vector<SessionMessage>& messages) {
        std::vector<std::int64_t> out;
        for (const auto& m : messages)
            out.push_back(m.seq);
        return out;
    }
    /// A scripted page of the message route of session "s".
    void addPage(std::vector<std::int64_t> seqs, bool more) {
        Json messages = Json::array();
        for (auto seq : seqs)
            messages.push_back({{"id", "m" + std::to_string(seq)},
                                {"seq", seq},
                                {"content", {{"t", "encrypted"}, {"c", "x"}}},
                                {"createdAt", 1},
                                {"updatedAt", 1}});
        // Each page answers one request and is then used up, so pages added one after another are
        // served in the order they were added.
        Json fault = {{"match", {{"method", "GET"}, {"path", "/v3/sessions/s/messages"}}},
                      {"times", 1},
                      {"status", 200},
                      {"json", {{"messages", messages}, {"hasMore", more}}}};
        relay.addFault(json::writeCompact(fault));
    }
};

} // namespace

TEST_F(PeltoAPIMessagesIntegrationTest, SentMessagesComeBackWithReceiptsAndSequenceNumbers) {
    auto client = api("t");
    std::vector<OutgoingMessage> batch = {{"c/1", "l1"}, {"c2", "l2"}, {"c3", "l3"}};
    auto sent = run<SendMessagesResponse>([&] { return client.sendMessages("s", batch); });
    // The receipts are matched by local id and not by position, and at throws if one of the ids
    // was left unconfirmed.
    auto receipts = sent.confirmedReceipts(SendMessagesResponse::expectedLocalIDs({"l1", "l2", "l3"}));
    EXPECT_EQ(receipts.at("l1").seq, 1);
    EXPECT_EQ(receipts.at("l3").seq, 3);
    auto posts = requests("POST", "/v3/sessions/s/messages");
    ASSERT_EQ(posts.size(), 1u);
    // The body is compared as text, so the order of the members and the unescaped slash in c/1 are
    // part of what is checked.
    EXPECT_EQ(
        posts[0]["body"],
        R"({"messages":[{"content":"c/1","localId":"l1"},{"content":"c2","localId":"l2"},{"content":"c3","localId":"l3"}]})");

    // A local id the session holds gets its stored receipt back; an empty batch is sent as it is.
    auto again = run<SendMessagesResponse>([&] {
        return client.sendMessages("s", {{"c3", "l3"}, {"c4", "l4"}});
    });
    ASSERT_EQ(again.messages.size(), 2u);
    EXPECT_EQ(again.messages[0].seq, 3);
    // The resent l3 used up no number, so l4 gets 4, the one right after the first batch.
    EXPECT_EQ(again.messages[1].seq, 4);
    run<SendMessagesResponse>([&] { return client.sendMessages("s", {}); });
    EXPECT_EQ(requests("POST", "/v3/sessions/s/messages").back()["body"], R"({"messages":[]})");

    // The session now holds 1 to 4. The bound is exclusive, so after 1 with a limit of 2 gives 2
    // and 3, and message 4 is the reason hasMore is true.
    auto page =
        run<MessagePage>([&] { return client.messages("s", MessageQuery::afterSeq(1), 2, std::nullopt); });
    EXPECT_EQ(seqs(page.messages()), (std::vector<std::int64_t>{2, 3}));
    EXPECT_TRUE(page.hasMore());
    EXPECT_EQ(page.messages()[0].content.c, "c2");
    auto latest = run<MessagePage>([&] { return client.latestMessages("s", 2, std::nullopt); });
    // The newest two, still in ascending order.
    EXPECT_EQ(seqs(latest.messages()), (std::vector<std::int64_t>{3, 4}));
}

TEST_F(PeltoAPIMessagesIntegrationTest, PageQueriesInTheRelaysOrder) {
    auto client = api("t");
    struct Case {
        std::function<Async<MessagePage>()> call;
        std::string expected;
    };
    // The bound comes first, then limit, then max_bytes. A byte limit of 100000000 is lowered to
    // 67108864, a limit of 0 is left out and 1 is kept. The latest messages are asked for as those
    // before 2147483647, the largest signed 32-bit value.
    const std::vector<Case> cases = {
        {[&] { return client.messages("s", MessageQuery::afterSeq(10), 50, 100000000); },
         "after_seq=10&limit=50&max_bytes=67108864"},
        {[&] { return client.messages("s", std::nullopt, std::nullopt, 0); }, ""},
        {[&] { return client.messages("s", MessageQuery::beforeSeq(7), std::nullopt, 1); },
         "before_seq=7&max_bytes=1"},
        {[&] { return client.latestMessages("s", 20, std::nullopt); }, "before_seq=2147483647&limit=20"},
    };
    for (const auto& c : cases) {
        run<MessagePage>(c.call);
        // run has finished the call by now, so the last journal entry is the request of this case.
        EXPECT_EQ(query(journal().back()), c.expected);
    }
}

TEST_F(PeltoAPIMessagesIntegrationTest, AllMessagesStopsWhenNothingMoreOrNothingNewArrives) {
    auto client = api("t");
    struct Case {
        std::string name;
        std::vector<std::pair<std::vector<std::int64_t>, bool>> pages;
        std::vector<std::int64_t> expected;
        std::vector<std::string> queries;
    };
    // Every listing starts after 5 with a limit of 3. In the first case the page 6, 7, 8 moves the
    // cursor to 8, and the next page ends the listing because hasMore is false. The page 4, 5 does
    // not get past 5, so its messages are kept but no further request follows, although the relay
    // claims to have more.
    const std::vector<Case> cases = {
        {"two pages",
         {{{6, 7, 8}, true}, {{9}, false}},
         {6, 7, 8, 9},
         {"after_seq=5&limit=3", "after_seq=8&limit=3"}},
        {"more but empty", {{{}, true}}, {}, {"after_seq=5&limit=3"}},
        {"more but not past the cursor", {{{4, 5}, true}}, {4, 5}, {"after_seq=5&limit=3"}},
        {"overlapping pages keep their duplicates",
         {{{6, 7}, true}, {{7, 8}, false}},
         {6, 7, 7, 8},
         {"after_seq=5&limit=3", "after_seq=7&limit=3"}},
    };
    for (const auto& c : cases) {
        // Clears the recorded requests; otherwise the queries of earlier cases would turn up in
        // sent.
        relay.reset();
        for (const auto& [page, more] : c.pages)
            addPage(page, more);
        auto all = run<std::vector<SessionMessage>>([&] { return client.allMessages("s", 5, 3); });
        EXPECT_EQ(seqs(all), c.expected) << c.name;
        std::vector<std::string> sent;
        for (const auto& r : requests("GET", "/v3/sessions/s/messages"))
            sent.push_back(query(r));
        EXPECT_EQ(sent, c.queries) << c.name;
    }
}

TEST_F(PeltoAPIMessagesIntegrationTest, AcknowledgementsPassTheRelaysAnswerThrough) {
    auto client = api("t");
    const std::vector<RelayAckCursor> one = {{"s", 42}};
    const std::vector<RelayAckCursor> none;
    run([&]() -> Async<void> { co_await client.acknowledgeRelayMessages("phone-1", std::nullopt, one); });
    run([&]() -> Async<void> { co_await client.acknowledgeRelayMessages("phone-1", "2.1", none); });
    auto acks = requests("POST", "/v1/kx/ack");
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[0]["body"],
              R"({"clientId":"phone-1","kind":"phone","cursors":[{"sessionId":"s","ackedSeq":42}]})");
    // An empty cursor list is still sent as an array, while clientVersion appears only when the
    // caller gives one.
    EXPECT_EQ(acks[1]["body"], R"({"clientId":"phone-1","kind":"phone","cursors":[],"clientVersion":"2.1"})");

    // Each answer is a run of JSON members without braces, to be spliced into a fault below. An
    // empty body and success set to false both count as done on status 200. A failure takes its
    // text from the error member, and an empty body gives an empty text.
    const std::vector<std::pair<std::string, std::optional<PeltoAPIError>>> answers = {
        {R"("status":200,"body":"")", std::nullopt},
        {R"("status":200,"json":{"success":false})", std::nullopt},
        {R"("status":404,"json":{"error":"Session not found"})",
         PeltoAPIError::http(404, "Session not found")},
        {R"("status":405,"body":"")", PeltoAPIError::http(405, "")},
    };
    for (const auto& [answer, expected] : answers) {
        relay.addFault(R"({"match":{"path":"/v1/kx/ack"},"times":1,)" + answer + "}");
        auto call = [&]() -> Async<void> {
            co_await client.acknowledgeRelayMessages("c", std::nullopt, none);
        };
        if (expected)
            EXPECT_EQ(apiError(call), *expected) << answer;
        else
            EXPECT_NO_THROW(run(call)) << answer;
    }
    // A body that is present still has to decode: an array fails here, although the empty body
    // above was accepted.
    relay.addFault(R"({"match":{"path":"/v1/kx/ack"},"times":1,"status":200,"json":[1]})");
    EXPECT_EQ(apiError([&]() -> Async<void> {
                  co_await client.acknowledgeRelayMessages("c", std::nullopt, none);
              }).code,
              PeltoAPIError::Code::decoding);
}
