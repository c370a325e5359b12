/*
 * Runs the pairing code client against scripted HTTP answers and checks three things for an
 * attempt: the request sent, the error or key returned, and the trail of diagnostic steps. A code
 * is checked locally first, then posted to the server, and the answer becomes a 32-byte key or a
 * PairingCodeError. The session, the diagnostics and the queue belong to the fixture, so they
 * carry over between attempts within one test. Tests that look at steps after several attempts
 * therefore clear the diagnostics in between.
 */
#include "kit/Auth/PairingCodeClient.hpp"

#include "kit/Credentials/DeviceRevocation.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Wire/PairingCodeError.hpp"
#include "kit/tests/LoginTestSupport.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/SecureRandom.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace zentrova::platform;
using PairingErrorCode = PairingCodeError::Code;
using Steps = std::vector<std::string>;

namespace {

class PairingCodeClientTest : public ::testing::Test {
protected:
    // Builds a new client for the attempt and drives the queue until it ends. The lambda refers to
    // the local client and code, so the attempt must be over before this returns.
    Outcome<PairingCodeResolution> resolve(const std::string& code,
                                           const std::string& server = "https://relay.example") {
        PairingCodeClient client(Credentials{"phone-token", std::string(32, 's'), *Url::parse(server),
                                             std::string("email"), std::string("device-1")},
                                 session, diagnostics);
        return runToEnd<PairingCodeResolution>(queue, [&]() { return client.resolve(code); });
    }
    /// The pairing steps recorded, without the "pairing." prefix; "http" for network events.
    Steps steps() const {
        Steps out;
        // "pairing." has 8 characters, so "pairing.resolve.started" becomes "resolve.started".
        for (const auto& kind : eventKinds(diagnostics))
            out.push_back(kind.starts_with("pairing.") ? kind.substr(8) : kind);
        return out;
    }

    // The directory is declared before the diagnostics that keep their file in it, so it is
    // created first and destroyed last.
    zentrova::testing::TempDir dir;
    PeltoDiagnostics diagnostics{dir / "diagnostics.json"};
    std::shared_ptr<ScriptedHttpSession> session = std::make_shared<ScriptedHttpSession>();
    MainQueue queue;
};

} // namespace

TEST_F(PairingCodeClientTest, ResolvesTheTrimmedCodeToTheComputersKey) {
    auto key = SecureRandom::bytes(32);
    session->answerJSON(200, {{"publicKey", Base64Coding::encode(key)}});
    // The server URL has a base path with a trailing slash and a query. The endpoint must be
    // joined without a double slash, and the query must end up after the full path.
    auto outcome = resolve(" 123456\n", "https://relay.example/relay/?tenant=a");
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(*outcome.value, (PairingCodeResolution{"123456", key}));
    EXPECT_EQ(diagnostics.serverURL(), Url::parse("https://relay.example/relay/?tenant=a"));

    auto request = session->requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url.string(), "https://relay.example/relay/v1/pairing/codes/resolve?tenant=a");
    EXPECT_EQ(request.timeoutInterval, std::chrono::duration<double>(20));
    // The count makes an additional header fail the test, which the three lookups below would not
    // notice.
    ASSERT_EQ(request.headers.fields().size(), 3u);
    EXPECT_EQ(request.headers.value("Authorization"), "Bearer phone-token");
    EXPECT_EQ(request.headers.value("X-Pelto-Client"), "ios/1.0.0");
    EXPECT_EQ(request.headers.value("Content-Type"), "application/json");
    EXPECT_EQ(request.body, R"({"code":"123456"})");

    EXPECT_EQ(steps(), (Steps{"resolve.started", "http", "resolve.response", "resolve.succeeded"}));
    auto events = diagnostics.events();
    EXPECT_EQ(events[1].method, "POST");
    // The network event records the path as sent, with the server's /relay base. The pairing step
    // after it names the endpoint alone and carries no method.
    EXPECT_EQ(events[1].path, "/relay/v1/pairing/codes/resolve");
    EXPECT_EQ(events[1].statusCode, 200);
    EXPECT_TRUE(events[1].durationMilliseconds.has_value());
    EXPECT_EQ(events[2].path, "/v1/pairing/codes/resolve");
    EXPECT_EQ(events[2].statusCode, 200);
    EXPECT_FALSE(events[2].method.has_value());
}

