#pragma once
// The engine's remote calls to a computer against the local relay: the realtime client connected to
// it, the engine in virtual time over the shared harness, and the scripted computer side
// (testing/relay/routes/rpc-daemon.js) holding the data keys of one computer and one session, so that
// it opens what the engine seals and seals what it answers.

#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Git/GitOpsError.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"
#include "kit/Realtime/PeltoRealtimeError.hpp"
#include "kit/Sync/DshOptionError.hpp"
#include "kit/Sync/MachineRename.hpp"
#include "kit/tests/SyncEngineTestSupport.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/SecureRandom.hpp"
#include "testing/Eventually.hpp"
#include "testing/LocalRelay.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace zentrova::kit::sync_engine_testing {

inline std::string computerCallsHex(const platform::Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

/// A failure as the tests compare it: its kind and the text a user or the caller reads.
inline std::string computerCallFailure(const std::exception_ptr& failure) {
    if (!failure)
        return "none";
    try {
        std::rethrow_exception(failure);
    } catch (const SyncError& error) {
        return "sync: " + error.errorDescription();
    } catch (const DshOptionError& error) {
        return "dsh: " + error.errorDescription();
    } catch (const GitOpsError& error) {
        return "git: " + error.description();
    } catch (const PeltoRealtimeError& error) {
        return "realtime: " + error.message;
    } catch (const MachineRenameError&) {
        return "machine not found";
    } catch (const platform::JsonError&) {
        return "decoding";
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
}

class ComputerCallsRelay {
public:
    static constexpr const char* machineId = "machine-1";
    static constexpr const char* sessionId = "session-1";
    /// The realtime client's own call deadline here: a computer that answers later is not waited for.
    static constexpr std::chrono::milliseconds callDeadline{1500};

    /// With `relayAPI` the engine's relay client talks to the local relay too, as the account's device.
    explicit ComputerCallsRelay(bool relayAPI = false) {
        control("POST", "/__rpc/keys",
                platform::Json{{"id", machineId}, {"dataKey", computerCallsHex(machineKey)}});
        control("POST", "/__rpc/keys",
                platform::Json{{"id", sessionId}, {"dataKey", computerCallsHex(sessionKey)}});
        PeltoRealtimeConfiguration c;
        c.endpoint = *platform::Url::parse(relay.baseURL());
        c.token = "token-1";
        c.peltoClient = "zentrova-phone/1.0";
        c.initialAppState = "foreground";
        c.rpcTimeout = callDeadline;
        client = zentrova::kit::testsupport::systemRealtime(c);
        platform::runToCompletion(harness.queue,
                                  [this]() -> platform::Async<void> { co_await client->connect(); });
        // What the relay announces or drops before the socket is up never reaches it: the tests
        // start once it is connected.
        EXPECT_TRUE(zentrova::testing::eventually([this] {
            bool up = false;
            run([&]() -> platform::Async<void> { up = (co_await client->currentState()).isConnected(); });
            return up;
        })) << "the realtime client did not connect to the local relay";
        transport = SyncRealtimeTransport::forRealtime(client);
        SyncCoordinator::Options options;
        options.clock = &harness.clock;
        options.sleeper = &harness.sleeper;
        options.executor = harness.queue.executor();
        options.pool = platform::Runtime::pool();
        options.networkMonitor = SyncNetworkPathWatching::system(platform::Runtime::pool());
        PeltoAPI api = relayAPI ? PeltoAPI(
                                      *platform::Url::parse(relay.baseURL()),
                                      []() -> platform::Async<std::string> { co_return "token-1"; },
                                      PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper())
                                : harness.routedAPI();
        harness.engine = std::make_shared<SyncCoordinator>(
            std::move(api), harness.credentials, transport, harness.folder.path(), harness.keys,
            harness.cursorStore, [] { return std::nullopt; }, "ios/test",
            std::make_shared<RelayGapLedger>(nullptr), std::move(options));
        engine = harness.engine;
        harness.onEngine([this](SyncCoordinator& e) {
            SyncCoordinatorTestPeer::machineCryptos(e).insert_or_assign(
                machineId, SessionCrypto(std::make_shared<DataKeySessionEncryptor>(machineKey)));
            SyncCoordinatorTestPeer::sessionCryptos(e).insert_or_assign(
                sessionId, SessionCrypto(std::make_shared<DataKeySessionEncryptor>(sessionKey)));
        });
    }
    ~ComputerCallsRelay() {
        platform::runToCompletion(harness.queue,
                                  [this]() -> platform::Async<void> { co_await client->disconnect(); });
    }

    std::string control(const std::string& method, const std::string& path,
                        const platform::Json& body = platform::Json::object()) const {
        auto answer = relay.request(method, path, body.dump());
        EXPECT_EQ(answer.status, 200) << path << " " << answer.body;
        return answer.body;
    }
    /// The computer's next answers to `method` on `id`; the last one repeats.
    void script(const std::string& id, const std::string& method, const platform::Json& steps) const {
        control("POST", "/__rpc/script", platform::Json{{"id", id}, {"method", method}, {"answers", steps}});
    }
    /// The computer answers every later call of `method` on `id` with `answer`.
    void answer(const std::string& id, const std::string& method, const platform::Json& answer) const {
        script(id, method, platform::Json::array({platform::Json{{"answer", answer}}}));
    }
    /// Every call the computer side opened, oldest first: {id, method, params}.
    platform::Json calls() const { return platform::json::parse(control("GET", "/__rpc/journal"))["calls"]; }
    /// The parameters of the last call without what the realtime client adds on the wire.
    platform::Json lastParams() const {
        auto all = calls();
        if (all.empty()) {
            ADD_FAILURE() << "no call reached the computer";
            return nullptr;
        }
        auto params = all.back()["params"];
        params.erase("_submissionId");
        params.erase("meta");
        return params;
    }
    void forget() const { control("POST", "/__rpc/reset"); }

    /// Runs `operation` to its end with real time for the relay and virtual time for the engine.
    void run(std::function<platform::Async<void>()> operation) {
        platform::runToCompletion(harness.queue, std::move(operation), std::chrono::seconds(30));
    }

    /// How `operation` ended, as `computerCallFailure` describes it.
    std::string failureOf(const std::function<platform::Async<void>()>& operation) {
        std::exception_ptr failure;
        run([&]() -> platform::Async<void> {
            try {
                co_await operation();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        return computerCallFailure(failure);
    }

    zentrova::testing::LocalRelay relay;
    SyncEngineHarness harness;
    platform::Bytes machineKey = platform::SecureRandom::bytes(32);
    platform::Bytes sessionKey = platform::SecureRandom::bytes(32);
    std::shared_ptr<PeltoRealtime> client;
    std::shared_ptr<SyncRealtimeTransport> transport;
    std::shared_ptr<SyncCoordinator> engine;
};

} // namespace zentrova::kit::sync_engine_testing
