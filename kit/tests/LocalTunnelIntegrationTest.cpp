// The tunnel client's machine transport through the local relay's real realtime channel: calls go out
// sealed with the computer's key as "<machine>:local-…" remote calls, answers are opened and read, and
// refusals and silence reach the caller as tunnel errors.

#include "RealtimeTestSupport.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/LocalPreview/LocalTunnelClient.hpp"
#include "kit/LocalPreview/LocalTunnelError.hpp"
#include "kit/LocalPreview/MachineRPCTunnelTransport.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/Eventually.hpp"
#include "testing/relay/RealtimeRelayControl.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using platform::Async;
using platform::Json;
using namespace std::chrono_literals;

class LocalTunnelIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        PeltoRealtimeConfiguration c;
        c.endpoint = *platform::Url::parse(relay.baseURL());
        c.token = "token-1";
        c.peltoClient = "zentrova-mac-window/1.0";
        c.initialAppState = "foreground";
        c.rpcTimeout = 3s;
        c.diagnostics = &diagnostics.ring;
        PeltoRealtimeEnvironment environment = testsupport::systemRealtimeEnvironment();
        environment.language = domain::ZVLanguage::en;
        realtime = PeltoRealtime::make(std::move(c), std::move(environment));
        platform::runToCompletion(queue, [this]() -> Async<void> { co_await realtime->connect(); });
        ASSERT_TRUE(zentrova::testing::eventually([this] {
            bool up = false;
            platform::runToCompletion(
                queue, [&]() -> Async<void> { up = (co_await realtime->currentState()).isConnected(); });
            return up;
        }));
        auto transport = std::make_shared<MachineRPCTunnelTransport>(
            SyncRealtimeTransport::forRealtime(realtime), "m1", encryptor);
        client = LocalTunnelClient::make(transport, LocalTunnelGate::make(8, platform::Runtime::pool()),
                                         platform::Runtime::pool());
    }
    void TearDown() override {
        if (realtime)
            platform::runToCompletion(queue, [this]() -> Async<void> { co_await realtime->disconnect(); });
    }

    /// The computer's next answer to a remote call, sealed with its key.
    void answerNext(const Json& reply) {
        auto sealed = Base64Coding::encode(encryptor->encrypt(platform::bytesOf(reply.dump())));
        control.addAckRule(Json{
            {"event", "rpc-call"},
            {"mode", "answer"},
            {"reply", {{"ok", true}, {"result", sealed}}},
            {"times", 1}}.dump());
    }
    /// The method and the opened parameters of every remote call the relay received.
    std::vector<std::pair<std::string, Json>> calls() {
        std::vector<std::pair<std::string, Json>> out;
        const auto journal = Json::parse(control.journal());
        for (const auto& emit : journal["emits"]) {
            if (emit["event"] != "rpc-call")
                continue;
            const auto& call = emit["args"][0];
            auto opened = encryptor->decrypt(Base64Coding::decode(call["params"].get<std::string>()));
            out.emplace_back(call["method"], Json::parse(std::string(opened.begin(), opened.end())));
        }
        return out;
    }
    template <typename T>
    std::pair<std::optional<T>, std::exception_ptr> outcome(std::function<Async<T>()> operation) {
        std::optional<T> value;
        std::exception_ptr error;
        platform::runToCompletion(queue, [&]() -> Async<void> {
            try {
                value = co_await operation();
            } catch (...) {
                error = std::current_exception();
            }
        });
        return {std::move(value), error};
    }

    zentrova::testing::LocalRelay relay;
    zentrova::testing::RealtimeRelayControl control{relay};
    testsupport::TestDiagnostics diagnostics;
    platform::MainQueue queue;
    std::shared_ptr<const SessionEncryptor> encryptor =
        std::make_shared<const DataKeySessionEncryptor>(platform::Bytes(32, 9));
    std::shared_ptr<PeltoRealtime> realtime;
    std::shared_ptr<LocalTunnelClient> client;
};

TEST_F(LocalTunnelIntegrationTest, CallsTravelSealedAndAnswersAreOpenedAndRead) {
    answerNext({{"success", true}, {"epoch", "e1"}, {"revision", 2}, {"shares", Json::array()}});
    auto [snapshot, e1] = outcome<LocalShareSnapshot>([&] { return client->shareSnapshot(); });
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(*snapshot, (LocalShareSnapshot{"e1", 2, {}}));

    answerNext({{"success", true},
                {"status", 200},
                {"headers", Json::array({Json::array({"Content-Type", "text/html"})})},
                {"body", Base64Coding::encode(platform::bytesOf("<h1>hi</h1>"))}});
    const auto form = platform::bytesOf("a=1");
    auto [response, e2] = outcome<LocalHTTPResponse>([&] {
        return client->request("sh-1", "POST", "/form", {{"Content-Type", "text/plain"}},
                               platform::Bytes(form.begin(), form.end()));
    });
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(LocalHeader::valueFor(response->headers, "content-type"), "text/html");
    EXPECT_EQ(std::string(response->body.begin(), response->body.end()), "<h1>hi</h1>");

    answerNext({{"success", false}, {"code", "port_not_allowed"}, {"message", "22"}});
    auto [refused, e3] = outcome<LocalShareGrant>([&] { return client->share(22); });
    try {
        std::rethrow_exception(e3);
    } catch (const LocalTunnelError& e) {
        EXPECT_TRUE(e.endsShare());
        EXPECT_EQ(e.remoteCode, "port_not_allowed");
    } catch (...) {
        ADD_FAILURE() << "not a tunnel refusal";
    }

    auto sent = calls();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].first, "m1:local-list-shares");
    EXPECT_EQ(sent[1].first, "m1:local-http-request");
    EXPECT_EQ(sent[1].second["body"], Base64Coding::encode(platform::bytesOf("a=1")));
    EXPECT_EQ(sent[1].second["headers"], (Json{{"content-type", "text/plain"}}));
    EXPECT_EQ(sent[1].second["acceptTransfer"], Json::array({"deflate-raw"}));
    EXPECT_EQ(sent[2].first, "m1:local-share-port");
    EXPECT_EQ(sent[2].second["port"], 22);
}

TEST_F(LocalTunnelIntegrationTest, ASilentComputerIsATransportFailure) {
    control.addAckRule(R"({"event": "rpc-call", "mode": "never", "times": 1})");
    auto [none, error] = outcome<LocalShareSnapshot>([&] { return client->shareSnapshot(); });
    try {
        std::rethrow_exception(error);
    } catch (const LocalTunnelError& e) {
        EXPECT_EQ(e.code, LocalTunnelError::Code::transport);
    } catch (...) {
        ADD_FAILURE() << "not a transport failure";
    }
}

} // namespace
} // namespace zentrova::kit
