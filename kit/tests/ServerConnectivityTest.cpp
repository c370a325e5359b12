/*
 * Tests the two-step server check against a scripted transport, without a network. The check asks
 * the health URL first and falls back to the server's own URL when that gives no marker, and the
 * root answer then decides the result. ScriptedTransport answers by URL text and logs the
 * requests, so the tests can verify both the outcome and how many probes were made. A cancellation
 * is the exception: it ends the check at once.
 */
#include "kit/Auth/ServerConnectivity.hpp"

#include "kit/Wire/ServerConnectivityError.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <variant>

using namespace zentrova;
using namespace zentrova::kit;
using platform::Url;

namespace {

// Stands for an answer that is not HTTP; send turns it into an empty optional.
struct NotHTTP {};
// Stands for a failed load; send throws it as a LoadingError with this code.
struct LoadFailure {
    int code;
};
using TransportOutcome = std::variant<ConnectivityTransport::Response, NotHTTP, LoadFailure>;

/// Answers each URL from a script and records every request.
class ScriptedTransport final : public ConnectivityTransport {
public:
    // Keyed by the full URL text, so a trailing slash or a query makes a different entry.
    std::map<std::string, TransportOutcome> answers;
    std::vector<Request> requests;

    platform::Async<std::optional<Response>> send(Request request) override {
        // Logged before the lookup, so probes that fail are counted too.
        requests.push_back(request);
        auto it = answers.find(request.url.string());
        // A URL without a script behaves like an unreachable server with code -1004.
        if (it == answers.end())
            throw LoadingError(-1004, "no answer scripted for " + request.url.string());
        if (auto* failure = std::get_if<LoadFailure>(&it->second))
            throw LoadingError(failure->code);
        if (std::holds_alternative<NotHTTP>(it->second))
            co_return std::nullopt;
        co_return std::get<Response>(it->second);
    }
};

/// Runs one check; the error it ended with, if any.
std::optional<ServerConnectivityError> serverRunCheck(const std::shared_ptr<ConnectivityTransport>& transport,
                                                      const std::string& server) {
    platform::MainQueue queue;
    std::optional<ServerConnectivityError> error;
    // The coroutine holds references to these locals, so error may be read only after
    // runToCompletion has returned.
    platform::runToCompletion(queue, [&]() -> platform::Async<void> {
        ServerConnectivity connectivity(transport);
        try {
            co_await connectivity.check(*Url::parse(server));
        } catch (const ServerConnectivityError& e) {
            error = e;
        }
    });
    return error;
}

ConnectivityTransport::Response answer(int status, std::string body) {
    return {status, std::move(body)};
}

} // namespace

TEST(ServerConnectivityTest, HealthFirstThenTheRootPage) {
    const std::string server = "https://relay.example/base";
    const std::string health = "https://relay.example/base/health";
    // With 4090 filler bytes in front, only the first 6 bytes of the marker fall within the first
    // 4096, so it must not be found.
    const std::string longPrefix(4090, 'x');
    struct Case {
        const char* what;
        // An empty outcome leaves that URL without a script. The expected request count shows
        // whether the probe was due at all: 1 means that health alone settled it.
        std::optional<TransportOutcome> health;
        std::optional<TransportOutcome> root;
        std::optional<ServerConnectivityError> expected;
        std::size_t requests;
    } cases[] = {
        {"health marker", answer(200, "{\"service\":\"zentrova-server\"}"), std::nullopt, std::nullopt, 1},
        {"health 404, root marker", answer(404, "zentrova-server"), answer(200, "<h1>Zentrova Server</h1>"),
         std::nullopt, 2},
        {"no marker anywhere", answer(200, "ok"), answer(200, "Welcome to nginx"),
         ServerConnectivityError::notPeltoServer(), 2},
        {"root 503", answer(200, "ok"), answer(503, "Zentrova Server"),
         ServerConnectivityError::badStatus(503), 2},
        {"root 503 after failed health", LoadFailure{-1001}, answer(503, ""),
         ServerConnectivityError::badStatus(503), 2},
        {"host not found", LoadFailure{-1003}, LoadFailure{-1003},
         ServerConnectivityError::unreachable(-1003), 2},
        {"health not HTTP", NotHTTP{}, answer(200, "Zentrova Server"), std::nullopt, 2},
        {"root not HTTP", answer(500, ""), NotHTTP{}, ServerConnectivityError::notPeltoServer(), 2},
        {"marker past 4096 bytes", answer(200, longPrefix + "zentrova-server"),
         answer(200, longPrefix + "Zentrova Server"), ServerConnectivityError::notPeltoServer(), 2},
        {"marker case differs", answer(200, "ZENTROVA-SERVER"), answer(200, "zentrova server"),
         ServerConnectivityError::notPeltoServer(), 2},
        {"cut inside a character", answer(200, std::string(4095, 'a') + "\xC3\xA9 zentrova-server"),
         answer(200, "Zentrova Server " + std::string(4080, 'b') + "\xE2\x82\xAC"), std::nullopt, 2},
        {"health marker with a 2xx other than 200", answer(204, "zentrova-server"), std::nullopt,
         std::nullopt, 1},
    };
    // The cut at 4096 bytes may split a character: 4095 letters put the first byte of a two-byte
    // character last, and that must not break the fallback. In the root body 16 + 4080 = 4096, so
    // the cut falls right before the three-byte character and the marker at the front still
    // counts.
    for (const auto& c : cases) {
        // A new transport for each case keeps answers and logged requests from carrying over.
        auto transport = std::make_shared<ScriptedTransport>();
        if (c.health)
            transport->answers[health] = *c.health;
        if (c.root)
            transport->answers[server] = *c.root;
        EXPECT_EQ(serverRunCheck(transport, server), c.expected) << c.what;
        // Must stop the test on a mismatch, because the next lines index into the list.
        ASSERT_EQ(transport->requests.size(), c.requests) << c.what;
        EXPECT_EQ(transport->requests[0].url.string(), health) << c.what;
        if (c.requests == 2) {
            EXPECT_EQ(transport->requests[1].url.string(), server) << c.what;
        }
    }
}

