/*
 * Exercises the account client against a scripted HTTP session, so no network is needed. A test
 * queues answers first, then runs a call to its end on the fixture's queue, and finally looks at
 * the outcome and at the requests the session recorded. Answers are used up in the order they were
 * queued, so the order of calls matters. The tests cover the requests sent, the joining of URLs,
 * the decoding of bodies, and the mapping of failures and cancellation. A last test checks the
 * nonce hash on its own.
 */
#include "kit/Auth/HTTPAppleAccountClient.hpp"

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Auth/AppleAccountError.hpp"
#include "kit/Auth/AppleNonce.hpp"
#include "kit/Credentials/DeviceRevocation.hpp"
#include "kit/tests/LoginTestSupport.hpp"
#include "platform/NotificationCenter.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace zentrova::platform;
using AppleAccountCode = AppleAccountError::Code;

namespace {

// Carries both a token and a code, though the code is expected only in the body of an account
// deletion.
const AppleAuthorization authorization{"identity-token", std::string("auth-code")};

// GoogleTest builds a new fixture for each test, so queued answers and recorded requests do not
// leak from one test into the next.
class HTTPAppleAccountClientTest : public ::testing::Test {
protected:
    // The parsed URL is dereferenced unchecked, so the server text must be a valid URL. Clients
    // made here share one session, which therefore records the requests of all of them.
    HTTPAppleAccountClient client(const std::string& server = "https://relay.example") {
        return HTTPAppleAccountClient(*Url::parse(server), session);
    }
    template <typename T>
    Outcome<T> run(std::function<Async<T>(const HTTPAppleAccountClient&)> call,
                   const std::string& server = "https://relay.example") {
        // The client is a local that outlives the call, because runToEnd returns only when the
        // operation has ended; the coroutine may refer to it until then.
        auto c = client(server);
        return runToEnd<T>(queue, [&]() { return call(c); });
    }
    Outcome<std::string> nonce(const std::string& server = "https://relay.example") {
        return run<std::string>([](const auto& c) { return c.nonce(); }, server);
    }
    // The nonce "raw" and the token "bearer-1" are fixed here, and later expectations repeat them,
    // so change them together.
    Outcome<AppleLinkOutcome> link() {
        return run<AppleLinkOutcome>([](const auto& c) { return c.link(authorization, "raw", "bearer-1"); });
    }

    std::shared_ptr<ScriptedHttpSession> session = std::make_shared<ScriptedHttpSession>();
    MainQueue queue;
};

// Follows the language resolved at run time, so that the header check holds on a machine set to
// either language.
std::string expectedLanguage() {
    return zentrova::domain::ZVLanguage::resolved() == zentrova::domain::ZVLanguage::en ? "en" : "zh-Hans";
}

} // namespace

