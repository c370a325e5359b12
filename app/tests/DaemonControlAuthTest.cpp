/*
 * Checks how a control request to the daemon is built from its state file, sent and answered. Most
 * tests write daemon.state.json into a temporary directory; three of them then push a POST for
 * /status through the local send helper into a FakeTransport, whose respond callback supplies the
 * answer and whose requests list records what went out. Tests rewrite the file between sends, so
 * the expectations hold only if it is read again for a new send, and once more after a 401. The
 * last test uses the session transport over a scripted session instead of the fake.
 */
#include "app/Daemon/DaemonControlAuth.hpp"

#include "app/tests/DaemonTestSupport.hpp"
#include "testing/ScriptedHttpSession.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using platform::Async;
using zentrova::testing::TempDir;

namespace {

// Runs the coroutine to its end on a queue local to the call, so that a test can use the send like
// a plain function. An empty result means that no endpoint could be read and nothing was sent; a
// transport error comes out as an exception. Leaving out the body gives a request without one.
std::optional<DaemonControlReply> send(const std::filesystem::path& state, FakeTransport& transport,
                                       std::optional<std::string> body = std::nullopt) {
    platform::MainQueue queue;
    std::optional<DaemonControlReply> reply;
    // The lambda captures the locals by reference, so the coroutine has to be finished before this
    // function returns and reply is read.
    platform::runToCompletion(queue, [&]() -> Async<void> {
        reply = co_await DaemonControlAuth::send(state, "/status", "POST", body,
                                                 std::chrono::milliseconds(1500), transport);
    });
    return reply;
}

} // namespace

TEST(DaemonControlAuthTest, ReadsTheEndpointFromTheStateFile) {
    TempDir dir;
    struct Case {
        const char* content;
        std::optional<std::string> base;
        // Only the presence of a token is compared, not its text.
        bool token;
    };
    // The port has to be a JSON number from 1 up to what a TCP port can hold, so 0, -4, 70000 and
    // the string "8080" give no endpoint. An empty or null token still leaves a usable endpoint
    // without a token, while a token of the wrong type, such as 5, rejects the whole file.
    const std::vector<Case> cases{
        {R"({"httpPort": 8080, "controlToken": "s3cret", "pid": 1})", "http://127.0.0.1:8080/", true},
        {R"({"httpPort": 8080, "controlToken": ""})", "http://127.0.0.1:8080/", false},
        {R"({"httpPort": 8080, "controlToken": null})", "http://127.0.0.1:8080/", false},
        {R"({"httpPort": 0})", std::nullopt, false},
        {R"({"httpPort": -4})", std::nullopt, false},
        {R"({"httpPort": "8080"})", std::nullopt, false},
        {R"({"httpPort": 8080, "controlToken": 5})", std::nullopt, false},
        {R"({"httpPort": 70000})", std::nullopt, false},
        {R"({"controlToken": "s3cret"})", std::nullopt, false},
        {"not json", std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto file = dir.write("daemon.state.json", c.content);
        auto endpoint = DaemonControlAuth::endpoint(file);
        EXPECT_EQ(endpoint.has_value(), c.base.has_value()) << c.content;
        // Both optionals are dereferenced below. Where just one of them is empty, the check above
        // has already reported the mismatch.
        if (!endpoint || !c.base)
            continue;
        EXPECT_EQ(endpoint->baseURL.string(), *c.base);
        EXPECT_EQ(endpoint->token.has_value(), c.token) << c.content;
    }
    EXPECT_FALSE(DaemonControlAuth::endpoint(dir / "missing.json"));
}

TEST(DaemonControlAuthTest, DescriptionNeverShowsTheToken) {
    DaemonControlAuth::Endpoint with{*platform::Url::parse("http://127.0.0.1:8080/"), std::string("s3cret")};
    // Both texts are compared in full: the description has to tell a present token from an absent
    // one without giving its value.
    EXPECT_EQ(with.description(), "DaemonControlEndpoint(http://127.0.0.1:8080/, token: [redacted])");
    DaemonControlAuth::Endpoint without{*platform::Url::parse("http://127.0.0.1:8080/"), std::nullopt};
    EXPECT_EQ(without.description(), "DaemonControlEndpoint(http://127.0.0.1:8080/, token: absent)");
}

TEST(DaemonControlAuthTest, BuildsAnAuthorisedRequestAndReturnsTheRawReply) {
    TempDir dir;
    auto state = dir.write("daemon.state.json", R"({"httpPort": 8080, "controlToken": "s3cret"})");
    FakeTransport transport;
    // A 503 has to come back as an ordinary reply with its body; the send does not turn an error
    // status into an exception or an empty result.
    transport.respond = [](const platform::HttpRequest&) { return DaemonControlReply{503, "busy"}; };
    EXPECT_EQ(send(state, transport), (DaemonControlReply{503, "busy"}));
    // Asserted rather than expected, because the next line indexes the list.
    ASSERT_EQ(transport.requests.size(), 1u);
    const auto& request = transport.requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url.string(), "http://127.0.0.1:8080/status");
    // The lookup ignores case: the same header is found as "Authorization" further down.
    EXPECT_EQ(request.headers.value("authorization"), "Bearer s3cret");
    EXPECT_EQ(request.headers.value("Content-Type"), std::nullopt);
    EXPECT_EQ(request.body, std::nullopt);
    EXPECT_EQ(request.timeoutInterval, std::chrono::milliseconds(1500));

    // The transport is kept, so its list grows: this request is at index 1 and the one without a
    // token at index 2.
    send(state, transport, std::string("{}"));
    EXPECT_EQ(transport.requests[1].headers.value("Content-Type"), "application/json");
    EXPECT_EQ(transport.requests[1].body, "{}");

    // Without a token no Authorization header is sent; without an endpoint nothing is sent at all.
    dir.write("daemon.state.json", R"({"httpPort": 8080})");
    send(state, transport);
    EXPECT_EQ(transport.requests[2].headers.value("Authorization"), std::nullopt);
    dir.write("daemon.state.json", R"({"httpPort": 0})");
    // Port 0 yields no endpoint, so the result is empty and the request count stays at 3.
    EXPECT_EQ(send(state, transport), std::nullopt);
    EXPECT_EQ(transport.requests.size(), 3u);
}

