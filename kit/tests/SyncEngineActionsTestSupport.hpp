#pragma once
// What the engine's session-action tests share: a realtime channel that records every remote call and
// metadata write and answers them as the test says, and helpers that put sessions and computers into
// an engine with keys and metadata sealed as a computer would have written them.

#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Json.hpp"
#include "testing/Eventually.hpp"
#include "testing/LocalRelay.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zentrova::kit::sync_engine_testing {

/// Records remote calls and metadata writes; `answer` and `metadataAnswer` say what comes back (they
/// may throw). Without them a call answers "{}" and a write fails with `error`.
class ActionsRealtime final : public SyncRealtimeTransport {
public:
    using SyncRealtimeTransport::machineRPC;
    using SyncRealtimeTransport::sessionRPC;

    struct Call {
        std::string route; ///< "session" or "machine"
        std::string id;
        std::string method;
        std::string params;
        Encryptor encryptor;
        platform::Json json() const { return platform::json::parse(params); }
    };
    struct MetadataWrite {
        std::string sessionId;
        std::int64_t expectedVersion = 0;
        std::string encryptedMetadata;
    };

    platform::Async<void> connect() override { co_return; }
    platform::Async<void> disconnect() override { co_return; }
    platform::Async<void> setAppState(bool) override { co_return; }
    RealtimeStream<RealtimeConnectionState> connectionStates() override { return states.makeStream(); }
    RealtimeStream<RealtimeEvent> eventStream() override { return events.makeStream(); }
    platform::Async<platform::Bytes> sessionRPC(std::string sessionId, std::string method, std::string params,
                                                Encryptor encryptor) override {
        co_return reply(
            {"session", std::move(sessionId), std::move(method), std::move(params), std::move(encryptor)});
    }
    platform::Async<platform::Bytes> machineRPC(std::string machineId, std::string method, std::string params,
                                                Encryptor encryptor) override {
        co_return reply(
            {"machine", std::move(machineId), std::move(method), std::move(params), std::move(encryptor)});
    }
    platform::Async<RealtimeMetadataUpdate>
    updateSessionMetadata(std::string sessionId, std::int64_t expected, std::string metadata) override {
        writes.push_back({std::move(sessionId), expected, std::move(metadata)});
        if (onWrite)
            onWrite();
        co_return metadataAnswer ? metadataAnswer(writes.back()) : RealtimeMetadataUpdate::error();
    }

    std::vector<std::string> methods() const {
        std::vector<std::string> names;
        for (const auto& call : calls)
            names.push_back(call.method);
        return names;
    }

    std::function<std::string(const Call&)> answer;
    std::function<RealtimeMetadataUpdate(const MetadataWrite&)> metadataAnswer;
    /// Runs when a write arrives, before its answer (a test changes the engine meanwhile).
    std::function<void()> onWrite;
    std::vector<Call> calls;
    std::vector<MetadataWrite> writes;
    RealtimeStreamSink<RealtimeConnectionState> states;
    RealtimeStreamSink<RealtimeEvent> events;

private:
    platform::Bytes reply(Call call) {
        calls.push_back(std::move(call));
        const std::string text = answer ? answer(calls.back()) : std::string("{}");
        return platform::Bytes(text.begin(), text.end());
    }
};

/// A harness whose engine talks through an `ActionsRealtime`.
struct ActionsEngine {
    explicit ActionsEngine(std::optional<PeltoAPI> api = std::nullopt) {
        harness.make(std::move(api));
        harness.onEngine(
            [this](SyncCoordinator& engine) { SyncCoordinatorTestPeer::realtime(engine) = rpc; });
    }

    /// A session record under a 32-byte data key of `fill`, its metadata sealed under that key.
    Session session(const std::string& id, const std::optional<platform::Json>& metadata,
                    std::uint8_t fill = 7, std::int64_t metadataVersion = 1) const {
        Session record;
        record.id = id;
        record.dataEncryptionKey = harness.wrappedKeyText(fill);
        record.metadataVersion = metadataVersion;
        if (metadata) {
            SessionCrypto crypto(harness.accountKeys(), record, true);
            record.metadata = crypto.encryptMetadataDictionary(*metadata);
        }
        return record;
    }
    /// The session's crypto as the engine builds it.
    SessionCrypto cryptoOf(const Session& record) const {
        return SessionCrypto(harness.accountKeys(), record, true);
    }

