// The account service client against the local relay's account routes: what each request carries,
// how each answer is judged, and what the diagnostics ring keeps.

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Auth/AccountWire.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/tests/AccountTestSupport.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "testing/Eventually.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace zentrova::platform;
using namespace std::chrono_literals;
using Code = AccountError::Code;

namespace {

// The expected Accept-Language header. It has two outcomes: "en" for English and "zh-Hans" for any
// other resolved language. The "lang" member of a request body is checked against the raw value of
// the language instead.
std::string accountExpectedLanguage() {
    return zentrova::domain::ZVLanguage::resolved() == zentrova::domain::ZVLanguage::en ? "en" : "zh-Hans";
}

// The device passed to the sign-in calls. deviceJSON below is the form in which the requests must
// carry it, so the two have to be changed together.
DeviceDescriptor device() {
    return DeviceDescriptor("local-1", DeviceDescriptor::Kind::macApp, "Studio", std::string("1.4.0"));
}

const Json deviceJSON = {{"id", "local-1"}, {"kind", "mac_app"}, {"name", "Studio"}, {"appVersion", "1.4.0"}};
const std::string secret32 = "0123456789abcdef0123456789abcdef";
// The Base64 form of secret32, as it travels in requests and answers; the two constants must stay
// in step.
const std::string secret32Base64 = "MDVwSqX3Smd4QFVyR4UkKvOzCfO5EHW1BKtgQvIoDXV=";
// Shared by the five routes that end in a sign-in. The secret is in Base64 here, while the
// expected LoginResult holds the raw bytes, so a match shows that the client decoded it.
const Json loginAnswer = {
    {"accountId", "acct-1"}, {"deviceId", "dev-1"}, {"token", "tok-new"}, {"secret", secret32Base64}};

// Scripts the local relay's answers for one test at a time. GoogleTest builds a new fixture for
// each test, so api is a new client each time, created before the test body runs.
class AccountClientIntegrationTest : public AccountRelayTest {
protected:
    /// Every request matching `method` and `path` answers `status` with `json`.
    void answer(const std::string& method, const std::string& path, int status, const Json& json) const {
        relay.addFault(
            Json{{"match", {{"method", method}, {"path", path}}}, {"status", status}, {"json", json}}.dump());
    }
    // Matches by path alone, whatever the method, and sends the body as it stands. That allows
    // what answer() cannot express: an empty body, text that is not JSON, and headers of the
    // test's choosing.
    void answerRaw(const std::string& path, int status, const std::string& body,
                   const Json& headers = Json::object()) const {
        relay.addFault(
            Json{{"match", {{"path", path}}}, {"status", status}, {"body", body}, {"headers", headers}}
                .dump());
    }
    std::shared_ptr<AccountClient> api = client();
};

} // namespace