TEST(DaemonControlAuthTest, Unauthorised401ReadsTheStateFileAgainAndResendsOnce) {
    TempDir dir;
    auto state = dir.write("daemon.state.json", R"({"httpPort": 8080, "controlToken": "old"})");
    struct Case {
        const char* name;
        std::optional<std::string> afterFirst; ///< the state file after the first answer; none: removed
        // One status per expected request, in order; a status left over shows that no further
        // request was made.
        std::vector<int> statuses;
        DaemonControlReply expected;
        std::size_t requests;
    };
    // After a 401 the resend depends on what the file says by then. A new port and token lead to a
    // second request, and so does an unchanged file. With the file gone there is no endpoint to
    // resend to, so the first 401 is the result and the 200 stays unused. A second 401 is returned
    // as it is, without a third request.
    const std::vector<Case> cases{
        {"daemon restarted on another port",
         std::string(R"({"httpPort": 9090, "controlToken": "new"})"),
         {401, 200},
         {200, "answer 2"},
         2},
        {"state file gone", std::nullopt, {401, 200}, {401, "answer 1"}, 1},
        {"refused twice",
         std::string(R"({"httpPort": 8080, "controlToken": "old"})"),
         {401, 401},
         {401, "answer 2"},
         2},
    };
    for (const auto& c : cases) {
        // The case before may have replaced or removed the file, so each one starts from the old
        // content again.
        dir.write("daemon.state.json", R"({"httpPort": 8080, "controlToken": "old"})");
        FakeTransport transport;
        std::size_t answered = 0;
        transport.respond = [&](const platform::HttpRequest&) {
            int status = c.statuses[answered++];
            // The file changes while the first request is being answered: after its port and token
            // were read, but before the sender sees the 401. This is the moment at which a
            // restarted daemon would have written new values.
            if (answered == 1) {
                if (c.afterFirst)
                    dir.write("daemon.state.json", *c.afterFirst);
                else
                    std::filesystem::remove(state);
            }
            // The number in the body tells which answer reached the caller: answered is already
            // raised, so the first reads "answer 1".
            return DaemonControlReply{status, "answer " + std::to_string(answered)};
        };
        EXPECT_EQ(send(state, transport), c.expected) << c.name;
        EXPECT_EQ(transport.requests.size(), c.requests) << c.name;
    }
    FakeTransport moved;
    moved.respond = [&](const platform::HttpRequest& r) {
        dir.write("daemon.state.json", R"({"httpPort": 9090, "controlToken": "new"})");
        // The status follows the port that was asked: 8080 refuses and 9090 accepts, so the second
        // request succeeds only if it uses the new port.
        return DaemonControlReply{r.url.port == 8080 ? 401 : 200, ""};
    };
    dir.write("daemon.state.json", R"({"httpPort": 8080, "controlToken": "old"})");
    send(state, moved);
    ASSERT_EQ(moved.requests.size(), 2u);
    EXPECT_EQ(moved.requests[1].url.string(), "http://127.0.0.1:9090/status");
    EXPECT_EQ(moved.requests[1].headers.value("Authorization"), "Bearer new");
}