TEST_F(PairingCodeClientTest, CodesThatAreNotSixNumeralsSendNothing) {
    // Refused codes still record that an attempt started, but stop before the network. Trimming
    // works at the ends only, so the space inside "123 456" makes it invalid.
    for (const char* code : {"12345", "1234567", "12a456", "", "123 456"}) {
        diagnostics.clear();
        EXPECT_EQ(resolve(code).errorAs<PairingCodeError>(), PairingCodeError(PairingErrorCode::invalidCode))
            << code;
        EXPECT_EQ(steps(), Steps{"resolve.started"}) << code;
    }
    EXPECT_TRUE(session->requests().empty());
    // Digits of other scripts are numerals too.
    session->answerJSON(200, {{"publicKey", Base64Coding::encode(SecureRandom::bytes(32))}});
    // Each of these six characters takes two bytes in UTF-8, so the length check has to count
    // characters: a byte count would see 12.
    EXPECT_FALSE(resolve("\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6").error);
}

TEST_F(PairingCodeClientTest, EachAnswerHasItsErrorAndStep) {
    struct Case {
        int status;
        std::string body;
        PairingCodeError expected;
        const char* step;
    };
    // For 404 and 410 the reason decides: "expired" gives expired, and another, missing or
    // unreadable reason gives invalidCode. For 500 and 502 the text comes from a JSON error
    // member, so "bad gateway" yields none. A well-formed key of 31 bytes is invalidPublicKey,
    // while a key that is missing or not Base64 is a decoding error.
    const Case cases[] = {
        {410, R"({"reason":"expired"})", PairingCodeError(PairingErrorCode::expired), "resolve.rejected"},
        {404, R"({"error":"gone","reason":"expired"})", PairingCodeError(PairingErrorCode::expired),
         "resolve.rejected"},
        {410, R"({"reason":"consumed"})", PairingCodeError(PairingErrorCode::invalidCode),
         "resolve.rejected"},
        {404, "", PairingCodeError(PairingErrorCode::invalidCode), "resolve.rejected"},
        {404, "<html>", PairingCodeError(PairingErrorCode::invalidCode), "resolve.rejected"},
        {404, R"({"reason":7})", PairingCodeError(PairingErrorCode::invalidCode), "resolve.rejected"},
        {500, R"({"error":"boom"})", PairingCodeError::http(500, std::string("boom")), "resolve.rejected"},
        {502, "bad gateway", PairingCodeError::http(502, std::nullopt), "resolve.rejected"},
        {401, R"({"error":"nope"})", PairingCodeError(PairingErrorCode::unauthorized),
         "resolve.unauthorized"},
        {429, "", PairingCodeError(PairingErrorCode::tooManyAttempts), "resolve.rate-limited"},
        {200, R"({"publicKey":")" + Base64Coding::encode(SecureRandom::bytes(31)) + R"("})",
         PairingCodeError(PairingErrorCode::invalidPublicKey), "resolve.failed"},
        {200, "{}", PairingCodeError::decoding(""), "resolve.failed"},
        {200, R"({"publicKey":"!!!"})", PairingCodeError::decoding(""), "resolve.failed"},
    };
    for (const auto& c : cases) {
        diagnostics.clear();
        session->answer(c.status, c.body);
        auto error = resolve("123456").errorAs<PairingCodeError>();
        ASSERT_TRUE(error) << c.status << " " << c.body;
        EXPECT_EQ(error->code, c.expected.code) << c.status << " " << c.body;
        // The text of a decoding error is not fixed, so the empty one in the table is no
        // expectation; it just has to say something.
        if (c.expected.code != PairingErrorCode::decoding)
            EXPECT_EQ(*error, c.expected) << c.status << " " << c.body;
        else
            EXPECT_FALSE(error->text.value_or("").empty());
        EXPECT_EQ(steps(), (Steps{"resolve.started", "http", "resolve.response", c.step}))
            << c.status << " " << c.body;
        EXPECT_EQ(diagnostics.events()[2].statusCode, c.status);
    }
}

