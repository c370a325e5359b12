/*
 * Drives the scan login client against a scripted HTTP session, from registering a fresh key pair,
 * through asking for a pairing code, to the polls that wait for approval. Replies are queued
 * first, in the order the client will ask for them: begin uses up two, registration and then code,
 * and a poll uses one. The client's coroutine then runs on the fixture's queue until it ends, and
 * the test looks at its value or error, the recorded requests and the diagnostics events. Session
 * and diagnostics are shared by all clients of a test, so their counts add up across calls unless
 * cleared.
 */
#include "kit/Auth/ScanLoginClient.hpp"

#include "kit/Auth/ScanLoginError.hpp"
#include "kit/Auth/TerminalPairing.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/tests/LoginTestSupport.hpp"
#include "platform/SecureRandom.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace zentrova::platform;
using namespace std::chrono_literals;
using ScanLoginCode = ScanLoginError::Code;

namespace {

// The empty last argument must leave no trace in the request: the registration test expects a
// device with id, kind and name only.
DeviceDescriptor macDevice() {
    return DeviceDescriptor("0190a1b2-0000-7000-8000-000000000001", DeviceDescriptor::Kind::macApp, "Studio",
                            std::nullopt);
}

class ScanLoginClientTest : public ::testing::Test {
protected:
    // The server text must parse, since the result is used without a check. The test for an empty
    // address therefore builds its client directly.
    ScanLoginClient client(const std::string& server = "https://relay.example") {
        return ScanLoginClient(*Url::parse(server), session, diagnostics);
    }

    // Takes the client by reference into a coroutine. That holds even for a temporary client,
    // because the queue is run until the coroutine has ended, before the calling expression is
    // over.
    Outcome<ScanLoginPending> begin(const ScanLoginClient& c) {
        return runToEnd<ScanLoginPending>(queue, [&]() { return c.begin(macDevice()); });
    }
    // Each poll gets a new client, so all it knows of the login comes from the pending value
    // passed in.
    Outcome<ScanLoginPoll> poll(const ScanLoginPending& pending) {
        auto c = client();
        return runToEnd<ScanLoginPoll>(queue, [&]() { return c.poll(pending, macDevice()); });
    }

    /// A pending login whose secret key the test knows.
    static ScanLoginPending pending() {
        return ScanLoginPending{Box::keyPair(SecureRandom::bytes(32)), std::string("123456"),
                                std::chrono::system_clock::now() + 60s};
    }

    // Queues both replies of a successful begin, so it has to be called before begin runs. Code
    // and date go in as given, which lets a test try unusual ones.
    void grant(std::string code, std::string expiresAt) {
        session->answerJSON(200, {{"state", "requested"}});
        session->answerJSON(200, {{"code", code}, {"expiresAt", expiresAt}});
    }

    // Must stay above diagnostics, whose initializer uses the directory. Members are destroyed in
    // reverse order, so the directory also outlives the diagnostics that have their file in it.
    zentrova::testing::TempDir dir;
    PeltoDiagnostics diagnostics{dir / "diagnostics.json"};
    std::shared_ptr<ScriptedHttpSession> session = std::make_shared<ScriptedHttpSession>();
    MainQueue queue;
};

// Plays the approving side: it needs only the public key, and the result can be opened with the
// matching secret key alone.
std::string scanSealed(ByteView plaintext, const BoxKeyPair& to) {
    return Base64Coding::encode(Box::encrypt(plaintext, to.publicKey));
}

} // namespace