TEST(DaemonControlAuthTest, TransportFailuresReachTheCaller) {
    TempDir dir;
    auto state = dir.write("daemon.state.json", R"({"httpPort": 8080})");
    FakeTransport transport;
    // The return type is spelled out because a body that only throws would be deduced as void.
    transport.respond = [](const platform::HttpRequest&) -> DaemonControlReply {
        throw platform::URLError(platform::URLError::Code::cannotConnectToHost);
    };
    EXPECT_THROW(send(state, transport), platform::URLError);
    // Status 0 with an empty body is still a reply and has to stay distinct from the empty
    // optional.
    transport.respond = [](const platform::HttpRequest&) { return DaemonControlReply{0, ""}; };
    EXPECT_EQ(send(state, transport), (DaemonControlReply{0, ""}));
}

TEST(DaemonControlAuthTest, TheSessionTransportSendsTheRequestAsBuilt) {
    TempDir dir;
    auto state = dir.write("daemon.state.json", R"({"httpPort": 8080, "controlToken": "t"})");
    auto session = std::make_shared<zentrova::testing::ScriptedHttpSession>();
    // The scripted outcomes are used in order: the first call gets the 409, the second one the
    // timeout.
    session->answer(409, "busy");
    session->fail(platform::URLError::Code::timedOut);
    auto transport = DaemonControlAuth::transport(session);
    // Repeats the send helper above, which accepts only a FakeTransport.
    auto reply = [&] {
        platform::MainQueue queue;
        std::optional<DaemonControlReply> r;
        platform::runToCompletion(queue, [&]() -> Async<void> {
            r = co_await DaemonControlAuth::send(state, "/status", "POST", std::string("{}"),
                                                 std::chrono::milliseconds(1500), *transport);
        });
        return r;
    };
    EXPECT_EQ(reply(), (DaemonControlReply{409, "busy"}));
    EXPECT_THROW(reply(), platform::URLError);
    auto requests = session->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url.string(), "http://127.0.0.1:8080/status");
    EXPECT_EQ(requests[0].headers.value("Authorization"), "Bearer t");
    EXPECT_EQ(requests[0].headers.value("Content-Type"), "application/json");
    // The control server is not a relay host: no client header is added on the way.
    EXPECT_EQ(requests[0].headers.value("X-Pelto-Client"), std::nullopt);
    // The same 1500 ms as passed in, written in seconds; chrono converts the units before
    // comparing.
    EXPECT_EQ(requests[0].timeoutInterval, std::chrono::duration<double>(1.5));
}
