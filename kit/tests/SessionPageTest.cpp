/*
 * Checks how a page of sessions is read from JSON by two routes: SessionPage::decode, which takes
 * raw text and an optional logger, and the general Json conversion wrapped by nested. Both drop
 * unreadable rows and must then give equal pages. They differ on paging fields of the wrong type,
 * where decode throws and the general route falls back to defaults. A page with a missing or null
 * sessions array makes both throw.
 */
#include "kit/Models/SessionPage.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

namespace {

std::string sessionRow(const std::string& id) {
    return R"({"id":")" + id + R"(","seq":1,"createdAt":1,"updatedAt":2,"active":true,"activeAt":2,
        "metadataVersion":0,"agentStateVersion":0})";
}
// Complete except for seq, so the log line for this row can be checked for that field's name.
const std::string rowWithoutSeq =
    R"({"id":"bad","createdAt":1,"updatedAt":2,"active":true,"activeAt":2,"metadataVersion":0,"agentStateVersion":0})";

struct Lines {
    std::vector<std::string> lines;
    // The logger captures this, so the Lines object has to outlive any logger it hands out.
    PeltoAPILogger logger() {
        return PeltoAPILogger{[this](const std::string& line) { lines.push_back(line); }};
    }
};

std::vector<std::string> sessionIds(const SessionPage& page) {
    std::vector<std::string> out;
    for (const auto& s : page.sessions)
        out.push_back(s.id);
    return out;
}

// The general decoding path: the page as a value inside a larger document.
SessionPage nested(const std::string& body) {
    return Json::parse(body).get<SessionPage>();
}

} // namespace

TEST(SessionPageTest, BadRowsAreDroppedWithOneLogLineEach) {
    const std::string body = R"({"sessions":[)" + sessionRow("a") + "," + rowWithoutSeq + ",7," +
                             sessionRow("c") + R"(],"nextCursor":"cur","hasNext":true,"absent":["x"]})";
    Lines log;
    auto page = SessionPage::decode(body, log.logger());
    EXPECT_EQ(sessionIds(page), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(page.nextCursor, "cur");
    EXPECT_EQ(page.hasNext, true);
    EXPECT_EQ(page.absent, (std::vector<std::string>{"x"}));
    ASSERT_EQ(log.lines.size(), 2u);
    // The index is the position in the incoming array, not among the kept rows: the row without
    // seq is 1 and the bare number 7 is 2.
    EXPECT_TRUE(log.lines[0].starts_with("PeltoAPI skipped sessions[1]: ")) << log.lines[0];
    EXPECT_NE(log.lines[0].find("seq"), std::string::npos) << log.lines[0];
    EXPECT_TRUE(log.lines[1].starts_with("PeltoAPI skipped sessions[2]: ")) << log.lines[1];

    EXPECT_EQ(nested(body), page);
    EXPECT_EQ(SessionPage::decode(body), page); // the default logger drops the lines
}

TEST(SessionPageTest, PagingFieldsAreStrictOnlyInTheClientsOwnDecoding) {
    struct Case {
        const char* fields;
        bool clientFails;
        SessionPage nested;
    } cases[] = {
        {"", false, {}},
        {R"(,"hasNext":"yes")", true, {}},
        {R"(,"nextCursor":5)", true, {}},
        {R"(,"hasMore":"yes")", true, {}},
        {R"(,"absent":["x",1])", false, {}},
        {R"(,"absent":"x")", false, {}},
        {R"(,"nextCursor":null,"hasNext":false)", false, {{}, std::nullopt, false, {}}},
    };
    // One bad element empties the whole absent list, as ["x",1] shows, but that field does not
    // make decode throw.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        const std::string body = std::string(R"({"sessions":[])") + c.fields + "}";
        if (c.clientFails)
            EXPECT_THROW(SessionPage::decode(body), JsonError);
        else
            EXPECT_EQ(SessionPage::decode(body), c.nested);
        EXPECT_EQ(nested(body), c.nested);
    }
}

TEST(SessionPageTest, APageWithoutItsArrayFails) {
    Lines log;
    for (const char* body : {"{}", "[]", R"({"sessions":null})", R"({"sessions":{}})", "not json"}) {
        SCOPED_TRACE(body);
        EXPECT_THROW(SessionPage::decode(body, log.logger()), JsonError);
    }
    // A failure of the whole page is reported by the exception alone, with no skipped-row line.
    EXPECT_TRUE(log.lines.empty());
    for (const char* body : {"{}", "[]", R"({"sessions":null})", R"({"Sessions":[]})"})
        EXPECT_THROW(nested(body), JsonError) << body;
}