// The code starts with a zero, which would be lost if it were ever handled as a number.
TEST_F(ScanLoginClientTest, BeginRegistersAFreshKeyAndTakesTheGrantedCode) {
    grant("042917", "2025-05-01T10:00:00.250Z");
    auto c = client();
    // Checked before any request is made, so constructing the client is what must record the
    // server address.
    EXPECT_EQ(diagnostics.serverURL(), Url::parse("https://relay.example"));
    auto outcome = begin(c);
    ASSERT_FALSE(outcome.error);
    const auto& pending = *outcome.value;
    EXPECT_EQ(pending.code, "042917");
    EXPECT_EQ(pending.expiresAt, std::chrono::sys_days{std::chrono::year(2025) / 5 / 1} + 10h + 250ms);

    // Registration comes first and the pairing code second; the bodies below are read by the same
    // positions.
    auto requests = session->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url.string(), "https://relay.example/v1/auth/request");
    EXPECT_EQ(requests[1].url.string(), "https://relay.example/v1/pairing/codes");
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.timeoutInterval, std::chrono::duration<double>(20));
        // The computer has no token yet and is not a relay client: two headers only.
        ASSERT_EQ(request.headers.fields().size(), 2u);
        EXPECT_EQ(request.headers.value("X-Pelto-Client"), "ios/1.0.0");
        EXPECT_EQ(request.headers.value("Content-Type"), "application/json");
    }
    auto registration = session->body(0);
    EXPECT_EQ(Base64Coding::decode(registration["publicKey"].get<std::string>()), pending.keyPair.publicKey);
    // A key of 32 bytes takes 44 characters in padded Base64, which tells this form from the
    // unpadded one in the QR text.
    EXPECT_EQ(registration["publicKey"].get<std::string>().size(), 44u);
    EXPECT_EQ(registration["supportsV2"], true);
    EXPECT_EQ(registration["device"], Json::parse(R"({"id":"0190a1b2-0000-7000-8000-000000000001",
                                                     "kind":"mac_app","name":"Studio"})"));
    // The code request repeats the public key exactly as registered and carries nothing else,
    // neither the device nor the version flag.
    EXPECT_EQ(session->body(1), Json({{"publicKey", registration["publicKey"]}}));

    // Each login has a key pair of its own, shown in the QR text as unpadded Base64url.
    auto qr = pending.qrURL();
    EXPECT_EQ(qr.size(), 60u);
    EXPECT_TRUE(qr.starts_with("pelto://terminal?"));
    EXPECT_EQ(qr.substr(17).find_first_of("+/="), std::string::npos);
    EXPECT_EQ(TerminalPairing::parse(qr).publicKey, pending.keyPair.publicKey);
    grant("111111", "2025-05-01T10:00:00Z");
    EXPECT_NE(begin(c).value->keyPair, pending.keyPair);

    // Two logins with two requests each give four events, and a granted code adds no event of its
    // own.
    EXPECT_EQ(eventKinds(diagnostics), (std::vector<std::string>{"http", "http", "http", "http"}));
    for (const auto& event : diagnostics.events()) {
        EXPECT_EQ(event.statusCode, 200);
        EXPECT_EQ(event.method, "POST");
    }
    // Streaming a pending login must not write out its secret key in hexadecimal.
    std::ostringstream printed;
    printed << pending;
    EXPECT_EQ(printed.str().find(Hex::encode(pending.keyPair.secretKey)), std::string::npos);
}

// The route is appended to the path and not to the whole address: in the last case "/r/" becomes
// "/r/v1/auth/request" and the query stays behind it.
TEST_F(ScanLoginClientTest, RoutesJoinTheServerPathWithOneSlash) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://relay.example/base/", "https://relay.example/base/v1/auth/request"},
        {"https://relay.example/base", "https://relay.example/base/v1/auth/request"},
        {"https://relay.example", "https://relay.example/v1/auth/request"},
        {"https://relay.example/", "https://relay.example/v1/auth/request"},
        {"http://127.0.0.1:8080/r/?tenant=a", "http://127.0.0.1:8080/r/v1/auth/request?tenant=a"},
    };
    for (const auto& [server, expected] : cases) {
        // A 503 on registration ends begin at once, so one reply per case is enough and the last
        // recorded request is the registration.
        session->answer(503);
        auto c = client(server);
        EXPECT_EQ(begin(c).errorAs<ScanLoginError>(), ScanLoginError(ScanLoginCode::unavailable)) << server;
        EXPECT_EQ(session->requests().back().url.string(), expected);
    }
    // With an empty address begin must fail before it sends anything: no reply is queued for it,
    // and the number of diagnostics events stays the same.
    ScanLoginClient noServer(Url{}, session, diagnostics);
    auto before = diagnostics.events().size();
    EXPECT_EQ(begin(noServer).errorAs<ScanLoginError>(), ScanLoginError(ScanLoginCode::invalidServerURL));
    EXPECT_EQ(diagnostics.events().size(), before);
}

