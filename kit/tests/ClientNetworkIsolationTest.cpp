// Every HTTP and socket client of the kit, made the way the application makes it, refuses a host
// outside the loopback table in a test process. "relay.localhost" is the probe: the HTTP transport
// itself resolves every "*.localhost" name to the loopback address, so only the isolation stands
// between such a client and whatever listens there.

#include "kit/API/PeltoAPI.hpp"
#include "kit/API/PeltoAPIRequest.hpp"
#include "kit/Auth/AccountClient.hpp"
#include "kit/Auth/HTTPAppleAccountClient.hpp"
#include "kit/Auth/PairingCodeClient.hpp"
#include "kit/Auth/ScanLoginClient.hpp"
#include "kit/Auth/ServerConnectivity.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"
#include "kit/tests/LoginTestSupport.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "testing/LocalRelay.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace zentrova::platform;

namespace {

const char* const refusal =
    "TEST NETWORK ISOLATION ASSERTION \\[.*\\]: blocked non-loopback host relay\\.localhost";

Url server() {
    return *Url::parse("http://relay.localhost:9");
}

/// Runs one operation of a client to its end on a private queue.
void run(std::function<Async<void>()> operation) {
    MainQueue queue;
    runToEnd<bool>(queue, [operation]() -> Async<bool> {
        co_await operation();
        co_return true;
    });
}

} // namespace

TEST(ClientNetworkIsolationTest, EveryClientRefusesAHostOutsideTheLoopbackTable) {
    // The refusal stops the process, and the sessions run threads of their own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* client;
        std::function<void()> send;
    };
    const DeviceDescriptor device("device-1", DeviceDescriptor::Kind::macApp, "Desk", std::nullopt);
    const Case cases[] = {
        {"relay API",
         [] {
             PeltoAPI api(
                 server(), [] { return []() -> Async<std::string> { co_return "token"; }(); },
                 std::make_shared<SystemHttpSession>(), zentrova::kit::testsupport::systemSleeper());
             run([&]() -> Async<void> { co_await api.machines(); });
         }},
        {"QR login",
         [&] {
             PeltoDiagnostics diagnostics;
             ScanLoginClient client(server(), std::make_shared<SystemHttpSession>(), diagnostics);
             run([&]() -> Async<void> { co_await client.begin(device); });
         }},
        {"pairing code",
         [] {
             PeltoDiagnostics diagnostics;
             PairingCodeClient client(Credentials{"token", std::string(32, 's'), server(), {}, {}},
                                      std::make_shared<SystemHttpSession>(), diagnostics);
             run([&]() -> Async<void> { co_await client.resolve("123456"); });
         }},
        {"account service",
         [] {
             PeltoDiagnostics diagnostics;
             AccountClient client(server(), std::make_shared<SystemHttpSession>(), diagnostics);
             run([&]() -> Async<void> { co_await client.capabilities(); });
         }},
        {"Apple account",
         [] {
             HTTPAppleAccountClient client(server(), std::make_shared<SystemHttpSession>());
             run([&]() -> Async<void> { co_await client.nonce(); });
         }},
        {"connectivity probe",
         [] {
             ServerConnectivity connectivity(ServerConnectivity::probeSession());
             run([&]() -> Async<void> { co_await connectivity.check(server()); });
         }},
        {"realtime channel",
         [] {
             PeltoDiagnostics diagnostics;
             PeltoRealtimeConfiguration configuration;
             configuration.endpoint = server();
             configuration.token = "token";
             configuration.peltoClient = "zentrova-mac-window/1.0";
             configuration.diagnostics = &diagnostics;
             auto client = zentrova::kit::testsupport::systemRealtime(configuration);
             run([&]() -> Async<void> { co_await client->connect(); });
         }},
    };
    for (const auto& c : cases)
        EXPECT_DEATH(c.send(), refusal) << c.client;
}

TEST(ClientNetworkIsolationIntegrationTest, ARedirectHopOutsideTheLoopbackTableIsRefused) {
    // A client that builds its own session, in a process where no relay API client was ever made.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto redirected = [] {
        zentrova::testing::LocalRelay relay;
        relay.addFault(R"({"match":{"method":"POST","path":"/v1/auth/request"},"status":307,)"
                       R"("headers":{"Location":"http://relay.localhost:9/v1/auth/request"}})");
        PeltoDiagnostics diagnostics;
        ScanLoginClient client(*Url::parse(relay.baseURL()), std::make_shared<SystemHttpSession>(),
                               diagnostics);
        const DeviceDescriptor device("device-1", DeviceDescriptor::Kind::macApp, "Desk", std::nullopt);
        run([&]() -> Async<void> { co_await client.begin(device); });
    };
    EXPECT_DEATH(redirected(), refusal);
}