// Runs in three stages: script an answer for each route, make the calls, then compare the relay's
// journal with a table. The comparison goes by position, so a call added or moved in the middle
// needs its row at the same place in the table.
TEST_F(AccountClientIntegrationTest, EachOperationSendsItsRequest) {
    answer("GET", "/v1/kx/capabilities", 200, {{"login", true}, {"migrate", true}, {"deleteCooling", false}});
    answer("POST", "/v1/kx/email/code", 202, Json::object());
    for (const char* path : {"/v1/kx/account/register", "/v1/kx/login", "/v1/kx/apple/login",
                             "/v1/kx/apple/register", "/v1/kx/password/reset"})
        answer("POST", path, 200, loginAnswer);
    answerRaw("/v1/kx/password/change", 200, "");
    answer("POST", "/v1/kx/migrate", 200, {{"migrated", true}, {"token", "tok-m"}, {"deviceId", "dev-m"}});
    answer("GET", "/v1/kx/me", 200, {{"hasPassword", true}, {"appleLinked", false}, {"migrated", false}});
    answer("GET", "/v1/kx/devices", 200, {{"devices", {{{"id", "dev-1"}, {"current", true}}}}});
    // The device id "a b/c" must arrive as a%20b%2Fc. With its slash left unescaped the id would
    // become two path segments, and this answer would not match.
    answerRaw("/v1/kx/devices/a%20b%2Fc", 204, "");
    answerRaw("/v1/kx/logout", 204, "");
    answerRaw("/v1/kx/account/signout-all", 204, "");
    answer("DELETE", "/v1/kx/account", 200, {{"deleted", false}, {"scheduled", true}, {"deleteAfterMs", 99}});
    answerRaw("/v1/kx/account/delete/cancel", 204, "");

    auto& c = *api;
    EXPECT_EQ(value(run<AccountCapabilities>([&] { return c.capabilities(); })),
              (AccountCapabilities{true, true, false}));
    EXPECT_TRUE(value(done([&] { return c.requestEmailCode("a@b.io", EmailCodePurpose::reset); })));
    // Same route as the call before, now with a token: the table expects no Authorization header
    // for the first and a bearer header for this one.
    EXPECT_TRUE(value(
        done([&] { return c.requestEmailCode("a@b.io", EmailCodePurpose::migrate, std::string("tok")); })));
    const LoginResult expected{"acct-1", "dev-1", "tok-new", secret32};
    EXPECT_EQ(value(run<LoginResult>([&] {
                  return c.registerAccount("a@b.io", "123456", "pw-long-enough", "PUBKEY==", secret32,
                                           device());
              })),
              expected);
    EXPECT_EQ(value(run<LoginResult>([&] { return c.login("a@b.io", "pw", device()); })), expected);
    EXPECT_EQ(value(run<LoginResult>([&] { return c.appleLogin("idt", "n1", device()); })), expected);
    EXPECT_EQ(
        value(run<LoginResult>([&] { return c.appleRegister("idt", "n1", "PUBKEY==", secret32, device()); })),
        expected);
    EXPECT_EQ(
        value(run<LoginResult>([&] { return c.resetPassword("a@b.io", "654321", "new-pw", device()); })),
        expected);
    EXPECT_TRUE(value(done([&] { return c.changePassword("tok", "old", "new"); })));
    // With the optional arguments absent the body must hold the secret alone. The next call passes
    // an e-mail address and a code, and these two members join it.
    EXPECT_EQ(value(run<MigrateResult>([&] {
                  return c.migrate("legacy-tok", secret32, std::nullopt, std::nullopt, std::nullopt);
              })),
              (MigrateResult{true, "tok-m", "dev-m"}));
    EXPECT_TRUE(value(run<MigrateResult>([&] {
                    return c.migrate("legacy-tok", secret32, std::string("a@b.io"), std::string("1"),
                                     std::nullopt);
                })).migrated);
    // The scripted profile says nothing of a deletion, which must read as none being scheduled.
    EXPECT_FALSE(value(run<AccountProfile>([&] { return c.me("tok"); })).deletionScheduled());
    EXPECT_EQ(value(run<std::vector<AccountDevice>>([&] { return c.devices("tok"); })).at(0).id, "dev-1");
    EXPECT_TRUE(value(done([&] { return c.revokeDevice("tok", "a b/c"); })));
    EXPECT_TRUE(value(done([&] { return c.logout("tok"); })));
    EXPECT_TRUE(
        value(done([&] { return c.signOutAll("tok", std::string("pw"), std::nullopt, std::nullopt); })));
    // With no proof of identity at all the request still posts an empty JSON object and its
    // content type, unlike logout, which sends no body.
    EXPECT_TRUE(value(done([&] { return c.signOutAll("tok", std::nullopt, std::nullopt, std::nullopt); })));
    EXPECT_EQ(value(run<AccountDeletionResult>([&] {
                  return c.deleteAccount("tok", std::nullopt, std::string("idt"), std::string("n2"),
                                         std::string("ac"));
              })),
              (AccountDeletionResult{false, true, 99}));
    EXPECT_TRUE(value(done([&] { return c.cancelDeletion("tok"); })));

    // An absent bearer means that the Authorization header must be missing, and an absent body
    // that the request must be empty and carry no Content-Type.
    struct Expected {
        const char* method;
        const char* path;
        std::optional<std::string> bearer;
        std::optional<Json> body;
    };
    const auto lang = std::string(zentrova::domain::ZVLanguage::resolved().rawValue());
    const Expected expectedRequests[] = {
        {"GET", "/v1/kx/capabilities", std::nullopt, std::nullopt},
        {"POST", "/v1/kx/email/code", std::nullopt,
         Json{{"email", "a@b.io"}, {"purpose", "reset"}, {"lang", lang}}},
        {"POST", "/v1/kx/email/code", "Bearer tok",
         Json{{"email", "a@b.io"}, {"purpose", "migrate"}, {"lang", lang}}},
        {"POST", "/v1/kx/account/register", std::nullopt,
         Json{{"email", "a@b.io"},
              {"code", "123456"},
              {"password", "pw-long-enough"},
              {"publicKey", "PUBKEY=="},
              {"secret", secret32Base64},
              {"device", deviceJSON}}},
        {"POST", "/v1/kx/login", std::nullopt,
         Json{{"email", "a@b.io"}, {"password", "pw"}, {"device", deviceJSON}}},
        {"POST", "/v1/kx/apple/login", std::nullopt,
         Json{{"identityToken", "idt"}, {"nonce", "n1"}, {"device", deviceJSON}}},
        {"POST", "/v1/kx/apple/register", std::nullopt,
         Json{{"identityToken", "idt"},
              {"nonce", "n1"},
              {"publicKey", "PUBKEY=="},
              {"secret", secret32Base64},
              {"device", deviceJSON}}},
        {"POST", "/v1/kx/password/reset", std::nullopt,
         Json{{"email", "a@b.io"}, {"code", "654321"}, {"newPassword", "new-pw"}, {"device", deviceJSON}}},
        {"POST", "/v1/kx/password/change", "Bearer tok", Json{{"current", "old"}, {"new", "new"}}},
        {"POST", "/v1/kx/migrate", "Bearer legacy-tok", Json{{"secret", secret32Base64}}},
        {"POST", "/v1/kx/migrate", "Bearer legacy-tok",
         Json{{"secret", secret32Base64}, {"email", "a@b.io"}, {"code", "1"}}},
        {"GET", "/v1/kx/me", "Bearer tok", std::nullopt},
        {"GET", "/v1/kx/devices", "Bearer tok", std::nullopt},
        {"DELETE", "/v1/kx/devices/a%20b%2Fc", "Bearer tok", std::nullopt},
        {"POST", "/v1/kx/logout", "Bearer tok", std::nullopt},
        {"POST", "/v1/kx/account/signout-all", "Bearer tok", Json{{"password", "pw"}}},
        {"POST", "/v1/kx/account/signout-all", "Bearer tok", Json::object()},
        {"DELETE", "/v1/kx/account", "Bearer tok",
         Json{{"identityToken", "idt"}, {"nonce", "n2"}, {"authorizationCode", "ac"}}},
        {"POST", "/v1/kx/account/delete/cancel", "Bearer tok", std::nullopt},
    };
    auto sent = requests();
    // Stops the test on a different count, since the loop below indexes both lists with the same
    // i; it also catches a request sent twice.
    ASSERT_EQ(sent.size(), std::size(expectedRequests));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto& request = sent[i];
        const auto& want = expectedRequests[i];
        EXPECT_EQ(request["method"], want.method) << i;
        EXPECT_EQ(request["url"], want.path) << i;
        EXPECT_EQ(header(request, "Authorization"), want.bearer) << want.path;
        EXPECT_EQ(header(request, "X-Pelto-Client"), "ios/1.0.0") << want.path;
        EXPECT_EQ(header(request, "Accept-Language"), accountExpectedLanguage()) << want.path;
        if (want.body) {
            EXPECT_EQ(header(request, "Content-Type"), "application/json") << want.path;
            // Compared as parsed JSON, so the spacing of the text does not matter.
            EXPECT_EQ(json::parse(request["body"].get<std::string>()), *want.body) << want.path;
        } else {
            // Nothing is posted, so nothing is labelled.
            EXPECT_EQ(header(request, "Content-Type"), std::nullopt) << want.path;
            EXPECT_EQ(request["body"], "") << want.path;
        }
    }
    // A 32-byte secret travels as 44 characters of Base64 with one "=".
    EXPECT_EQ(secret32Base64.size(), 44u);
}