TEST(ServerConnectivityTest, ProbesAreGetsWithTheClientHeader) {
    auto transport = std::make_shared<ScriptedTransport>();
    // Only the root page is scripted. The health probe therefore fails to load, which makes the
    // check send both requests whose form is tested here.
    transport->answers["http://127.0.0.1:8080"] = answer(200, "Zentrova Server");
    EXPECT_EQ(serverRunCheck(transport, "http://127.0.0.1:8080"), std::nullopt);
    ASSERT_EQ(transport->requests.size(), 2u);
    for (const auto& request : transport->requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.timeout, std::chrono::seconds(60));
        ASSERT_EQ(request.headers.size(), 1u);
        EXPECT_EQ(request.headers[0],
                  std::make_pair(std::string("X-Pelto-Client"), std::string("ios/1.0.0")));
    }
}

// A trailing slash must not be doubled, and a query stays behind the new path: /base/?q=1 becomes
// /base/health?q=1.
TEST(ServerConnectivityTest, HealthURLAppendsOnePathComponent) {
    std::pair<const char*, const char*> cases[] = {
        {"https://r.example", "https://r.example/health"},
        {"https://r.example/", "https://r.example/health"},
        {"https://r.example/base", "https://r.example/base/health"},
        {"https://r.example/base/?q=1", "https://r.example/base/health?q=1"},
        {"http://[::1]:9/x", "http://[::1]:9/x/health"},
    };
    for (const auto& [server, health] : cases)
        EXPECT_EQ(ServerConnectivity::healthURL(*Url::parse(server)).string(), health) << server;
}

TEST(ServerConnectivityTest, ACancelledHealthProbeIsNotFollowedByTheRootProbe) {
    class Cancelled final : public ConnectivityTransport {
    public:
        int calls = 0;
        platform::Async<std::optional<Response>> send(Request) override {
            ++calls;
            throw platform::CancellationError();
            // Never reached, but it makes send a coroutine, so the exception arrives through the
            // awaited result rather than from the call itself.
            co_return std::nullopt;
        }
    };
    auto transport = std::make_shared<Cancelled>();
    platform::MainQueue queue;
    bool cancelled = false;
    platform::runToCompletion(queue, [&]() -> platform::Async<void> {
        try {
            // The temporary lives until the end of the full expression, so it outlasts the await.
            co_await ServerConnectivity(transport).check(*Url::parse("https://r.example"));
        } catch (const platform::CancellationError&) {
            cancelled = true;
        }
    });
    EXPECT_TRUE(cancelled);
    // An ordinary load failure would lead to a second probe; a cancellation must leave the count
    // at 1.
    EXPECT_EQ(transport->calls, 1);
}