// Registration needs a body that confirms it, so a success status with an empty body is refused
// for 200 as well as for 204.
TEST_F(ScanLoginClientTest, AnEmptyRegistrationReplyFailsBegin) {
    for (int status : {204, 200}) {
        session->answer(status, "");
        EXPECT_EQ(begin(client()).errorAs<ScanLoginError>(), ScanLoginError(ScanLoginCode::invalidResponse));
    }
    // One request for each attempt shows that begin stopped after the registration and never asked
    // for a code.
    EXPECT_EQ(session->requests().size(), 2u);
}

// The QR text works without a code, so whatever goes wrong with the second request, begin still
// succeeds with an empty code and a lifetime it sets itself.
TEST_F(ScanLoginClientTest, PairingCodeTroubleOnlyRemovesTheCode) {
    struct Case {
        const char* what;
        // Queues the reply to the second request only; the loop has already queued the successful
        // registration.
        std::function<void()> script;
    };
    // Code and expiry are accepted together or not at all: "123456" is a proper code, yet it is
    // dropped when its date has no time of day or is missing.
    const Case cases[] = {
        {"404", [&] { session->answer(404, R"({"error":"nope"})"); }},
        {"five digits",
         [&] {
             session->answerJSON(200, {{"code", "12345"}, {"expiresAt", "2025-05-01T10:00:00Z"}});
         }},
        {"a letter",
         [&] {
             session->answerJSON(200, {{"code", "12a456"}, {"expiresAt", "2025-05-01T10:00:00Z"}});
         }},
        {"a date only",
         [&] {
             session->answerJSON(200, {{"code", "123456"}, {"expiresAt", "2025-05-01"}});
         }},
        {"no expiry",
         [&] {
             session->answerJSON(200, {{"code", "123456"}});
         }},
        {"not JSON", [&] { session->answer(200, "<html>"); }},
        {"time-out", [&] { session->fail(URLError::Code::timedOut); }},
    };
    for (const auto& c : cases) {
        // Events would otherwise pile up from case to case, and the exact list below would match
        // only the first one.
        diagnostics.clear();
        session->answerJSON(200, {{"state", "requested"}});
        c.script();
        // With no usable date from the server, the expiry is the moment begin works it out plus
        // ttl. That moment lies between this reading and the one taken after begin, so the two
        // bounds are exact without a tolerance.
        auto before = std::chrono::system_clock::now();
        auto outcome = begin(client());
        ASSERT_FALSE(outcome.error) << c.what;
        EXPECT_EQ(outcome.value->code, std::nullopt) << c.what;
        EXPECT_GE(outcome.value->expiresAt, before + ScanLoginPending::ttl) << c.what;
        EXPECT_LE(outcome.value->expiresAt, std::chrono::system_clock::now() + ScanLoginPending::ttl)
            << c.what;
        // The timed-out request is recorded as an http event like the answered ones, and one
        // further event says that the code is unavailable.
        EXPECT_EQ(eventKinds(diagnostics),
                  (std::vector<std::string>{"http", "http", "pairing.scan.code-unavailable"}))
            << c.what;
    }
}

TEST_F(ScanLoginClientTest, GrantedCodesAndDatesThatAreAccepted) {
    // The last code is written with three bytes for each of its six characters. It must count as
    // six digits and come back byte for byte as it was sent.
    const std::pair<const char*, const char*> cases[] = {
        {"123456", "2025-05-01T10:00:00Z"},
        {"123456", "2025-05-01T10:00:00.5Z"},
        {"123456", "2025-05-01T12:00:00+02:00"},
        {"\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94\xef\xbc\x95\xef\xbc\x96", "2025-05-01T10:00:00Z"},
    };
    const auto tenOClock = std::chrono::sys_days{std::chrono::year(2025) / 5 / 1} + 10h;
    for (const auto& [code, date] : cases) {
        grant(code, date);
        auto outcome = begin(client());
        ASSERT_FALSE(outcome.error) << date;
        EXPECT_EQ(outcome.value->code, code);
        // The window fits all four dates: 12:00 at +02:00 is 10:00 UTC, and the date with half a
        // second lands on its upper edge.
        EXPECT_GE(outcome.value->expiresAt, tenOClock) << date;
        EXPECT_LE(outcome.value->expiresAt, tenOClock + 500ms) << date;
    }
}