TEST_F(AccountClientIntegrationTest, RequestPathsFollowTheServerPath) {
    // The outcome of the call is dropped, because only the path that reaches the relay counts. The
    // three bases cover a bare slash and a prefix with and without a trailing slash, which must
    // not lead to a double slash.
    for (const char* base : {"/", "/base", "/base/"})
        (void)done([&, c = client(base)] { return c->logout("tok"); });
    auto sent = requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["path"], "/v1/kx/logout");
    EXPECT_EQ(sent[1]["path"], "/base/v1/kx/logout");
    EXPECT_EQ(sent[2]["path"], "/base/v1/kx/logout");

    // An empty device id is refused before anything is sent.
    EXPECT_EQ(failure(done([&] { return api->revokeDevice("tok", ""); })),
              AccountError(Code::invalidResponse));
    // Still the three requests from the loop above, so the refused call left no trace at the
    // relay.
    EXPECT_EQ(requests().size(), 3u);
}

TEST_F(AccountClientIntegrationTest, EachAnswerIsJudgedByStatusAndCode) {
    // Called on the spot, so the date is fixed at the start of the test. It is formatted in UTC,
    // as an HTTP date requires.
    const auto inTwoMinutes = [] {
        auto when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + 120s);
        char text[64];
        std::tm parts{};
        gmtime_r(&when, &parts);
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
        return std::string(text);
    }();
    struct Case {
        const char* what;
        int status;
        std::string body;
        Json headers;
        AccountError expected;
    };
    // Retry-After is read leniently: a negative number or garbage leaves the delay unknown, while
    // a date in the past gives a delay of zero. A 500 with an HTML page counts like one without a
    // body, as neither yields an error text. A 200 can fail as well, when its body is not JSON or
    // lacks a member the profile needs.
    const Case cases[] = {
        {"429 with seconds", 429, "", {{"Retry-After", "120"}}, AccountError::rateLimited(120s)},
        {"429 with a negative delay",
         429,
         "",
         {{"Retry-After", "-5"}},
         AccountError::rateLimited(std::nullopt)},
        {"429 with garbage", 429, "", {{"Retry-After", "later"}}, AccountError::rateLimited(std::nullopt)},
        {"429 with a past date",
         429,
         "",
         {{"retry-after", "Sun, 06 Nov 1994 08:49:37 GMT"}},
         AccountError::rateLimited(0s)},
        {"503", 503, "", Json::object(), AccountError(Code::unavailable)},
        {"500 without a body", 500, "", Json::object(), AccountError::unknown(500, std::nullopt)},
        {"500 with an HTML page", 500, "<html>oops</html>", Json::object(),
         AccountError::unknown(500, std::nullopt)},
        {"401 without a body", 401, "", Json::object(), AccountError(Code::invalidCredentials)},
        {"409 with a code", 409, R"({"error":"already_migrated"})", Json::object(),
         AccountError(Code::alreadyMigrated)},
        {"200 that is no JSON", 200, "not json", Json::object(), AccountError(Code::invalidResponse)},
        {"200 without a member", 200, R"({"hasPassword":true})", Json::object(),
         AccountError(Code::invalidResponse)},
    };
    for (const auto& c : cases) {
        // The cases script the same path one after another, so the relay is reset before each one
        // gets its answer.
        relay.reset();
        answerRaw("/v1/kx/me", c.status, c.body, c.headers);
        auto outcome = run<AccountProfile>([&] { return api->me("tok"); });
        auto error = outcome.errorAs<AccountError>();
        // Ends the test when the call succeeded or failed with another type of error, because the
        // next line dereferences the result.
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(*error, c.expected) << c.what;
    }

    // An HTTP date two minutes ahead.
    relay.reset();
    answerRaw("/v1/kx/me", 429, "", {{"RETRY-AFTER", inTwoMinutes}});
    auto limited = run<AccountProfile>([&] { return api->me("tok"); }).errorAs<AccountError>();
    ASSERT_TRUE(limited && limited->retryAfter);
    // The date was fixed before the table of cases ran and has whole seconds, so the delay comes
    // out a little under 120; 3 seconds of tolerance absorb that. The header name is in capitals
    // here and in lower case in one case above, so its case must not matter.
    EXPECT_NEAR(limited->retryAfter->count(), 120, 3);

    // The e-mail code is sent exactly on 202: 200 is a failure, 202 without a body a success.
    relay.reset();
    answerRaw("/v1/kx/email/code", 200, R"({"sent":true})");
    EXPECT_EQ(failure(done([&] { return api->requestEmailCode("a@b.io", EmailCodePurpose::registration); })),
              AccountError::unknown(200, std::nullopt));
    relay.reset();
    answerRaw("/v1/kx/email/code", 202, "");
    EXPECT_TRUE(value(done([&] { return api->requestEmailCode("a@b.io", EmailCodePurpose::registration); })));
}

