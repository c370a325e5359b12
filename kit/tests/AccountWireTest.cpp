/*
 * Checks the functions that turn a server address into a request URL, and a status, body and
 * headers into an AccountError. No request is sent, and the current time is passed in as a fixed
 * value, so waits worked out from a date do not depend on the clock. mapError and retryAfter meet
 * at the rate limit, where the wait read from the header becomes part of the error.
 */
#include "kit/Auth/AccountWire.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace std::chrono_literals;
using zentrova::platform::HttpHeaders;
using zentrova::platform::Url;
using Code = AccountError::Code;

namespace {

// The extra Content-Type field makes the lookup choose by name, and `name` is a parameter so that
// tests can vary its capitals.
HttpHeaders retryAfterHeader(const std::string& name, const std::string& value) {
    HttpHeaders headers;
    headers.set("Content-Type", "application/json");
    headers.set(name, value);
    return headers;
}

/// 2026-12-19 09:00:00 UTC.
const auto at0900 = std::chrono::system_clock::from_time_t(1797670800);

} // namespace

TEST(AccountWireTest, RoutesLiveUnderTheServerPath) {
    // The join has a single slash whether or not the server path ends in one. An existing escape
    // such as %20 must not turn into %2520, and the query and fragment have to stay behind the
    // appended route.
    const std::pair<const char*, const char*> cases[] = {
        {"https://kx.example", "https://kx.example/v1/kx/me"},
        {"https://kx.example/", "https://kx.example/v1/kx/me"},
        {"https://kx.example/base", "https://kx.example/base/v1/kx/me"},
        {"https://kx.example/api/", "https://kx.example/api/v1/kx/me"},
        {"http://127.0.0.1:8080/a%20b/?region=eu#top", "http://127.0.0.1:8080/a%20b/v1/kx/me?region=eu#top"},
    };
    for (const auto& [server, expected] : cases)
        EXPECT_EQ(AccountWire::url(*Url::parse(server), "me")->string(), expected) << server;
    EXPECT_FALSE(AccountWire::url(Url{}, "me"));
}

TEST(AccountWireTest, PathSegmentsKeepOnlyUnreservedCharacters) {
    // An unescaped slash would split one segment into two.
    EXPECT_EQ(AccountWire::pathSegment("a b/c"), "a%20b%2Fc");
    EXPECT_EQ(AccountWire::pathSegment("AZaz09-._~"), "AZaz09-._~");
    // The percent sign is escaped as well, so text that is already encoded would be encoded a
    // second time; pass raw text.
    EXPECT_EQ(AccountWire::pathSegment("?#%+"), "%3F%23%25%2B");
    EXPECT_EQ(AccountWire::pathSegment("\xE8\xAE\xBE"), "%E8%AE%BE"); // one CJK character, three bytes
}

TEST(AccountWireTest, TheServiceCodeWinsOverTheStatus) {
    struct Case {
        int status;
        std::string body;
        AccountError expected;
    };
    auto error = [](Code code) { return AccountError(code); };
    // A known code in the body decides whatever the status: 429 with weak_password is
    // weakPassword. Codes match by exact case, so "Code_Invalid" stays unknown. Without a usable
    // code the status decides, as for 404 with the number 42. "Account deleted" keeps its text
    // even at 401, where "something_new" falls back to invalidCredentials. mapError has no result
    // for success: 200 with an empty object is still an error.
    const Case cases[] = {
        {401, "", error(Code::invalidCredentials)},
        {401, "<html>gateway</html>", error(Code::invalidCredentials)},
        {401, R"({"error":"device_revoked"})", error(Code::deviceRevoked)},
        {401, R"({"error":"something_new"})", error(Code::invalidCredentials)},
        {401, R"({"error":"Account deleted"})", AccountError::unknown(401, std::string("Account deleted"))},
        {403, R"({"error":"Account deleted"})", AccountError::unknown(403, std::string("Account deleted"))},
        {429, R"({"error":"weak_password"})", error(Code::weakPassword)},
        {500, R"({"error":"not_found"})", error(Code::notFound)},
        {400, R"({"error":"Code_Invalid"})", AccountError::unknown(400, std::string("Code_Invalid"))},
        {400, R"({"error":"code_invalid"})", error(Code::codeInvalid)},
        {409, R"({"error":"already_migrated"})", error(Code::alreadyMigrated)},
        {403, R"({"error":"too_many_devices"})", error(Code::tooManyDevices)},
        {400, R"({"error":"no_password"})", error(Code::noPassword)},
        {200, R"({"error":"unavailable"})", error(Code::unavailable)},
        {503, "", error(Code::unavailable)},
        {404, R"({"error":42})", error(Code::notFound)},
        {429, "", AccountError::rateLimited(std::nullopt)},
        {500, "", AccountError::unknown(500, std::nullopt)},
        {502, "not json", AccountError::unknown(502, std::nullopt)},
        {200, "{}", AccountError::unknown(200, std::nullopt)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccountWire::mapError(c.status, c.body, {}, at0900), c.expected)
            << c.status << " " << c.body;
    // The code in the body makes this a rate limit although the status is 400, and the header's
    // wait is still picked up.
    EXPECT_EQ(AccountWire::mapError(400, R"({"error":"rate_limited"})", retryAfterHeader("Retry-After", "7"),
                                    at0900),
              AccountError::rateLimited(7s));
}

TEST(AccountWireTest, RetryAfterIsSecondsOrAnHTTPDate) {
    struct Case {
        const char* name;
        const char* value;
        std::optional<std::chrono::duration<double>> expected;
    };
    // A date counts from 09:00:00, so 09:02:00 gives 120 seconds; a past date gives 0, whereas a
    // negative number gives nothing. Blanks around a number are tolerated, but not before a date.
    // "nan" needs refusing because common number parsers accept it, and 31 February must not roll
    // over into March.
    const Case cases[] = {
        {"Retry-After", "120", 120s},
        {"RETRY-AFTER", "120", 120s},
        {"retry-after", " \t2.5\t ", 2500ms},
        {"Retry-After", "0", 0s},
        {"Retry-After", "-5", std::nullopt},
        {"Retry-After", "soon", std::nullopt},
        {"Retry-After", "", std::nullopt},
        {"Retry-After", "nan", std::nullopt},
        {"Retry-After", "Sat, 19 Dec 2026 09:02:00 GMT", 120s},
        {"Retry-After", "sat, 19 dec 2026 09:00:30 GMT", 30s},
        {"Retry-After", "Fri, 18 Dec 2026 09:00:00 GMT", 0s},
        {"Retry-After", " Sat, 19 Dec 2026 09:02:00 GMT", std::nullopt},
        {"Retry-After", "Sat, 19 Dec 2026 09:02:00 CET", std::nullopt},
        {"Retry-After", "Sat, 31 Feb 2026 09:02:00 GMT", std::nullopt},
        {"Retry-After", "Saturday, 19-Dec-26 09:02:00 GMT", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccountWire::retryAfter(retryAfterHeader(c.name, c.value), at0900), c.expected)
            << c.name << ": " << c.value;
    EXPECT_EQ(AccountWire::retryAfter({}, at0900), std::nullopt);
}