// Cancellation is the exception to the rule that a failed code request is tolerated: begin must
// end instead of returning a login nobody waits for. It can arrive in two ways, as a transport
// error or by cancelling the running task, and each has its own error.
TEST_F(ScanLoginClientTest, ACancelledPairingRequestEndsBegin) {
    session->answerJSON(200, {{"state", "requested"}});
    session->fail(URLError::Code::cancelled);
    EXPECT_EQ(begin(client()).errorAs<ScanLoginError>(), ScanLoginError::network(-999));

    session->answerJSON(200, {{"state", "requested"}});
    // The second request gets no answer, which keeps begin suspended until it is cancelled.
    session->hang();
    auto c = client();
    std::exception_ptr error;
    bool done = false;
    // Spawned by hand because cancelling needs the handle. The lambdas refer to the locals above,
    // so the test must not return before done is set.
    auto handle = Runtime::spawn(
        queue.executor(), [&]() -> Async<void> { co_await c.begin(macDevice()); },
        [&](std::exception_ptr e) {
            error = e;
            done = true;
        });
    // Two requests came from the first part and two from this begin. Waiting for the fourth makes
    // sure that the cancellation hits the code request and not the registration.
    ASSERT_TRUE(queue.runUntil([&] { return session->requests().size() == 4; }));
    handle.cancel();
    ASSERT_TRUE(queue.runUntil([&] { return done; }));
    EXPECT_THROW(std::rethrow_exception(error), CancellationError);
    // Neither form of cancellation may be reported as an unavailable code.
    for (const auto& kind : eventKinds(diagnostics))
        EXPECT_EQ(kind, "http");
}

TEST_F(ScanLoginClientTest, PollFailuresMapToTheirCases) {
    struct Case {
        int status;
        std::string body;
        ScanLoginError expected;
    };
    // The status decides first, but 409 also depends on the body: with "too_many_devices" or no
    // body it means too many devices, while "busy" stays a plain HTTP error. A 200 helps only with
    // a state the client knows, so "expired" or a number there is an invalid response.
    const Case cases[] = {
        {401, R"({"error":"device_revoked"})", ScanLoginError(ScanLoginCode::deviceRevoked)},
        {409, R"({"error":"too_many_devices"})", ScanLoginError(ScanLoginCode::tooManyDevices)},
        {409, "", ScanLoginError(ScanLoginCode::tooManyDevices)},
        {409, R"({"error":"busy"})", ScanLoginError::http(409)},
        {410, R"({"error":"expired"})", ScanLoginError(ScanLoginCode::requestConsumed)},
        {400, "", ScanLoginError(ScanLoginCode::deviceInvalid)},
        {403, R"({"error":"denied"})", ScanLoginError(ScanLoginCode::deviceInvalid)},
        {503, "", ScanLoginError(ScanLoginCode::unavailable)},
        {500, R"({"error":"boom"})", ScanLoginError::http(500)},
        {200, R"({"state":"expired"})", ScanLoginError(ScanLoginCode::invalidResponse)},
        {200, R"({"state":"denied"})", ScanLoginError(ScanLoginCode::invalidResponse)},
        {200, R"({"state":""})", ScanLoginError(ScanLoginCode::invalidResponse)},
        {200, R"({"state":7})", ScanLoginError(ScanLoginCode::invalidResponse)},
        {200, "not json", ScanLoginError(ScanLoginCode::invalidResponse)},
    };
    // One pending login serves every poll. No failure uses it up, as the last poll shows by still
    // getting "requested".
    auto p = pending();
    for (const auto& c : cases) {
        session->answer(c.status, c.body);
        EXPECT_EQ(poll(p).errorAs<ScanLoginError>(), c.expected) << c.status << " " << c.body;
    }
    // A transport failure keeps its numeric code, so the caller can tell being offline from a
    // refusal by the server.
    session->fail(URLError::Code::notConnectedToInternet);
    EXPECT_EQ(poll(p).errorAs<ScanLoginError>(), ScanLoginError::network(-1009));
    session->answerJSON(200, {{"state", "requested"}});
    EXPECT_EQ(*poll(p).value, ScanLoginPoll::requested());
}