TEST_F(AccountClientIntegrationTest, ADeletedAccountIsConfirmedOnceAndOnlyWithAToken) {
    // Has to exist before the first call, as it collects the notices that the calls give out.
    AccountNotices notices;
    answerRaw("/v1/kx/me", 401, R"({"error":"Account deleted"})");
    answerRaw("/v1/kx/capabilities", 401, R"({"error":"Account deleted"})");
    EXPECT_EQ(run<AccountProfile>([&] { return api->me("tok-gone"); }).errorAs<AccountError>(),
              AccountError::unknown(401, std::string("Account deleted")));
    ASSERT_EQ(notices.deleted.size(), 1u);
    // The notice must fit the credentials that were refused: the token of the call together with
    // the address of this server.
    EXPECT_TRUE(notices.deleted[0].matches(
        Credentials{"tok-gone", secret32, server(), std::string("email"), std::nullopt}));
    // The same 401 on a route that is called without a token. The error is the same, but there is
    // no sign-in it could be tied to, so the count checked next stays at 1.
    EXPECT_EQ(run<AccountCapabilities>([&] { return api->capabilities(); }).errorAs<AccountError>(),
              AccountError::unknown(401, std::string("Account deleted")));
    EXPECT_EQ(notices.deleted.size(), 1u) << "a call without a token confirms nothing";

    // A revoked device is reported to the rest of the application as well.
    relay.reset();
    answerRaw("/v1/kx/devices", 401, R"({"error":"device_revoked"})");
    EXPECT_EQ(
        run<std::vector<AccountDevice>>([&] { return api->devices("tok-revoked"); }).errorAs<AccountError>(),
        AccountError(Code::deviceRevoked));
    ASSERT_EQ(notices.revoked.size(), 1u);
    // The notice names the token and the server, so a receiver can tell which sign-in was revoked.
    EXPECT_EQ(notices.revoked[0].token, "tok-revoked");
    EXPECT_EQ(notices.revoked[0].serverURL, server());
}