TEST_F(PairingCodeClientTest, ARevokedDeviceIsAnnouncedAndNamed) {
    std::vector<DeviceRevocation> notices;
    // The handler writes into the local list by reference, so the registration must not outlast
    // this test.
    auto token = NotificationCenter::defaultCenter().addObserver(
        std::string(DeviceRevocation::notification),
        [&](const Notification& n) { notices.push_back(std::any_cast<DeviceRevocation>(n.payload)); });
    session->answer(401, R"({"error":"device_revoked"})");
    // A 401 that says device_revoked keeps its status and text instead of becoming unauthorized.
    // The trail also ends at resolve.response, without the resolve.unauthorized step that another
    // 401 leaves.
    EXPECT_EQ(resolve("123456", "https://relay.example/base").errorAs<PairingCodeError>(),
              PairingCodeError::http(401, std::string("device_revoked")));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].token, "phone-token");
    EXPECT_EQ(notices[0].serverURL, Url::parse("https://relay.example/base"));
    EXPECT_EQ(steps(), (Steps{"resolve.started", "http", "resolve.response"}));
}

TEST_F(PairingCodeClientTest, TransportFailuresAndCancellation) {
    session->fail(URLError::Code::timedOut);
    EXPECT_EQ(resolve("123456").errorAs<PairingCodeError>(), PairingCodeError::network(-1001));
    // No answer arrived, so resolve.response is absent and resolve.failed follows the network
    // event directly.
    EXPECT_EQ(steps(), (Steps{"resolve.started", "http", "resolve.failed"}));
    auto events = diagnostics.events();
    EXPECT_EQ(events[1].errorCode, -1001);
    EXPECT_EQ(events[1].errorDomain, "NSURLErrorDomain");
    EXPECT_FALSE(events[1].statusCode.has_value());
    EXPECT_TRUE(events[1].rawReason.has_value());
    EXPECT_EQ(events[2].errorCode, -1001);

    diagnostics.clear();
    // An exception that is no URLError has no code of its own and is reported as -1.
    session->push([](const HttpRequest&) -> HttpResponse { throw std::runtime_error("socket closed"); });
    EXPECT_EQ(resolve("123456").errorAs<PairingCodeError>(), PairingCodeError::network(-1));

    diagnostics.clear();
    session->hang();
    PairingCodeClient client(Credentials{"t", "s", *Url::parse("https://relay.example"), {}, {}}, session,
                             diagnostics);
    std::exception_ptr error;
    bool done = false;
    auto handle = Runtime::spawn(
        queue.executor(), [&]() -> Async<void> { co_await client.resolve("123456"); },
        [&](std::exception_ptr e) {
            error = e;
            done = true;
        });
    // The session still counts the two failed attempts above, so the hanging request is the third.
    // Waiting for it makes the cancellation land in the middle of a request and not before it
    // starts.
    ASSERT_TRUE(queue.runUntil([&] { return session->requests().size() == 3; }));
    handle.cancel();
    ASSERT_TRUE(queue.runUntil([&] { return done; }));
    // Cancellation passes through unchanged instead of becoming a PairingCodeError, and no
    // resolve.failed step is recorded for it.
    EXPECT_THROW(std::rethrow_exception(error), CancellationError);
    EXPECT_EQ(steps(), (Steps{"resolve.started", "http"}));
}