TEST_F(HTTPAppleAccountClientTest, EachCallSendsItsRequest) {
    // Six answers for the six calls below, in the same order. The 204 belongs to link, which needs
    // no body to succeed.
    session->answerJSON(200, {{"nonce", "n-1"}});
    session->answerJSON(200, {{"exists", false}});
    session->answer(204);
    session->answerJSON(200, {{"appleRevoked", true}});
    session->answerJSON(200, {{"appleRevoked", false}});
    session->answerJSON(200, {{"appleRevoked", false}});
    EXPECT_EQ(nonce().value, "n-1");
    EXPECT_EQ(run<bool>([](const auto& c) { return c.lookup(authorization, "raw"); }).value, false);
    EXPECT_EQ(link().value, AppleLinkOutcome::linked);
    EXPECT_EQ(run<AppleServerDeleteResult>([](const auto& c) {
                  return c.deleteAccount("bearer-2", authorization, std::string("raw"));
              }).value,
              AppleServerDeleteResult{true});
    // An authorization without a code must leave the authorizationCode key out of the body rather
    // than send it as null.
    EXPECT_EQ(run<AppleServerDeleteResult>([](const auto& c) {
                  return c.deleteAccount("bearer-3", AppleAuthorization{"only-token", std::nullopt},
                                         std::string("raw"));
              }).value,
              AppleServerDeleteResult{false});
    EXPECT_TRUE(run<AppleServerDeleteResult>([](const auto& c) {
                    return c.deleteAccount("bearer-4", std::nullopt, std::string("raw"));
                }).value);

    auto requests = session->requests();
    // The loop below uses the request index for the expected array too, so a seventh request would
    // read past its end; hence the hard stop.
    ASSERT_EQ(requests.size(), 6u);
    struct Expected {
        const char* method;
        const char* path;
        std::optional<std::string> bearer;
        std::optional<Json> body;
    };
    // Nonce and lookup carry no bearer, as they come before there is an account token to send. The
    // link body leaves out the authorization code although the shared authorization has one.
    const Expected expected[] = {
        {"GET", "/v1/kx/apple/nonce", std::nullopt, std::nullopt},
        {"POST", "/v1/kx/apple/lookup", std::nullopt,
         Json{{"identityToken", "identity-token"}, {"nonce", "raw"}}},
        {"POST", "/v1/kx/apple/link", "Bearer bearer-1",
         Json{{"identityToken", "identity-token"}, {"nonce", "raw"}}},
        {"DELETE", "/v1/kx/account", "Bearer bearer-2",
         Json{{"identityToken", "identity-token"}, {"nonce", "raw"}, {"authorizationCode", "auth-code"}}},
        {"DELETE", "/v1/kx/account", "Bearer bearer-3",
         Json{{"identityToken", "only-token"}, {"nonce", "raw"}}},
        // Without an authorization nothing is sent, not even the nonce.
        {"DELETE", "/v1/kx/account", "Bearer bearer-4", Json::object()},
    };
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto& request = requests[i];
        EXPECT_EQ(request.method, expected[i].method) << i;
        EXPECT_EQ(request.url.string(), std::string("https://relay.example") + expected[i].path) << i;
        EXPECT_EQ(request.timeoutInterval, std::chrono::duration<double>(20)) << i;
        EXPECT_EQ(request.headers.value("X-Pelto-Client"), "ios/1.0.0") << i;
        EXPECT_EQ(request.headers.value("Accept-Language"), expectedLanguage()) << i;
        EXPECT_EQ(request.headers.value("Authorization"), expected[i].bearer) << i;
        // Two headers go with each request, and a bearer and a body add one apiece: nonce has 2,
        // lookup 3 and link 4. Checking the total catches a header that nobody expected.
        EXPECT_EQ(request.headers.fields().size(),
                  2u + (expected[i].bearer ? 1 : 0) + (expected[i].body ? 1 : 0))
            << i;
        if (expected[i].body) {
            EXPECT_EQ(request.headers.value("Content-Type"), "application/json") << i;
            // Both sides are compared as parsed JSON, so the order of the keys in the body does
            // not matter.
            EXPECT_EQ(Json::parse(*request.body), *expected[i].body) << i;
        } else {
            EXPECT_FALSE(request.body.has_value()) << i;
        }
    }
}

TEST_F(HTTPAppleAccountClientTest, RoutesJoinTheServerPathWithOneSlash) {
    // A trailing slash on the base must not be doubled, a path prefix is kept, and a query stays
    // behind the joined route instead of ending up in the middle.
    const std::pair<const char*, const char*> cases[] = {
        {"https://relay.example/base/", "https://relay.example/base/v1/kx/apple/nonce"},
        {"https://relay.example", "https://relay.example/v1/kx/apple/nonce"},
        {"https://relay.example/?region=eu", "https://relay.example/v1/kx/apple/nonce?region=eu"},
    };
    for (const auto& [server, url] : cases) {
        session->answerJSON(200, {{"nonce", "n"}});
        EXPECT_EQ(nonce(server).value, "n");
        EXPECT_EQ(session->requests().back().url.string(), url);
    }
    // A client without a usable server address reports invalidResponse, the same code as for a
    // body that cannot be decoded.
    HTTPAppleAccountClient noServer(Url{}, session);
    auto unusable = runToEnd<std::string>(queue, [&]() { return noServer.nonce(); });
    EXPECT_EQ(unusable.errorAs<AppleAccountError>(), AppleAccountError(AppleAccountCode::invalidResponse));
}

TEST_F(HTTPAppleAccountClientTest, SuccessBodiesThatDoNotDecode) {
    // The status alone is not enough for nonce: a missing key, a number in place of text and an
    // array at the top are all refused.
    for (const char* body : {"{}", R"({"nonce":5})", "", "[]"}) {
        session->answer(200, body);
        EXPECT_EQ(nonce().errorAs<AppleAccountError>(), AppleAccountError(AppleAccountCode::invalidResponse))
            << body;
    }
    // The text "yes" is not read as a boolean; lookup fails rather than guess whether the account
    // exists.
    session->answerJSON(200, {{"exists", "yes"}});
    EXPECT_EQ(
        run<bool>([](const auto& c) { return c.lookup(authorization, "raw"); }).errorAs<AppleAccountError>(),
        AppleAccountError(AppleAccountCode::invalidResponse));
    // Link goes by the status alone, so a success body that is not JSON does no harm.
    session->answer(200, "not json at all");
    EXPECT_EQ(link().value, AppleLinkOutcome::linked);
}