    /// Puts the record and its decoded metadata into the engine.
    void install(const Session& record) {
        auto crypto = cryptoOf(record);
        harness.onEngine([&](SyncCoordinator& engine) {
            SyncCoordinatorTestPeer::sessionRecords(engine).insert_or_assign(record.id, record);
            try {
                if (auto metadata = crypto.decryptMetadata(record.metadata))
                    SyncCoordinatorTestPeer::sessionMetadata(engine).insert_or_assign(record.id, *metadata);
            } catch (const SessionCryptoError&) {
                // A document that is not metadata stays undecoded, as the list sync leaves it.
            }
        });
    }
    void installMachine(const std::string& machineId, platform::Bytes dataKey = platform::Bytes(32, 9)) {
        harness.onEngine([&](SyncCoordinator& engine) {
            SyncCoordinatorTestPeer::machineCryptos(engine).insert_or_assign(
                machineId, SessionCrypto(std::make_shared<DataKeySessionEncryptor>(dataKey)));
        });
    }

    /// Runs an operation of the engine to its end and hands back what it threw.
    std::exception_ptr attempt(std::function<platform::Async<void>(SyncCoordinator&)> operation) {
        std::exception_ptr failure;
        auto engine = harness.engine;
        harness.run([engine, operation, &failure]() -> platform::Async<void> {
            try {
                co_await operation(*engine);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        return failure;
    }
    void runOK(std::function<platform::Async<void>(SyncCoordinator&)> operation) {
        if (auto failure = attempt(std::move(operation))) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                ADD_FAILURE() << "threw " << error.what();
            } catch (...) {
                ADD_FAILURE() << "threw something";
            }
        }
    }

    SyncEngineHarness harness;
    std::shared_ptr<ActionsRealtime> rpc = std::make_shared<ActionsRealtime>();
};

/// Points the engine at the local relay's realtime channel as the account "tok" and waits until it is
/// connected; false when it never connects. The caller disconnects `transport` at the end.
inline std::shared_ptr<SyncRealtimeTransport>
actionsRelayChannel(ActionsEngine& fixture, const zentrova::testing::LocalRelay& relay) {
    PeltoRealtimeConfiguration configuration;
    configuration.endpoint = *platform::Url::parse(relay.baseURL());
    configuration.token = "tok";
    configuration.peltoClient = "zentrova-phone/1.0";
    configuration.initialAppState = "active";
    configuration.rpcTimeout = std::chrono::seconds(20);
    auto client = zentrova::kit::testsupport::systemRealtime(configuration);
    auto transport = SyncRealtimeTransport::forRealtime(client);
    fixture.harness.onEngine(
        [&](SyncCoordinator& engine) { SyncCoordinatorTestPeer::realtime(engine) = transport; });
    fixture.harness.run([&]() -> platform::Async<void> { co_await transport->connect(); });
    const bool connected = zentrova::testing::eventually([&] {
        bool up = false;
        fixture.harness.run(
            [&]() -> platform::Async<void> { up = (co_await client->currentState()).isConnected(); });
        return up;
    });
    return connected ? transport : nullptr;
}

/// The error thrown, as its type; a failure of the test when it is another or nothing.
template <typename Thrown>
std::optional<Thrown> thrownAs(const std::exception_ptr& failure) {
    if (!failure) {
        ADD_FAILURE() << "nothing thrown";
        return std::nullopt;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const Thrown& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
    } catch (...) {
        ADD_FAILURE() << "another error";
    }
    return std::nullopt;
}

inline bool isSyncError(const std::exception_ptr& failure, SyncError::Code code) {
    auto error = thrownAs<SyncError>(failure);
    return error && error->code == code;
}

} // namespace zentrova::kit::sync_engine_testing
