/*
 * Sets up both ends of an encrypted remote call and lets a test observe it at three places: the
 * deadline given to the transport, the event at the relay, and the parameters the computer side
 * decrypted. The constructor makes one key for the computer and one for the session, handing each
 * raw to the computer side and wrapped to the engine. A test scripts an answer, runs an engine
 * call to its end, then reads the journals. Scripts and journals build up over a fixture's life,
 * so order counts.
 */
#pragma once
// The engine's remote calls against the local relay, with the scripted computer side
// (testing/relay/routes/rpc-daemon.js) holding the keys of one computer and one session: the engine
// talks through the real realtime client, wrapped in a transport that records the deadline each call
// was given. The engine itself is never started; its key maps are filled on its strand.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Json.hpp"
#include "platform/SecureRandom.hpp"
#include "testing/LocalRelay.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zentrova::kit::sync_engine_testing {

/// Forwards every call to the realtime client's transport and records each remote call's target,
/// name and the deadline the engine gave it (none for the form without one).
class SyncEngineTasksTransport final : public SyncRealtimeTransport {
public:
    // `timeout` is empty both for a call made through the form without a deadline and for one
    // given an empty deadline, so a test cannot tell these apart.
    struct Call {
        std::string target;
        std::string method;
        Timeout timeout;
    };

    explicit SyncEngineTasksTransport(std::shared_ptr<SyncRealtimeTransport> inner)
        : inner_(std::move(inner)) {}

    // The fixture connects the realtime client itself before wrapping it, so its setup does not
    // pass through here.
    platform::Async<void> connect() override { co_await inner_->connect(); }
    platform::Async<void> disconnect() override { co_await inner_->disconnect(); }
    platform::Async<void> setAppState(bool active) override { co_await inner_->setAppState(active); }
    RealtimeStream<RealtimeConnectionState> connectionStates() override { return inner_->connectionStates(); }
    RealtimeStream<RealtimeEvent> eventStream() override { return inner_->eventStream(); }
    platform::Async<platform::Bytes> sessionRPC(std::string sessionId, std::string method,
                                                std::string paramsJSON, Encryptor encryptor) override {
        // Recorded before forwarding for two reasons: the next statement moves the id and method
        // away, and a call that fails later must still be counted.
        record(sessionId, method, std::nullopt);
        co_return co_await inner_->sessionRPC(std::move(sessionId), std::move(method), std::move(paramsJSON),
                                              std::move(encryptor));
    }
    platform::Async<platform::Bytes> machineRPC(std::string machineId, std::string method,
                                                std::string paramsJSON, Encryptor encryptor) override {
        record(machineId, method, std::nullopt);
        co_return co_await inner_->machineRPC(std::move(machineId), std::move(method), std::move(paramsJSON),
                                              std::move(encryptor));
    }
    platform::Async<platform::Bytes> sessionRPC(std::string sessionId, std::string method,
                                                std::string paramsJSON, Encryptor encryptor,
                                                Timeout timeout) override {
        // The deadline is both recorded and passed on unchanged, so it really takes effect: a call
        // given 75 s outlasts a client default of 2 s.
        record(sessionId, method, timeout);
        co_return co_await inner_->sessionRPC(std::move(sessionId), std::move(method), std::move(paramsJSON),
                                              std::move(encryptor), timeout);
    }
    platform::Async<platform::Bytes> machineRPC(std::string machineId, std::string method,
                                                std::string paramsJSON, Encryptor encryptor,
                                                Timeout timeout) override {
        record(machineId, method, timeout);
        co_return co_await inner_->machineRPC(std::move(machineId), std::move(method), std::move(paramsJSON),
                                              std::move(encryptor), timeout);
    }
    platform::Async<RealtimeMetadataUpdate> updateSessionMetadata(std::string sessionId,
                                                                  std::int64_t expectedVersion,
                                                                  std::string encryptedMetadata) override {
        // Not recorded, so an empty `calls()` says nothing about metadata updates.
        co_return co_await inner_->updateSessionMetadata(std::move(sessionId), expectedVersion,
                                                         std::move(encryptedMetadata));
    }