TEST_F(HTTPAppleAccountClientTest, FailureStatusesMapAtOnceWithoutRetry) {
    struct Case {
        int status;
        std::string body;
        AppleAccountError expected;
    };
    // Two 403 errors have codes of their own; other 403s and the 401 become rejected with the
    // server's error text. A 409 is a conflict with its text, 503 and 429 map by status whatever
    // the body says, and the rest keep only the number, so the "boom" of the 500 is dropped.
    const Case cases[] = {
        {403, R"({"error":"apple_reauth_required"})",
         AppleAccountError(AppleAccountCode::appleReauthRequired)},
        {403, R"({"error":"apple_identity_mismatch"})",
         AppleAccountError(AppleAccountCode::appleIdentityMismatch)},
        {403, "", AppleAccountError::rejected("")},
        {403, R"({"error":"blocked"})", AppleAccountError::rejected("blocked")},
        {401, R"({"error":"expired_token"})", AppleAccountError::rejected("expired_token")},
        {409, R"({"error":"already_linked"})", AppleAccountError::conflict("already_linked")},
        {409, "", AppleAccountError::conflict("")},
        {503, "", AppleAccountError(AppleAccountCode::serviceUnavailable)},
        {429, R"({"error":"slow down"})", AppleAccountError(AppleAccountCode::rateLimited)},
        {400, "", AppleAccountError::server(400)},
        {500, R"({"error":"boom"})", AppleAccountError::server(500)},
        {502, "", AppleAccountError::server(502)},
        {504, "", AppleAccountError::server(504)},
    };
    for (const auto& c : cases) {
        // Requests pile up over the loop, so the count is taken before each call. Exactly one more
        // afterwards shows that no status, not even 503, leads to a second try.
        auto before = session->requests().size();
        session->answer(c.status, c.body);
        EXPECT_EQ(link().errorAs<AppleAccountError>(), c.expected) << c.status << " " << c.body;
        EXPECT_EQ(session->requests().size(), before + 1);
    }
}

TEST_F(HTTPAppleAccountClientTest, ARevokedDeviceIsAnnouncedAndRejected) {
    // Declared before the observer token and so destroyed after it, since the callback writes here
    // by reference.
    std::vector<DeviceRevocation> notices;
    auto token = NotificationCenter::defaultCenter().addObserver(
        std::string(DeviceRevocation::notification),
        [&](const Notification& n) { notices.push_back(std::any_cast<DeviceRevocation>(n.payload)); });
    session->answer(401, R"({"error":"device_revoked"})");
    // The notice does not replace the error: the caller still gets a rejection, and observers hear
    // of it once.
    EXPECT_EQ(link().errorAs<AppleAccountError>(), AppleAccountError::rejected("device_revoked"));
    ASSERT_EQ(notices.size(), 1u);
    // The notice names the bare token, without the "Bearer " prefix of the header, and the server,
    // so that a receiver can tell which login is meant.
    EXPECT_EQ(notices[0].token, "bearer-1");
    EXPECT_EQ(notices[0].serverURL, Url::parse("https://relay.example"));
}

TEST_F(HTTPAppleAccountClientTest, TransportFailuresAndCancellation) {
    // A URL error keeps its own code, -1001 for a timeout; an exception of another type has none
    // and is reported as -1.
    session->fail(URLError::Code::timedOut);
    EXPECT_EQ(nonce().errorAs<AppleAccountError>(), AppleAccountError::network(-1001));
    session->push([](const HttpRequest&) -> HttpResponse { throw std::runtime_error("reset"); });
    EXPECT_EQ(nonce().errorAs<AppleAccountError>(), AppleAccountError::network(-1));
    // A request cancelled underneath counts as a cancellation, not as the network.
    session->fail(URLError::Code::cancelled);
    EXPECT_TRUE(nonce().errorAs<CancellationError>());

    session->hang();
    // Must stay alive until the spawned coroutine has ended, because that holds only a reference
    // to it.
    auto c = client();
    std::exception_ptr error;
    bool done = false;
    auto handle = Runtime::spawn(
        queue.executor(), [&]() -> Async<void> { co_await c.nonce(); },
        [&](std::exception_ptr e) {
            error = e;
            done = true;
        });
    // Three requests were recorded above, so the fourth is the hanging one. Waiting for it makes
    // the cancellation hit a request in flight instead of a task that has not begun.
    ASSERT_TRUE(queue.runUntil([&] { return session->requests().size() == 4; }));
    handle.cancel();
    // Cancelling only asks for the end; the queue has to run on before the completion callback
    // stores the error.
    ASSERT_TRUE(queue.runUntil([&] { return done; }));
    EXPECT_THROW(std::rethrow_exception(error), CancellationError);
}

TEST(AppleNonceTest, HashIsLowerCaseHexSHA256) {
    EXPECT_EQ(AppleNonce::hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(AppleNonce::hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Two Chinese characters are six UTF-8 bytes, but the digest has 32 bytes whatever the input,
    // hence 64 hex digits.
    EXPECT_EQ(AppleNonce::hash("\xe4\xbd\xa0\xe5\xa5\xbd").size(), 64u);
}