TEST_F(ScanLoginClientTest, AnApprovedPollOpensTheSecretAndTheToken) {
    auto p = pending();
    auto secret = SecureRandom::bytes(32);
    // Secret and token are sealed separately, both to the key pair of this login. The additional
    // field must be ignored.
    session->answerJSON(200, {{"state", "authorized"},
                              {"response", scanSealed(secret, p.keyPair)},
                              {"tokenBox", scanSealed(bytesOf("mac-token-1"), p.keyPair)},
                              {"extra", 1}});
    auto outcome = poll(p);
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(*outcome.value, ScanLoginPoll::authorized("mac-token-1", SecureSecret(secret)));
    // The description names the fields but hides their values, and the stream output below must
    // not contain the token either.
    EXPECT_EQ(outcome.value->description(), "authorized(token: <redacted>, secret: <redacted>)");
    std::ostringstream printed;
    printed << *outcome.value;
    EXPECT_EQ(printed.str().find("mac-token-1"), std::string::npos);
    // The poll body is the registration body again.
    EXPECT_EQ(Base64Coding::decode(session->body(0)["publicKey"].get<std::string>()), p.keyPair.publicKey);
    EXPECT_EQ(session->body(0)["supportsV2"], true);
}

// Each case spoils one of the two sealed fields and leaves the other good, so the error can be
// traced to that field. Whatever is wrong with the response counts as failed decryption, while a
// token box that is missing or not Base64 is an invalid response.
TEST_F(ScanLoginClientTest, AnApprovedPollWithAnUnusableAnswerFails) {
    auto p = pending();
    auto other = Box::keyPair(SecureRandom::bytes(32));
    const auto goodSecret = scanSealed(SecureRandom::bytes(32), p.keyPair);
    const auto goodToken = scanSealed(bytesOf("tok"), p.keyPair);
    struct Case {
        const char* what;
        Json body;
        ScanLoginError expected;
    };
    // The secrets of 16 and 64 bytes are sealed correctly and do open; they are refused because a
    // secret has 32 bytes. In the same way an empty token and one that is not UTF-8 decrypt, but
    // cannot be used.
    const Case cases[] = {
        {"no response", {{"tokenBox", goodToken}}, ScanLoginError(ScanLoginCode::decryptionFailed)},
        {"no token box", {{"response", goodSecret}}, ScanLoginError(ScanLoginCode::invalidResponse)},
        {"secret of 16 bytes",
         {{"response", scanSealed(SecureRandom::bytes(16), p.keyPair)}, {"tokenBox", goodToken}},
         ScanLoginError(ScanLoginCode::decryptionFailed)},
        {"secret of 64 bytes",
         {{"response", scanSealed(SecureRandom::bytes(64), p.keyPair)}, {"tokenBox", goodToken}},
         ScanLoginError(ScanLoginCode::decryptionFailed)},
        {"secret sealed to another key",
         {{"response", scanSealed(SecureRandom::bytes(32), other)}, {"tokenBox", goodToken}},
         ScanLoginError(ScanLoginCode::decryptionFailed)},
        {"response not Base64",
         {{"response", "***"}, {"tokenBox", goodToken}},
         ScanLoginError(ScanLoginCode::decryptionFailed)},
        {"empty token",
         {{"response", goodSecret}, {"tokenBox", scanSealed({}, p.keyPair)}},
         ScanLoginError(ScanLoginCode::decryptionFailed)},
        {"token not UTF-8",
         {{"response", goodSecret}, {"tokenBox", scanSealed(bytesOf("\xff\xfe"), p.keyPair)}},
         ScanLoginError(ScanLoginCode::decryptionFailed)},
        {"token box not Base64",
         {{"response", goodSecret}, {"tokenBox", "***"}},
         ScanLoginError(ScanLoginCode::invalidResponse)},
        {"token box sealed to another key",
         {{"response", goodSecret}, {"tokenBox", scanSealed(bytesOf("tok"), other)}},
         ScanLoginError(ScanLoginCode::decryptionFailed)},
    };
    for (const auto& c : cases) {
        // Copied because the cases are constant. The state is added here, so every case counts as
        // approved and the poll goes on to open the boxes.
        auto body = c.body;
        body["state"] = "authorized";
        session->answerJSON(200, body);
        EXPECT_EQ(poll(p).errorAs<ScanLoginError>(), c.expected) << c.what;
    }
}