    std::vector<Call> calls() const {
        // Returns a copy made under the lock, so a test can walk the list while a coroutine on
        // another thread appends to it.
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // A plain function, so the lock is released before the caller reaches its `co_await`. Holding
    // it across a suspension could block other callers or unlock on a different thread.
    void record(const std::string& target, const std::string& method, Timeout timeout) {
        std::lock_guard lock(mutex_);
        calls_.push_back({target, method, timeout});
    }

    std::shared_ptr<SyncRealtimeTransport> inner_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

class SyncEngineTasksRelay {
public:
    static constexpr const char* machineId = "machine-1";
    static constexpr const char* sessionId = "session-1";

    /// `rpcTimeout` is the realtime client's own deadline of a call that names none.
    explicit SyncEngineTasksRelay(std::chrono::milliseconds rpcTimeout = std::chrono::seconds(20)) {
        // The two keys are independent, so a call sealed with the wrong one cannot be opened on
        // the computer side.
        const platform::Bytes machineKey = platform::SecureRandom::bytes(32);
        const platform::Bytes sessionKey = platform::SecureRandom::bytes(32);
        giveDaemonKey(machineId, machineKey);
        giveDaemonKey(sessionId, sessionKey);
        PeltoRealtimeConfiguration configuration;
        configuration.endpoint = *platform::Url::parse(relay.baseURL());
        configuration.token = "token-1";
        configuration.peltoClient = "zentrova-phone/1.0";
        configuration.initialAppState = "foreground";
        configuration.rpcTimeout = rpcTimeout;
        realtime = zentrova::kit::testsupport::systemRealtime(configuration);
        // The client is connected before the engine exists, because nothing later in the fixture
        // does it.
        auto client = realtime;
        harness.run([client]() -> platform::Async<void> { co_await client->connect(); });
        transport = std::make_shared<SyncEngineTasksTransport>(SyncRealtimeTransport::forRealtime(realtime));

        SyncCoordinator::Options options;
        // Clock and sleeper are passed as plain pointers into `harness`, so the engine must be
        // gone before the harness is destroyed.
        options.clock = &harness.clock;
        options.sleeper = &harness.sleeper;
        options.executor = harness.queue.executor();
        options.pool = platform::Runtime::pool();
        options.networkMonitor = SyncNetworkPathWatching::system(platform::Runtime::pool());
        engine = std::make_shared<SyncCoordinator>(
            harness.routedAPI(), harness.credentials, transport, harness.folder.path(), harness.keys,
            harness.cursorStore, [] { return std::nullopt; }, "ios/test",
            std::make_shared<RelayGapLedger>(nullptr), std::move(options));

        Machine machine;
        machine.id = machineId;
        machine.dataEncryptionKey = Base64Coding::encode(harness.accountKeys().wrap(machineKey));
        const std::string wrappedSessionKey = Base64Coding::encode(harness.accountKeys().wrap(sessionKey));
        // The two maps hold different things: for the machine a ready crypto object, for the
        // session the wrapped key as Base64 text. That is why a test can store a session key that
        // fails only when a call needs it.
        onEngine([&](SyncCoordinator& e) {
            SyncCoordinatorTestPeer::machineCryptos(e).insert_or_assign(
                machine.id, SessionCrypto::machineCrypto(SyncCoordinatorTestPeer::accountKeys(e), machine));
            SyncCoordinatorTestPeer::sessionKeys(e).insert_or_assign(sessionId, wrappedSessionKey);
        });
    }
    ~SyncEngineTasksRelay() {
        // Drops the fixture's reference first and then drains the queue while the harness is still
        // alive. Copies of `engine` held by a test must already be gone, which declaring them
        // after the fixture ensures.
        engine.reset();
        harness.queue.drain();
    }
    SyncEngineTasksRelay(const SyncEngineTasksRelay&) = delete;
    SyncEngineTasksRelay& operator=(const SyncEngineTasksRelay&) = delete;

    void onEngine(const std::function<void(SyncCoordinator&)>& body) {
        // The coroutine holds its own reference to the engine, while `body` is captured by
        // reference and relies on `harness.run` finishing before this method returns.
        auto target = engine;
        harness.run([target, &body]() -> platform::Async<void> { co_await target->onStrand(body); });
    }
    /// Runs `operation` to its end, waiting up to `limit` of real time.
    void run(std::function<platform::Async<void>()> operation,
             std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        // The default limit of 30 s is longer than the client's default 20 s deadline, so an
        // unanswered call can end with its own timeout error before the wait gives up.
        platform::runToCompletion(harness.queue, std::move(operation), limit);
    }

    void control(const std::string& method, const std::string& path,
                 const platform::Json& body = platform::Json::object()) const {
        auto answer = relay.request(method, path, body.dump());
        // A refused request is reported as a test failure with the relay's answer, but does not
        // stop the test.
        EXPECT_EQ(answer.status, 200) << path << ": " << answer.body;
    }
    void giveDaemonKey(const std::string& id, const platform::Bytes& key) const {
        static const char* digits = "0123456789abcdef";
        std::string hex;
        for (auto byte : key) {
            // Writes the high half of the byte first, then the low half: 175 gives 175 >> 4 = 10,
            // `a`, and 175 & 15 = 15, `f`, so `af`. A 32-byte key becomes 64 digits.
            hex += digits[byte >> 4];
            hex += digits[byte & 15];
        }
        control("POST", "/__rpc/keys", platform::Json{{"id", id}, {"dataKey", hex}});
    }
    /// The computer's next answers to `method` on `id`: steps as rpc-daemon.js reads them.
    void script(const std::string& id, std::string_view method, const platform::Json& steps) const {
        control("POST", "/__rpc/script", platform::Json{{"id", id}, {"method", method}, {"answers", steps}});
    }
    void answer(const std::string& id, std::string_view method, const platform::Json& document) const {
        // Shorthand for a script of one immediate step: `{"ok":true}` is posted as
        // `[{"answer":{"ok":true}}]`.
        script(id, method, platform::Json::array({platform::Json{{"answer", document}}}));
    }
    /// Every call the computer side opened, each {id, method, params}, the fields the realtime client
    /// adds on the wire ("_submissionId", "meta") left out.
    platform::Json openedCalls() const {
        auto calls = platform::json::parse(relay.request("GET", "/__rpc/journal").body)["calls"];
        for (auto& call : calls) {
            // Removed so that tests can compare the parameters with an exact document such as
            // `{"id":"s1"}`.
            call["params"].erase("_submissionId");
            call["params"].erase("meta");
        }
        return calls;
    }
    platform::Json lastOpenedParams() const {
        const auto calls = openedCalls();
        // An `ASSERT` cannot be used in a function that returns a value, so an empty journal is
        // reported here and a null document returned, which keeps `back()` off an empty array.
        EXPECT_FALSE(calls.empty());
        return calls.empty() ? platform::Json() : calls.back()["params"];
    }
    /// How many remote calls reached the relay at all, whoever answered them.
    std::size_t relayedCallCount() const {
        const auto journal = platform::json::parse(relay.request("GET", "/__realtime/journal").body);
        // Other kinds of events are in the same journal, so only those named `rpc-call` are
        // counted.
        std::size_t count = 0;
        for (const auto& emit : journal["emits"])
            if (emit["event"] == "rpc-call")
                ++count;
        return count;
    }

    // Members are destroyed in reverse order, so the engine, transport and client go before the
    // harness, and the relay they talk to goes last. Keep this order when adding members.
    zentrova::testing::LocalRelay relay;
    SyncEngineHarness harness;
    std::shared_ptr<PeltoRealtime> realtime;
    std::shared_ptr<SyncEngineTasksTransport> transport;
    std::shared_ptr<SyncCoordinator> engine;
};

} // namespace zentrova::kit::sync_engine_testing
