#pragma once
// The client of the relay's realtime channel: one Socket.IO connection per account token to
// "/v1/updates". It publishes its connection state and the decoded "update" and "ephemeral" events,
// emits app state, presence and metadata updates, keeps watch over its own health, and carries
// acknowledged remote calls one at a time. An actor: every operation runs on its strand. Work of one
// transport carries that transport's generation; callbacks of an earlier one are ignored.

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Crypto/SessionEncryptor.hpp"
#include "kit/Realtime/PeltoRealtimeConfiguration.hpp"
#include "kit/Realtime/RealtimeModels.hpp"
#include "kit/Realtime/RealtimeReconnectPolicy.hpp"
#include "kit/Realtime/RealtimeStreamSink.hpp"
#include "platform/JsonFwd.hpp"
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/AsyncGate.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/socketio/SocketIOClient.hpp"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace zentrova::kit {

/// What the client runs on; tests replace each piece.
struct PeltoRealtimeEnvironment {
    /// Required: the clock of the client's deadlines and the sleeper of its waits; its timers keep
    /// the sleeper while they run.
    std::shared_ptr<const platform::Clock> clock;
    std::shared_ptr<platform::Sleeper> sleeper;
    platform::SocketIOClientFactory makeSocket = platform::makeSystemSocketIOClient;
    /// Reports a revoked device (DeviceRevocation::report unless a test replaces it).
    std::function<bool(const std::string& code, const std::string& token, const platform::Url& serverURL)>
        reportRevocation;
    /// Uniform in [0.85, 1.15]: the jitter of the connect-stall watchdog.
    std::function<double()> jitter;
    /// Required: the executor the actor's strand runs on.
    platform::Executor executor;
    /// The interface language remote calls carry; the process's language when empty.
    std::optional<domain::ZVLanguage> language;
};

class PeltoRealtime final : public platform::Actor, public std::enable_shared_from_this<PeltoRealtime> {
public:
    using StateStream = RealtimeStream<RealtimeConnectionState>;
    using EventStream = RealtimeStream<RealtimeEvent>;
    struct ReconnectStatistics {
        std::map<std::string, int> replaced;
        std::map<std::string, int> absorbed;
    };

    /// A client that has not connected yet; records the endpoint as the diagnostics' server URL.
    /// Throws std::invalid_argument when the environment lacks its clock, sleeper or executor.
    static std::shared_ptr<PeltoRealtime> make(PeltoRealtimeConfiguration configuration,
                                               PeltoRealtimeEnvironment environment);
    using Factory = std::function<std::shared_ptr<PeltoRealtime>(PeltoRealtimeConfiguration)>;
    /// Makes each client over `environment`, for a service that makes one per account or token.
    /// Throws std::invalid_argument at once when the environment lacks a required piece.
    static Factory factory(PeltoRealtimeEnvironment environment);
    ~PeltoRealtime() override;

    /// The Engine.IO path for a relay URL: its base path followed by "/v1/updates".
    static std::string realtimePath(const platform::Url& endpoint);

    platform::Async<void> connect();
    platform::Async<void> disconnect();
    platform::Async<void> reconnectNow();
    platform::Async<void> handleReconnectRequest(ReconnectTrigger trigger);
    platform::Async<ReconnectStatistics> reconnectStatistics();

    platform::Async<void> setFocusedSession(std::optional<std::string> sessionId);
    platform::Async<void> setAppState(bool active);
    /// False, with nothing emitted, while the state is not connected.
    platform::Async<bool> sendSessionAlive(std::string sessionId, bool thinking);
    platform::Async<void> sendSessionEnd(std::string sessionId);
    /// Throws notConnected at once without a connected socket.
    platform::Async<RealtimeMetadataUpdate>
    updateSessionMetadata(std::string sessionId, std::int64_t expectedVersion, std::string encryptedMetadata);
    /// Waits up to 3 s for a connection; throws notConnected, rpcAckTimeout, serverBusy, serverRejected.
    platform::Async<RealtimeMetadataUpdate>
    updateMachineMetadata(std::string machineId, std::int64_t expectedVersion, std::string encryptedMetadata);

    /// A new stream of every later state; callable from any thread.
    StateStream connectionState();
    /// A new stream of every later event; callable from any thread.
    EventStream events();

    /// The reply's "result" of a remote call; throws PeltoRealtimeError, CancellationError.
    platform::Async<std::string> rpcCall(std::string method, std::string params,
                                         std::optional<std::chrono::milliseconds> timeout, bool resendable);
    /// The acknowledgement's argument list (a JSON array) of a remote call.
    platform::Async<platform::Json> rpcCallWithAck(std::string method, std::string params,
                                                   std::optional<std::chrono::milliseconds> timeout,
                                                   bool resendable);

