/*
 * Checks how a request for a page of sessions becomes query items, and which combinations of
 * parameters are refused before anything is sent. A query either pages, with order, cursor, limit
 * and changedSince, or asks for given ids, which replace the page. The tests join the items into
 * one string, so both their order and their values are compared. Message queries and the reading
 * of an order's raw value are checked at the end.
 */
#include "kit/Wire/SessionPageQuery.hpp"

#include "kit/Wire/MessageQuery.hpp"
#include "kit/Wire/PeltoAPIError.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;

namespace {

// Joins the items as name=value with "&" between them. Nothing is percent-encoded, so the comma
// between ids stays readable in the expected texts.
std::string sessionItems(const SessionPageQuery& query) {
    std::string text;
    for (const auto& item : query.queryItems())
        text += (text.empty() ? "" : "&") + item.name + "=" + item.value.value_or("");
    return text;
}

// Gives id0, id1 and so on without duplicates, so that 100 and 101 ids test both sides of the
// limit.
std::vector<std::string> idsOf(std::size_t count) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < count; ++i)
        ids.push_back("id" + std::to_string(i));
    return ids;
}

} // namespace

TEST(SessionPageQueryTest, PageModeItemsInTheRelaysOrder) {
    struct Case {
        SessionPageQuery query;
        std::string expected;
    };
    const auto activity = SessionOrder::activity;
    std::string joinedHundred;
    for (const auto& id : idsOf(100))
        joinedHundred += (joinedHundred.empty() ? "" : ",") + id;
    std::string accented;
    for (int i = 0; i < 128; ++i)
        accented += "e\xCC\x81";
    // Items come out as order, cursor, limit, changedSince, whichever fields are set. A cursor
    // that starts with "cursor_v2_" goes with the activity order and "c_7" with the default one.
    // The rows with 100 ids and with 128 characters sit exactly on the limits; the accented id is
    // 384 bytes long and still counts as 128.
    const std::vector<Case> cases = {
        {{}, ""},
        {{.limit = 50}, "limit=50"},
        {{.order = activity}, "order=activity"},
        {{.limit = 20, .order = activity}, "order=activity&limit=20"},
        {{.cursor = "cursor_v2_abc", .order = activity}, "order=activity&cursor=cursor_v2_abc"},
        {{.cursor = "c_7", .limit = 5, .changedSince = 1700000000000},
         "cursor=c_7&limit=5&changedSince=1700000000000"},
        // An empty cursor counts as absent; negative numbers are passed through.
        {{.cursor = "", .limit = -1, .changedSince = -5}, "limit=-1&changedSince=-5"},
        {{.cursor = "", .order = activity}, "order=activity"},
        // Ids replace the page: the limit is not sent, the ids keep their order.
        {{.cursor = "", .limit = 10, .ids = std::vector<std::string>{"b", "a"}}, "ids=b,a"},
        {{.ids = std::vector<std::string>{std::string(128, 'x')}}, "ids=" + std::string(128, 'x')},
        {{.ids = idsOf(100)}, "ids=" + joinedHundred},
        // 128 user-perceived characters of three bytes each.
        {{.ids = std::vector<std::string>{accented}}, "ids=" + accented},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sessionItems(c.query), c.expected) << c.expected;
}

TEST(SessionPageQueryTest, ConflictingParametersAreRefused) {
    const auto activity = SessionOrder::activity;
    // A cursor is bound to the order it was made for, so a mismatch either way is refused. Ids may
    // not be combined with a cursor, an order or changedSince, while a limit beside them is
    // dropped without an error. An id may not hold a comma, as the comma separates ids in the
    // query. An empty list is refused, not treated as absent.
    const std::vector<std::pair<std::string, SessionPageQuery>> cases = {
        {"activity cursor without the order", {.cursor = "cursor_v2_abc"}},
        {"default cursor with the activity order", {.cursor = "c_1", .order = activity}},
        {"no ids", {.ids = std::vector<std::string>{}}},
        {"101 ids", {.ids = idsOf(101)}},
        {"empty id", {.ids = std::vector<std::string>{"a", ""}}},
        {"id with a comma", {.ids = std::vector<std::string>{"a,b"}}},
        {"id of 129 characters", {.ids = std::vector<std::string>{std::string(129, 'x')}}},
        {"ids with changedSince", {.changedSince = 1, .ids = std::vector<std::string>{"a"}}},
        {"ids with an order", {.order = activity, .ids = std::vector<std::string>{"a"}}},
        {"ids with a cursor", {.cursor = "c_1", .ids = std::vector<std::string>{"a"}}},
    };
    for (const auto& [name, query] : cases) {
        try {
            // The call alone matters here. If it returns, the next line records a failure and the
            // loop goes on to the other rows; an exception of another type is not caught and fails
            // the test.
            query.queryItems();
            ADD_FAILURE() << name << " was accepted";
        } catch (const PeltoAPIError& e) {
            EXPECT_EQ(e, PeltoAPIError(PeltoAPIError::Code::conflictingQuery)) << name;
        }
    }
}

TEST(SessionPageQueryTest, MessageQueriesNameTheirSequenceNumber) {
    EXPECT_EQ(MessageQuery::afterSeq(41).queryItem(), (QueryItem{"after_seq", "41"}));
    EXPECT_EQ(MessageQuery::beforeSeq(7).queryItem(), (QueryItem{"before_seq", "7"}));
    EXPECT_EQ(sessionOrderFromRawValue("activity"), SessionOrder::activity);
    // The raw value is matched with its case, and an unknown one gives no order, not the default.
    EXPECT_EQ(sessionOrderFromRawValue("Activity"), std::nullopt);
}
