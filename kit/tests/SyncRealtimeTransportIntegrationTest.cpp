// The realtime seam over the realtime client against the local relay's socket.io server and its
// scripted daemon, which answers a remote call with its own parameters.

#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"
#include "kit/Sync/SyncRealtimeTransport.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/Eventually.hpp"
#include "testing/LocalRelay.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::kit;
using namespace std::chrono_literals;

TEST(SyncRealtimeTransportIntegrationTest, CallsAndMetadataCompareAndSetGoThroughTheRelay) {
    zentrova::testing::LocalRelay relay;
    platform::MainQueue queue;
    PeltoRealtimeConfiguration configuration;
    configuration.endpoint = *platform::Url::parse(relay.baseURL());
    configuration.token = "token-1";
    configuration.peltoClient = "zentrova-phone/1.0";
    configuration.initialAppState = "active";
    configuration.rpcTimeout = 20s;
    auto client = zentrova::kit::testsupport::systemRealtime(configuration);
    const std::shared_ptr<SyncRealtimeTransport> transport = SyncRealtimeTransport::forRealtime(client);
    auto run = [&](auto operation) { platform::runToCompletion(queue, std::move(operation), 30s); };

    run([&]() -> platform::Async<void> { co_await transport->connect(); });
    ASSERT_TRUE(zentrova::testing::eventually([&] {
        bool connected = false;
        run([&]() -> platform::Async<void> { connected = (co_await client->currentState()).isConnected(); });
        return connected;
    }));

    const auto encryptor = std::make_shared<DataKeySessionEncryptor>(platform::Bytes(32, 0x5a));
    std::string sessionAnswer, machineAnswer;
    run([&]() -> platform::Async<void> {
        auto bytes = co_await transport->sessionRPC("s1", "readFile", R"({"path":"a.txt"})", encryptor,
                                                    SyncRealtimeTransport::Timeout(10s));
        sessionAnswer.assign(bytes.begin(), bytes.end());
        bytes = co_await transport->machineRPC("m1", "kx-history-page", R"({"limit":50})", encryptor);
        machineAnswer.assign(bytes.begin(), bytes.end());
    });
    // The daemon echoes what it was sent: the parameters, opened again with the same key.
    EXPECT_EQ(platform::json::parse(sessionAnswer).at("path"), "a.txt");
    EXPECT_EQ(platform::json::parse(machineAnswer).at("limit"), 50);

    using U = RealtimeMetadataUpdate;
    std::vector<U> updates;
    run([&]() -> platform::Async<void> {
        updates.push_back(co_await transport->updateSessionMetadata("s1", 0, "doc-1"));
        updates.push_back(co_await transport->updateSessionMetadata("s1", 0, "doc-2"));
        updates.push_back(co_await transport->updateMachineMetadata("m1", 0, "m-doc"));
        updates.push_back(co_await transport->updateMachineMetadata("m1", 0, "m-doc-2"));
    });
    EXPECT_EQ(updates, (std::vector<U>{U::success(1, "doc-1"), U::versionMismatch(1, "doc-1"),
                                       U::success(1, "m-doc"), U::versionMismatch(1, "m-doc")}));
    run([&]() -> platform::Async<void> { co_await transport->disconnect(); });
}
