/*
 * Checks the parts of the API client that need no relay: joining URLs, encoding path segments,
 * cutting error texts, reading the server's date and the constructor's demands on its arguments.
 * Apart from the constructor these are static functions, so the tests call them directly with
 * tables of inputs. The last test touches the process-wide diagnostics object and puts its value
 * back at the end.
 */
#include "kit/API/PeltoAPI.hpp"

#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/http/HttpResponse.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Url;

namespace {

// The base must be a valid URL, since the result of parse is used unchecked. Returning text lets
// the cases compare the exact encoding.
std::string joined(const std::string& base, const std::string& path, bool encodePath,
                   const std::vector<QueryItem>& query = {}) {
    return PeltoAPI::url(*Url::parse(base), path, encodePath, query).string();
}

} // namespace

TEST(PeltoAPITest, JoinsPathsOntoTheServerURL) {
    struct Case {
        std::string base;
        std::string path;
        bool encode;
        std::vector<QueryItem> query;
        std::string expected;
    };
    // One slash is kept where base and path meet, but doubled or trailing slashes within the path
    // stay. A query on the base survives only when the call brings no items of its own: old=1 is
    // kept in one case and replaced in the next. An item without a value is written as flag= with
    // nothing after it.
    const std::vector<Case> cases = {
        {"http://127.0.0.1:9/", "/v2/sessions", true, {}, "http://127.0.0.1:9/v2/sessions"},
        {"http://127.0.0.1:9/relay/", "/v1/kv", true, {}, "http://127.0.0.1:9/relay/v1/kv"},
        {"http://127.0.0.1:9", "v1//kv/", true, {}, "http://127.0.0.1:9/v1//kv/"},
        // Everything outside the unreserved set is encoded, letters beyond ASCII included.
        {"http://127.0.0.1:9", "/v1/kv/a b\xC3\xA9", true, {}, "http://127.0.0.1:9/v1/kv/a%20b%C3%A9"},
        {"http://127.0.0.1:9", "/v1/kv/ a.~  ", true, {}, "http://127.0.0.1:9/v1/kv/%20a.~%20%20"},
        {"http://127.0.0.1:9", "/v1/kv/a%2Fb", false, {}, "http://127.0.0.1:9/v1/kv/a%2Fb"},
        {"http://127.0.0.1:9/?old=1", "/v1/kv", true, {}, "http://127.0.0.1:9/v1/kv?old=1"},
        {"http://127.0.0.1:9/?old=1",
         "/v1/kv",
         true,
         {{"prefix", "inbox.数"}, {"flag", std::nullopt}, {"a&b", "c=d"}},
         "http://127.0.0.1:9/v1/kv?prefix=inbox.%E6%95%B0&flag=&a%26b=c%3Dd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joined(c.base, c.path, c.encode, c.query), c.expected) << c.path;
}

TEST(PeltoAPITest, IdentifiersCannotAddPathSegments) {
    EXPECT_EQ(PeltoAPI::encodedPathSegment("../kx/account"), "..%2Fkx%2Faccount");
    // The segment is already encoded, so the join must not encode again, or the percent sign of
    // %2F would itself become %25.
    EXPECT_EQ(joined("http://127.0.0.1:9",
                     "/v3/sessions/" + PeltoAPI::encodedPathSegment("../kx/account") + "/messages", false),
              "http://127.0.0.1:9/v3/sessions/..%2Fkx%2Faccount/messages");
    // Dots need no encoding, so encoding would leave these names as they are and they would still
    // act as path steps. An empty id would leave an empty segment. All three are refused.
    for (std::string bad : {"", ".", ".."})
        EXPECT_THROW(PeltoAPI::encodedPathSegment(bad), PeltoAPIError) << bad;
    // A dot segment in a path that is encoded here is refused rather than resolved.
    EXPECT_THROW(joined("http://127.0.0.1:9", "/v1/kv/../kx/account", true), PeltoAPIError);
    // With encoding turned off the path has to be valid as given; a bare space is an error and is
    // not repaired.
    EXPECT_THROW(joined("http://127.0.0.1:9", "/v1 kv", false), PeltoAPIError);
}

TEST(PeltoAPITest, ErrorBodyTextIsCutOnACharacterBoundary) {
    std::string chinese;
    // Eight characters of three bytes add 24 bytes a round, so the loop stops at exactly 600.
    while (chinese.size() < 600)
        chinese += "服务器暂时不可用";
    // The limit is 500 bytes. Bytes 499 and 500 would be the first two of the 167th character, so
    // the cut moves back to 498.
    auto text = PeltoAPI::errorBodyText(chinese);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->size(), 498u); // 166 whole three-byte characters
    EXPECT_EQ(*text, chinese.substr(0, 498));
    EXPECT_EQ(PeltoAPI::errorBodyText(std::string(700, 'x')), std::string(500, 'x'));
    EXPECT_EQ(PeltoAPI::errorBodyText(""), "");
    // Text that is not valid UTF-8 gives no value at all, whereas the empty body above gives an
    // empty text.
    EXPECT_EQ(PeltoAPI::errorBodyText("ok \xFF\xFE"), std::nullopt);
    EXPECT_EQ(PeltoAPI::errorBodyText("\xE6\x9C"), std::nullopt); // a short body that ends mid-character
}

TEST(PeltoAPITest, ReadsTheServerDateHeader) {
    auto with = [](std::optional<std::string> date) {
        zentrova::platform::HttpResponse response;
        if (date)
            response.headers.set("Date", *date);
        return PeltoAPI::serverDate(response);
    };
    auto instant = std::chrono::system_clock::from_time_t(784111777); // 1994-11-06T08:49:37Z
    EXPECT_EQ(with("Sun, 06 Nov 1994 08:49:37 GMT"), instant);
    // 09:49:37 in a zone one hour ahead is 08:49:37 in GMT, the same instant as above.
    EXPECT_EQ(with("Sun, 06 Nov 1994 09:49:37 GMT+01:00"), instant);
    // A missing header, the older form with the full weekday name, an ISO timestamp and an unknown
    // month all give no date and no exception.
    for (std::optional<std::string> bad :
         std::vector<std::optional<std::string>>{std::nullopt, "Sunday, 06-Nov-94 08:49:37 GMT",
                                                 "1994-11-06T08:49:37Z", "Sun, 06 Foo 1994 08:49:37 GMT"})
        EXPECT_EQ(with(bad), std::nullopt) << bad.value_or("<none>");
}

TEST(PeltoAPITest, AClientNeedsASessionAndASleeperAndChangesNothingProcessWide) {
    const auto relay = *Url::parse("https://relay.example");
    auto token = []() -> zentrova::platform::Async<std::string> { co_return "t"; };
    EXPECT_THROW(PeltoAPI(relay, token, nullptr, zentrova::kit::testsupport::systemSleeper()),
                 std::invalid_argument);
    // The retries wait on the sleeper the client holds; a client without one is not made.
    EXPECT_THROW(PeltoAPI(relay, token, PeltoAPI::defaultSession(), nullptr), std::invalid_argument);
    // The constructor that takes credentials makes the same demand for a sleeper.
    Credentials credentials;
    credentials.serverURL = relay;
    EXPECT_THROW(PeltoAPI(credentials, PeltoAPI::defaultSession(), nullptr), std::invalid_argument);

    auto& diagnostics = PeltoDiagnostics::shared();
    const auto before = diagnostics.serverURL();
    // Differs from the client's own address, so a constructor that overwrote the recorded one
    // would be noticed.
    const auto recorded = *Url::parse("https://recorded.example");
    diagnostics.setServerURL(recorded);
    const PeltoAPI client(relay, token, PeltoAPI::defaultSession(),
                          zentrova::kit::testsupport::systemSleeper());
    EXPECT_EQ(client.serverURL, relay);
    EXPECT_EQ(diagnostics.serverURL(), recorded);
    // The object is shared by the whole process, so later tests must find it as it was.
    diagnostics.setServerURL(before);
}
