/*
 * Tests how the answer to a batch of sent messages is matched against the local IDs that were
 * sent. expectedLocalIDs turns the outgoing IDs into a set before sending, and confirmedReceipts
 * later demands exactly one sound receipt for each ID in it. JSON decoding is equally strict: one
 * incomplete entry rejects the whole list, for receipts and for push tokens alike.
 */
#include "kit/Models/SendMessagesResponse.hpp"

#include "kit/Models/PushTokenPage.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

namespace {

// The fixed times 1 and 2 match createdAt and updatedAt in the JSON below, so a decoded receipt
// can be compared whole.
SentMessageReceipt receipt(std::string id, std::int64_t seq, std::optional<std::string> localId) {
    return SentMessageReceipt{std::move(id), seq, std::move(localId), 1, 2};
}

} // namespace

// Order does not matter, but relay ids, sequence numbers and local IDs must each be unique. Two
// receipts that both name "a" have the right count for {a, b}, yet "b" stays unconfirmed, so the
// answer is refused. A sequence number of 0 or an empty relay id is refused as well.
TEST(SendMessagesResponseTest, ReceiptsMustConfirmExactlyTheSentLocalIDs) {
    const std::set<std::string> ab{"a", "b"};
    struct Case {
        const char* name;
        std::vector<SentMessageReceipt> receipts;
        std::set<std::string> sent;
        bool confirms;
    } cases[] = {
        {"nothing sent", {}, {}, true},
        {"both", {receipt("r1", 1, "a"), receipt("r2", 2, "b")}, ab, true},
        {"both reversed", {receipt("r2", 2, "b"), receipt("r1", 1, "a")}, ab, true},
        {"one missing", {receipt("r1", 1, "a")}, ab, false},
        {"local id null", {receipt("r1", 1, "a"), receipt("r2", 2, std::nullopt)}, ab, false},
        {"local id empty", {receipt("r1", 1, "a"), receipt("r2", 2, "")}, ab, false},
        {"local id not sent", {receipt("r1", 1, "a"), receipt("r2", 2, "c")}, ab, false},
        {"same seq", {receipt("r1", 1, "a"), receipt("r2", 1, "b")}, ab, false},
        {"same id", {receipt("r1", 1, "a"), receipt("r1", 2, "b")}, ab, false},
        {"same local id", {receipt("r1", 1, "a"), receipt("r2", 2, "a")}, ab, false},
        {"seq zero", {receipt("r1", 0, "a"), receipt("r2", 2, "b")}, ab, false},
        {"empty relay id", {receipt("", 1, "a"), receipt("r2", 2, "b")}, ab, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendMessagesResponse response{c.receipts};
        if (c.confirms) {
            auto confirmed = response.confirmedReceipts(c.sent);
            ASSERT_EQ(confirmed.size(), c.sent.size());
            // The result is keyed by local ID, so each receipt is looked up by its own one,
            // whatever its place in the answer.
            for (const auto& r : c.receipts)
                EXPECT_EQ(confirmed.at(*r.localId), r);
        } else {
            try {
                response.confirmedReceipts(c.sent);
                ADD_FAILURE() << "confirmed";
            } catch (const PeltoAPIError& e) {
                EXPECT_EQ(e, PeltoAPIError(PeltoAPIError::Code::invalidResponse));
            }
        }
    }
}

TEST(SendMessagesResponseTest, ABatchThatCouldNeverBeConfirmedIsRefusedBeforeSending) {
    EXPECT_EQ(SendMessagesResponse::expectedLocalIDs({"a", "b"}), (std::set<std::string>{"a", "b"}));
    EXPECT_TRUE(SendMessagesResponse::expectedLocalIDs({}).empty());
    try {
        // The error names the repeated ID, so a caller can tell which message clashed.
        SendMessagesResponse::expectedLocalIDs({"a", "b", "a"});
        FAIL();
    } catch (const OutgoingBatchError& e) {
        EXPECT_EQ(e.code, OutgoingBatchError::Code::duplicateLocalID);
        EXPECT_EQ(e.localID, "a");
    }
    try {
        SendMessagesResponse::expectedLocalIDs({"a", ""});
        FAIL();
    } catch (const OutgoingBatchError& e) {
        EXPECT_EQ(e.code, OutgoingBatchError::Code::emptyLocalID);
    }
}

TEST(SendMessagesResponseTest, OneBadReceiptFailsTheWholeAnswer) {
    Json body =
        Json::parse(R"({"messages":[{"id":"r1","seq":1,"localId":"a","createdAt":1,"updatedAt":2}]})");
    auto response = body.get<SendMessagesResponse>();
    EXPECT_EQ(response.messages, (std::vector<SentMessageReceipt>{receipt("r1", 1, "a")}));
    EXPECT_EQ(Json(response), body);
    // The second receipt lacks seq. The good first one must not be returned alone, or the caller
    // would take a partial list for the full answer.
    body["messages"].push_back(Json::parse(R"({"id":"r2","localId":"b","createdAt":1,"updatedAt":2})"));
    EXPECT_THROW(body.get<SendMessagesResponse>(), JsonError);
    // A missing messages field is an error too, not an empty list.
    EXPECT_THROW(Json::object().get<SendMessagesResponse>(), JsonError);

    // The account's push tokens follow the same rule.
    Json tokens = Json::parse(R"({"tokens":[{"id":"t1","token":"x","createdAt":1,"updatedAt":2}]})");
    EXPECT_EQ(Json(tokens.get<PushTokenPage>()), tokens);
    // Here the token field is the missing one.
    tokens["tokens"].push_back(Json::parse(R"({"id":"t2","createdAt":1,"updatedAt":2})"));
    EXPECT_THROW(tokens.get<PushTokenPage>(), JsonError);
}
