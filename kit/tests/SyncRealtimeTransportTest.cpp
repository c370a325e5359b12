// The realtime seam: the defaults an adopter of only the eight required operations gets, and the
// adoption of the realtime client, which forwards calls, errors and stream states unchanged.

#include "kit/Sync/SyncRealtimeTransport.hpp"

#include "RealtimeTestSupport.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Realtime/PeltoRealtimeError.hpp"
#include "kit/Sync/SyncError.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using platform::Async;
using platform::Bytes;
using namespace std::chrono_literals;

/// An adopter with only the required operations; it records what reached it.
class RequiredOnlyTransport final : public SyncRealtimeTransport {
public:
    using SyncRealtimeTransport::machineRPC;
    using SyncRealtimeTransport::sessionRPC;

    Async<void> connect() override {
        calls.push_back("connect");
        co_return;
    }
    Async<void> disconnect() override {
        calls.push_back("disconnect");
        co_return;
    }
    Async<void> setAppState(bool active) override {
        calls.push_back(active ? "active" : "inactive");
        co_return;
    }
    RealtimeStream<RealtimeConnectionState> connectionStates() override { return states.makeStream(); }
    RealtimeStream<RealtimeEvent> eventStream() override { return events.makeStream(); }
    Async<Bytes> sessionRPC(std::string sessionId, std::string method, std::string paramsJSON,
                            Encryptor encryptor) override {
        calls.push_back("session " + sessionId + " " + method + " " + paramsJSON +
                        (encryptor ? " sealed" : ""));
        co_return Bytes{1};
    }
    Async<Bytes> machineRPC(std::string machineId, std::string method, std::string paramsJSON,
                            Encryptor encryptor) override {
        calls.push_back("machine " + machineId + " " + method + " " + paramsJSON +
                        (encryptor ? " sealed" : ""));
        co_return Bytes{2};
    }
    Async<RealtimeMetadataUpdate> updateSessionMetadata(std::string sessionId, std::int64_t expectedVersion,
                                                        std::string encryptedMetadata) override {
        calls.push_back("meta " + sessionId + " " + std::to_string(expectedVersion) + " " +
                        encryptedMetadata);
        co_return RealtimeMetadataUpdate::success(expectedVersion + 1, encryptedMetadata);
    }

    std::vector<std::string> calls;
    RealtimeStreamSink<RealtimeConnectionState> states;
    RealtimeStreamSink<RealtimeEvent> events;
};

TEST(SyncRealtimeTransportTest, DefaultsFallBackOnTheRequiredOperations) {
    platform::MainQueue queue;
    RequiredOnlyTransport adopter;
    SyncRealtimeTransport& transport = adopter;
    auto encryptor = std::make_shared<const DataKeySessionEncryptor>(Bytes(32, 1));
    Bytes sessionAnswer, machineAnswer;
    bool machineUnavailable = false;
    platform::runToCompletion(queue, [&]() -> Async<void> {
        co_await transport.forceReconnect();
        co_await transport.requestReconnect(ReconnectTrigger::livenessFailed(2));
        co_await transport.requestReconnect(ReconnectTrigger::foreground(30s));
        co_await transport.setFocusedSession(std::string("s-1"));
        sessionAnswer = co_await transport.sessionRPC("s-1", "permission", "{}", encryptor, 5.0s);
        machineAnswer = co_await transport.machineRPC("m-1", "readFile", R"({"a":1})", nullptr, std::nullopt);
        try {
            co_await transport.updateMachineMetadata("m-1", 3, "sealed");
        } catch (const SyncError& e) {
            machineUnavailable = e.code == SyncError::Code::machineUnavailable;
        }
    });
    EXPECT_EQ(adopter.calls, (std::vector<std::string>{
                                 "disconnect", "connect", "disconnect", "connect", "disconnect", "connect",
                                 "session s-1 permission {} sealed", R"(machine m-1 readFile {"a":1})"}));
    EXPECT_EQ(sessionAnswer, Bytes{1});
    EXPECT_EQ(machineAnswer, Bytes{2});
    EXPECT_TRUE(machineUnavailable);
}

class SyncRealtimeAdoptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        PeltoRealtimeConfiguration c;
        c.endpoint = *platform::Url::parse("http://127.0.0.1:9");
        c.token = "token-1";
        c.peltoClient = "zentrova-mac-mirror/1.0";
        c.initialAppState = "background";
        c.diagnostics = &diagnostics.ring;
        PeltoRealtimeEnvironment environment;
        environment.clock = testsupport::lent<const platform::Clock>(clock);
        environment.sleeper = testsupport::lent<platform::Sleeper>(sleeper);
        environment.makeSocket = sockets.factory();
        environment.executor = queue.executor();
        environment.jitter = [] { return 1.0; };
        environment.language = domain::ZVLanguage::en;
        environment.reportRevocation = [](const std::string&, const std::string&, const platform::Url&) {
            return true;
        };
        client = PeltoRealtime::make(std::move(c), std::move(environment));
        transport = SyncRealtimeTransport::forRealtime(client);
    }
    void TearDown() override {
        transport.reset();
        client.reset();
        for (int i = 0; i < 3; ++i) {
            queue.drain();
            sleeper.advance(0ms);
        }
    }

    platform::MainQueue queue;
    platform::ManualClock clock;
    platform::ManualSleeper sleeper{clock};
    testsupport::FakeSocketFactory sockets;
    testsupport::TestDiagnostics diagnostics;
    std::shared_ptr<PeltoRealtime> client;
    std::shared_ptr<SyncRealtimeTransport> transport;
};

TEST_F(SyncRealtimeAdoptionTest, StatesReachEveryStreamAndErrorsPassUnchanged) {
    auto first = transport->connectionStates();
    auto second = transport->connectionStates();
    platform::runToCompletion(queue, [&]() -> Async<void> { co_await transport->connect(); });
    sockets.last().accept();
    queue.drain();
    std::optional<PeltoRealtimeError::Code> offlineCode;
    platform::runToCompletion(queue, [&]() -> Async<void> {
        co_await transport->disconnect();
        try {
            co_await transport->updateSessionMetadata("s-1", 1, "sealed");
        } catch (const PeltoRealtimeError& e) {
            offlineCode = e.code;
        }
    });
    const std::vector<RealtimeConnectionState> expected{
        RealtimeConnectionState::connecting(), RealtimeConnectionState::connected(),
        RealtimeConnectionState::disconnected("disconnected by caller")};
    for (auto* stream : {&first, &second}) {
        std::vector<RealtimeConnectionState> seen;
        platform::runToCompletion(queue, [&]() -> Async<void> {
            while (auto s = co_await stream->next())
                seen.push_back(*s);
        });
        EXPECT_EQ(seen, expected);
    }
    EXPECT_EQ(offlineCode, PeltoRealtimeError::Code::notConnected);
}

} // namespace
} // namespace zentrova::kit