    /// Encrypted remote calls to a session ("<sid>:<method>") or a machine ("<mid>:<method>"):
    /// the answer's plaintext bytes. A timeout of nothing uses the configured limit.
    platform::Async<platform::Bytes>
    sessionRPC(std::string sessionId, std::string method, std::string paramsJSON,
               std::shared_ptr<const SessionEncryptor> encryptor,
               std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    platform::Async<platform::Bytes>
    machineRPC(std::string machineId, std::string method, std::string paramsJSON,
               std::shared_ptr<const SessionEncryptor> encryptor,
               std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    /// The state as it is now (for status displays and tests).
    platform::Async<RealtimeConnectionState> currentState();
    platform::Async<std::uint64_t> currentGeneration();
    platform::Async<std::size_t> pendingEmitCount();

    /// Reads the acknowledgement of a machine metadata update.
    static RealtimeMetadataUpdate machineMetadataResult(bool timedOut, const platform::Json& args);
    /// The first argument's "error", else its "message" (a map), else the argument if it is a text.
    static std::optional<std::string> errorMessage(const platform::Json& args);
    static bool isAuthenticationFailure(const platform::Json& args);
    static platform::Json appStatePayload(const std::string& state,
                                          const std::optional<std::string>& focusedSessionId);

private:
    struct AckOutcome;
    struct Waiter;

    PeltoRealtime(PeltoRealtimeConfiguration configuration, PeltoRealtimeEnvironment environment);

    // Connection (all on the strand).
    void connectNow();
    void startTransport();
    void teardownCurrentTransport();
    void installHandlers(platform::SocketIOClient& socket, std::uint64_t generation);
    platform::Json authPayload();
    void handleConnected(std::uint64_t generation);
    void handleDisconnected(std::uint64_t generation, const std::string& reason, bool failRPC);
    void handleTransportError(std::uint64_t generation, const platform::Json& args,
                              const std::string& reason);
    void reconnectNowSteps();
    void setState(RealtimeConnectionState state);
    void failWaiters(const std::exception_ptr& error);
    void record(std::string_view event, const std::optional<std::string>& reason = std::nullopt);
    bool socketConnected() const;
    /// The callback's transport is the current one and still in place.
    bool isCurrent(std::uint64_t generation) const;
    /// Runs `step` on the actor in a new task, unless the client is gone by then.
    void onActor(std::function<void(PeltoRealtime&)> step);

    // Health.
    void armConnectStallWatchdog();
    void restartStalledConnect(std::uint64_t generation);
    void startLivenessProbe(std::uint64_t generation, bool immediate);
    platform::Async<bool> probeAlive(std::uint64_t generation);
    void livenessProbeFailed(std::uint64_t generation);

    // Reconnect requests.
    void noteProbeHealthy(const ReconnectTrigger& trigger);
    void replaceAfterFailedProbe(const ReconnectTrigger& trigger, std::uint64_t generation);

    // Emits.
    void emit(const platform::Json& payload, const std::string& event);
    void flushPendingEmits();
    /// Emits with an acknowledgement and waits for it, never longer than `limit` (plus a grace when
    /// the socket does not call back).
    platform::Async<AckOutcome> emitAndAwaitAck(std::string event, platform::Json payload,
                                                std::chrono::milliseconds limit);

    // Remote calls.
    platform::Async<platform::Json> rpcCallWithAckOnActor(std::string method, std::string params,
                                                          std::optional<std::chrono::milliseconds> timeout,
                                                          bool resendable);
    platform::Async<platform::Json> sendRPCOnce(const std::string& method, const std::string& params,
                                                std::chrono::milliseconds ackTimeout);
    platform::Async<bool> waitForConnectedSocket(std::chrono::milliseconds upTo);
    void rpcAckReceived(const std::string& sendID, bool timedOut, const platform::Json& args);
    void cancelRPC(const std::string& sendID);
    platform::Async<platform::Bytes> encryptedCall(std::string target, std::string method,
                                                   std::string paramsJSON,
                                                   std::shared_ptr<const SessionEncryptor> encryptor,
                                                   std::optional<std::chrono::milliseconds> timeout);
    /// Monotonic time since `time`; an hour when there is none.
    std::chrono::nanoseconds elapsedSince(std::optional<platform::Clock::MonotonicTime> time) const;

    PeltoRealtimeConfiguration configuration_;
    PeltoRealtimeEnvironment environment_;
    RealtimeStreamSink<RealtimeConnectionState> stateSink_;
    RealtimeStreamSink<RealtimeEvent> eventSink_;
    std::map<std::string, std::shared_ptr<Waiter>> rpcWaiters_;
    platform::AsyncGate rpcGate_;
    std::shared_ptr<platform::SocketIOClient> socket_;
    RealtimeConnectionState current_ = RealtimeConnectionState::disconnected("not connected");
    std::uint64_t generation_ = 0;
    std::string currentAppState_;
    std::optional<std::string> focusedSessionId_;
    std::optional<std::string> lastAuthToken_;
    platform::TaskHandle livenessTask_;
    platform::TaskHandle connectStallTask_;
    int consecutiveStalls_ = 0;
    std::optional<platform::Clock::MonotonicTime> attemptStartedAt_;
    std::optional<platform::Clock::MonotonicTime> connectedSince_;
    std::map<std::string, int> reconnectReplaced_;
    std::map<std::string, int> reconnectAbsorbed_;
    std::deque<std::pair<std::string, std::shared_ptr<const platform::Json>>> pendingEmits_;
    bool loggedQueuedEmitThisOutage_ = false;
};

} // namespace zentrova::kit