TEST_F(AccountClientIntegrationTest, AStalledAnswerTimesOutAndACancelledCallStaysACancellation) {
    relay.addFault(R"({"match":{"path":"/v1/kx/me"},"delayMs":5000,"status":200,"json":{}})");
    // Gives up after 300 ms, while the relay holds its answer back for 5000 ms, so the timeout
    // comes first by a wide margin.
    auto impatient = client("", 300ms);
    auto timedOut = run<AccountProfile>([&] { return impatient->me("tok-SECRET"); }).errorAs<AccountError>();
    EXPECT_EQ(timedOut, AccountError::network(static_cast<int>(URLError::Code::timedOut)));
    auto events = diagnostics.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "http");
    EXPECT_EQ(events[0].method, "GET");
    EXPECT_EQ(events[0].path, "/v1/kx/me");
    EXPECT_EQ(events[0].errorCode, static_cast<int>(URLError::Code::timedOut));
    EXPECT_EQ(events[0].errorDomain, std::string(URLError::domain));
    // No answer came, so there is no status; the event carries the URL error's code and domain
    // instead.
    EXPECT_FALSE(events[0].statusCode);

    // The calling task is cancelled while the answer stalls.
    diagnostics.clear();
    bool finished = false;
    std::exception_ptr error;
    // Uses api rather than the impatient client, whose 300 ms limit could end the call before it
    // is cancelled.
    auto task = Runtime::spawn(
        queue.executor(), [&]() -> Async<void> { co_await api->me("tok-SECRET"); },
        [&](std::exception_ptr e) {
            error = e;
            finished = true;
        });
    // The relay's journal changes in another process: look again and again.
    ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return requests().size() == 2; }));
    task.cancel();
    // The completion callback sets finished, so the queue is run until then, for 10 seconds at
    // most.
    ASSERT_TRUE(queue.runUntil([&] { return finished; }, 10s));
    EXPECT_TRUE(isCancellation(error));
    // The caller must get the cancellation itself, not an AccountError wrapped around it.
    EXPECT_THROW(std::rethrow_exception(error), CancellationError);
    events = diagnostics.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].statusCode);
    EXPECT_EQ(events[0].rawReason, "cancelled");
}

// The token, both passwords and the query of the server address contain the word SECRET, so one
// search of the written event covers them all.
TEST_F(AccountClientIntegrationTest, EventsCarryNoTokenBodyOrQuery) {
    answerRaw("/v1/kx/password/change", 400, R"({"error":"weak_password"})");
    // The base address has a path and a query: the path must show up in the event, the query must
    // not.
    auto withQuery = client("/base?key=QUERYSECRET");
    (void)done([&] { return withQuery->changePassword("tok-SECRET", "old-SECRET", "new-SECRET"); });
    (void)done([&] { return api->changePassword("tok-SECRET", "old-SECRET", "new-SECRET"); });
    auto events = diagnostics.events();
    ASSERT_EQ(events.size(), 2u);
    // The second event belongs to api, whose path matches the scripted 400. The first call went to
    // a path under /base, which that answer does not cover, so its status is left unchecked.
    EXPECT_EQ(events[1].statusCode, 400);
    for (const auto& event : events) {
        // Searches the JSON form of the whole event, so a leak through a field that this test does
        // not name would be found too.
        auto text = json::writeCompact(event.toJSON());
        EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
        EXPECT_EQ(text.find("Bearer"), std::string::npos) << text;
        EXPECT_FALSE(event.host);
        EXPECT_FALSE(event.bytes);
        EXPECT_TRUE(event.durationMilliseconds);
    }
    EXPECT_EQ(events[0].path, "/base/v1/kx/password/change");
}
