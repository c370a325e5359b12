/*
 * Keeps a Socket.IO connection to the server and carries events, presence messages and
 * acknowledged calls over it. Connection state lives on the client's strand, and onActor brings
 * socket callbacks there. Each new transport raises generation_; callbacks, the stall watchdog and
 * the liveness probe carry the generation they began with, so late ones from a replaced socket are
 * dropped. Stalled attempts, failed probes and reconnect requests tear the transport down and go
 * through connectNow again. RPC waiters then fail with RPCInterrupted, which lets a resendable
 * call go out once more on the new socket.
 */
#include "kit/Realtime/PeltoRealtime.hpp"

#include "domain/TestNetworkIsolation.hpp"
#include "kit/Credentials/DeviceRevocation.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Realtime/PeltoRealtimeError.hpp"
#include "kit/Realtime/RPCResend.hpp"
#include "kit/Realtime/RealtimeEventDecoder.hpp"
#include "platform/Json.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/SharedTask.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace zentrova::kit {

namespace asio = boost::asio;
using platform::Async;
using platform::CancellationError;
using platform::Json;
using platform::Runtime;
using platform::SocketIOClient;
using platform::SocketIOClientEvent;
using platform::SocketIOStatus;
using platform::TaskHandle;
using namespace std::chrono_literals;

// The defaults describe a timeout, so an AckOutcome{} made without any answer already reads as
// one; the guard in emitAndAwaitAck relies on this.
struct PeltoRealtime::AckOutcome {
    bool timedOut = true;
    Json args = Json::array();
};

// Held by shared pointer both in rpcWaiters_ and by the waiting sendRPCOnce, so removing the map
// entry does not destroy the task someone still awaits.
struct PeltoRealtime::Waiter {
    platform::SharedTask<Json> continuation;
};

namespace {

// Serves both as the reason looked for in a transport error and as the code reported when the
// server refuses the token.
constexpr const char* deviceRevoked = "device_revoked";

/// A configured limit that is not positive would mean "no limit" to some socket clients; every
/// acknowledged emit waits for a bounded time, so such a limit falls back to `fallback`.
std::chrono::milliseconds positiveOr(std::chrono::milliseconds value, std::chrono::milliseconds fallback) {
    return value > std::chrono::milliseconds(0) ? value : fallback;
}

/// The runtime reports a cancelled wait either as CancellationError or as an aborted operation;
/// callers of the client only ever see the former.
std::exception_ptr asCancellation(std::exception_ptr error) {
    // An exception_ptr does not show its type, so the error is thrown again here just to be sorted
    // by the handlers.
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
        if (e.code() == asio::error::operation_aborted)
            return std::make_exception_ptr(CancellationError());
    } catch (...) {
        // Not an aborted wait: the error goes on as it came.
    }
    return error;
}

bool defaultReportRevocation(const std::string& code, const std::string& token,
                             const platform::Url& serverURL) {
    return DeviceRevocation::report(code, token, serverURL);
}

double defaultJitter() {
    // One generator per thread needs no lock, although clients on different strands may draw from
    // it at the same time.
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.85, 1.15)(generator);
}

} // namespace

// Creation and release

namespace {
// Checks the parts that have no default and hands back the executor. The constructor calls it
// while initialising its base, so an incomplete environment throws before any member is built.
platform::Executor strandBase(const PeltoRealtimeEnvironment& environment) {
    if (!environment.clock || !environment.sleeper || !environment.executor)
        throw std::invalid_argument("the realtime client needs its clock, sleeper and executor");
    return environment.executor;
}
} // namespace

// The client must be owned by a shared_ptr from the start, because its methods call
// shared_from_this and weak_from_this.
std::shared_ptr<PeltoRealtime> PeltoRealtime::make(PeltoRealtimeConfiguration configuration,
                                                   PeltoRealtimeEnvironment environment) {
    return std::shared_ptr<PeltoRealtime>(
        new PeltoRealtime(std::move(configuration), std::move(environment)));
}

PeltoRealtime::Factory PeltoRealtime::factory(PeltoRealtimeEnvironment environment) {
    // Called for its check alone: a missing part is reported when the factory is made, not when it
    // first builds a client.
    strandBase(environment);
    return [environment = std::move(environment)](PeltoRealtimeConfiguration configuration) {
        // The environment is copied, not moved, since one factory may build many clients.
        return make(std::move(configuration), environment);
    };
}

// The base is initialised first, so strandBase reads the environment before it is moved into the
// member. currentAppState_ reads the configuration_ member because the parameter has already been
// moved from, which requires configuration_ to be declared ahead of it.
PeltoRealtime::PeltoRealtime(PeltoRealtimeConfiguration configuration, PeltoRealtimeEnvironment environment)
    : Actor(strandBase(environment))
    , configuration_(std::move(configuration))
    , environment_(std::move(environment))
    , currentAppState_(configuration_.initialAppState) {
    // The gaps are filled once here, so later code calls these functions and uses the diagnostics
    // without testing them for null.
    if (!environment_.reportRevocation)
        environment_.reportRevocation = defaultReportRevocation;
    if (!environment_.jitter)
        environment_.jitter = defaultJitter;
    if (!environment_.makeSocket)
        environment_.makeSocket = platform::makeSystemSocketIOClient;
    if (!configuration_.diagnostics)
        configuration_.diagnostics = &PeltoDiagnostics::shared();
    configuration_.diagnostics->setServerURL(configuration_.endpoint);
}

// Reachable even with a live socket, since the handlers and background tasks hold weak pointers
// between their steps. Handlers are removed before the socket is disconnected, so closing it
// reports nothing back. It asserts no strand because the last reference can go on any thread.
PeltoRealtime::~PeltoRealtime() {
    livenessTask_.cancel();
    connectStallTask_.cancel();
    if (auto socket = std::move(socket_)) {
        socket->removeAllHandlers();
        socket->disconnect();
    }
    stateSink_.finishAll();
    eventSink_.finishAll();
    // The last owner may release the client on any thread; nothing else can reach the waiters now.
    auto gone = std::make_exception_ptr(PeltoRealtimeError::rpcFailed("realtime client deallocated"));
    for (auto& [id, waiter] : rpcWaiters_)
        waiter->continuation.fail(gone);
    rpcWaiters_.clear();
    rpcGate_.cancelWaiting();
}

std::string PeltoRealtime::realtimePath(const platform::Url& endpoint) {
    std::string base = endpoint.path;
    // Trailing slashes are dropped so the joined path has no double slash: "/api//" gives
    // "/api/v1/updates", and both "/" and an empty path give "/v1/updates".
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/v1/updates";
}

// Streams and small reads

PeltoRealtime::StateStream PeltoRealtime::connectionState() {
    return stateSink_.makeStream();
}

PeltoRealtime::EventStream PeltoRealtime::events() {
    return eventSink_.makeStream();
}

// The lambda captures `self` next to `this`, which keeps the client alive until the step has run
// on the strand. The other isolated calls follow the same pattern.
Async<RealtimeConnectionState> PeltoRealtime::currentState() {
    return isolated<RealtimeConnectionState>(
        [this, self = shared_from_this()]() -> Async<RealtimeConnectionState> { co_return current_; });
}

Async<std::uint64_t> PeltoRealtime::currentGeneration() {
    return isolated<std::uint64_t>(
        [this, self = shared_from_this()]() -> Async<std::uint64_t> { co_return generation_; });
}

Async<std::size_t> PeltoRealtime::pendingEmitCount() {
    return isolated<std::size_t>(
        [this, self = shared_from_this()]() -> Async<std::size_t> { co_return pendingEmits_.size(); });
}

Async<PeltoRealtime::ReconnectStatistics> PeltoRealtime::reconnectStatistics() {
    return isolated<ReconnectStatistics>([this, self = shared_from_this()]() -> Async<ReconnectStatistics> {
        co_return ReconnectStatistics{reconnectReplaced_, reconnectAbsorbed_};
    });
}

// Connection

Async<void> PeltoRealtime::connect() {
    return isolated([this, self = shared_from_this()]() -> Async<void> {
        connectNow();
        co_return;
    });
}

// Does nothing while a socket is connected or connecting, so repeated calls are harmless. With any
// other status it builds a whole new transport. Callers that want to replace a working socket must
// tear it down first, as reconnectNowSteps and livenessProbeFailed do.
void PeltoRealtime::connectNow() {
    assertOnStrand();
    if (socket_) {
        auto status = socket_->status();
        if (status == SocketIOStatus::connected || status == SocketIOStatus::connecting)
            return;
    }
    startTransport();
    record("connect");
    setState(RealtimeConnectionState::connecting());
    // Stamped just before the socket starts. reconnectNowSteps and handleReconnectRequest measure
    // the age of the attempt from here.
    attemptStartedAt_ = environment_.clock->monotonicNow();
    socket_->connect(authPayload());
    armConnectStallWatchdog();
}

// Builds the socket and its handlers but does not connect; connectNow does that afterwards, so no
// early event can come before its handler is installed.
void PeltoRealtime::startTransport() {
    assertOnStrand();
    // Checked before the teardown, so an endpoint refused by an exception leaves the present
    // transport and generation as they were.
    domain::TestNetworkIsolation::assertAllowed(configuration_.endpoint);
    teardownCurrentTransport();
    // From here on, work begun for the earlier transport no longer matches: a callback that
    // carries 3 is dropped once generation_ is 4.
    ++generation_;
    platform::SocketIOOptions options;
    options.path = realtimePath(configuration_.endpoint);
    options.reconnects = true;
    options.reconnectWait = 1s;
    options.reconnectWaitMax = 5s;
    options.reconnectAttempts = -1;
    // Callbacks run on a strand of their own, not on the client's. Handlers must therefore not
    // touch the client's state directly and pass their work through onActor.
    options.callbackExecutor = Runtime::makeStrand();
    socket_ = environment_.makeSocket(configuration_.endpoint, options);
    installHandlers(*socket_, generation_);
}

// Cancels the timers and drops the socket, but leaves current_ and the RPC waiters alone. Each
// caller has to set the state and decide which error the waiters get. It may be called without a
// socket.
void PeltoRealtime::teardownCurrentTransport() {
    assertOnStrand();
    livenessTask_.cancel();
    livenessTask_ = {};
    connectStallTask_.cancel();
    connectStallTask_ = {};
    // socket_ is emptied before the socket is closed, so isCurrent already rejects callbacks still
    // on their way. Removing the handlers first keeps our own disconnect from being reported as a
    // lost connection.
    if (auto socket = std::move(socket_)) {
        socket_.reset();
        socket->removeAllHandlers();
        socket->disconnect();
    }
}

// Queues a step on the strand without keeping the client alive; if the client is gone by then, the
// step is skipped. The step runs later than the callback that asked for it, so it has to check the
// generation itself when it runs.
void PeltoRealtime::onActor(std::function<void(PeltoRealtime&)> step) {
    std::weak_ptr<PeltoRealtime> weak = weak_from_this();
    Runtime::spawn(strand(), [weak, step = std::move(step)]() -> Async<void> {
        if (auto self = weak.lock())
            step(*self);
        co_return;
    });
}

// The lambdas hold weak pointers because the client owns the socket, which owns the handlers: a
// strong pointer would form a cycle and the destructor would never run. They also capture the
// generation by value, so each stays bound to the transport it was installed for.
void PeltoRealtime::installHandlers(SocketIOClient& socket, std::uint64_t generation) {
    assertOnStrand();
    std::weak_ptr<PeltoRealtime> weak = weak_from_this();
    auto errorHandler = [weak, generation](const Json& args) {
        auto self = weak.lock();
        if (!self)
            return;
        auto reason = errorMessage(args).value_or("connection error");
        self->record("error", reason);
        self->onActor([generation, args, reason](PeltoRealtime& client) {
            client.handleTransportError(generation, args, reason);
        });
    };
    // While the socket retries by itself the state returns to connecting and the watchdog is
    // armed. A watchdog that is already running keeps its deadline, so frequent retries cannot
    // postpone it.
    auto reconnecting = [weak, generation](const Json&) {
        if (auto self = weak.lock())
            self->onActor([generation](PeltoRealtime& client) {
                if (!client.isCurrent(generation))
                    return;
                client.setState(RealtimeConnectionState::connecting());
                client.armConnectStallWatchdog();
            });
    };
    socket.onClientEvent(SocketIOClientEvent::connect, [weak, generation](const Json&) {
        if (auto self = weak.lock()) {
            self->record("connected");
            self->onActor([generation](PeltoRealtime& client) { client.handleConnected(generation); });
        }
    });
    socket.onClientEvent(SocketIOClientEvent::disconnect, [weak, generation](const Json& args) {
        auto self = weak.lock();
        if (!self)
            return;
        std::string reason = args.is_array() && !args.empty() && args[0].is_string()
                                 ? args[0].get<std::string>()
                                 : "connection lost";
        self->record("disconnect", reason);
        self->onActor([generation, reason](PeltoRealtime& client) {
            client.handleDisconnected(generation, reason, true);
        });
    });
    socket.onClientEvent(SocketIOClientEvent::error, errorHandler);
    socket.on("error", errorHandler);
    socket.on("connect_error", errorHandler);
    socket.onClientEvent(SocketIOClientEvent::reconnectAttempt, reconnecting);
    socket.onClientEvent(SocketIOClientEvent::reconnect, reconnecting);
    // Events are decoded on the callback strand and yielded on the client's strand, where those of
    // a replaced transport are discarded.
    auto publish = [weak, generation](RealtimeEvent event) {
        if (auto self = weak.lock())
            self->onActor([generation, event = std::move(event)](PeltoRealtime& client) {
                if (client.isCurrent(generation))
                    client.eventSink_.yield(event);
            });
    };
    socket.on("update", [publish](const Json& args) {
        publish(RealtimeEventDecoder::update(args.is_array() && !args.empty() ? &args[0] : nullptr));
    });
    socket.on("ephemeral", [publish](const Json& args) {
        publish(RealtimeEventDecoder::ephemeral(args.is_array() && !args.empty() ? &args[0] : nullptr));
    });
}

Json PeltoRealtime::authPayload() {
    assertOnStrand();
    std::string token =
        configuration_.authSession ? configuration_.authSession->token() : configuration_.token;
    // Remembered so that a later refusal is reported with the token that was really sent, even if
    // the session holds another one by then.
    lastAuthToken_ = token;
    Json payload = {{"token", token},
                    {"clientType", "user-scoped"},
                    {"peltoClient", configuration_.peltoClient},
                    {"appState", currentAppState_}};
    if (currentAppState_ == "active" && focusedSessionId_)
        payload["focusedSessionId"] = *focusedSessionId_;
    return payload;
}

// Runs when the server has accepted the connection. The app state goes out before the queued emits
// and before the state change is announced, so the server knows it first. The watchdog is stopped
// and the stall count cleared, which brings the next backoff down to its base.
void PeltoRealtime::handleConnected(std::uint64_t generation) {
    assertOnStrand();
    if (!isCurrent(generation))
        return;
    emit(appStatePayload(currentAppState_, focusedSessionId_), "app-state");
    connectStallTask_.cancel();
    connectStallTask_ = {};
    consecutiveStalls_ = 0;
    connectedSince_ = environment_.clock->monotonicNow();
    setState(RealtimeConnectionState::connected());
    flushPendingEmits();
    // A background client is not probed; setAppState starts the probe when it becomes active. The
    // first probe here waits a full interval, since the socket has just answered.
    if (currentAppState_ == "active")
        startLivenessProbe(generation, false);
}

void PeltoRealtime::handleDisconnected(std::uint64_t generation, const std::string& reason, bool failRPC) {
    assertOnStrand();
    if (!isCurrent(generation))
        return;
    // RPCInterrupted, not a final failure: rpcCallWithAckOnActor catches it and may send a
    // resendable call again after the socket has reconnected.
    if (failRPC)
        failWaiters(std::make_exception_ptr(RPCInterrupted(reason)));
    setState(RealtimeConnectionState::disconnected(reason));
}

// Sorts a transport error into three cases. A revoked device and a refused token both tear the
// transport down, end the waiters with rpcFailed and report a revocation, and neither connects
// again. Any other error just sets the state to disconnected; the socket and the waiters stay, so
// the socket's own retries can go on.
void PeltoRealtime::handleTransportError(std::uint64_t generation, const Json& args,
                                         const std::string& reason) {
    assertOnStrand();
    if (!isCurrent(generation))
        return;
    // Read before the session is invalidated below, so the report carries the token that was
    // refused.
    std::string token = lastAuthToken_.value_or(configuration_.token);
    if (reason == deviceRevoked) {
        if (configuration_.authSession)
            configuration_.authSession->invalidate();
        teardownCurrentTransport();
        failWaiters(std::make_exception_ptr(PeltoRealtimeError::rpcFailed(reason)));
        setState(RealtimeConnectionState::disconnected(reason));
        environment_.reportRevocation(reason, token, configuration_.endpoint);
        return;
    }
    if (isAuthenticationFailure(args)) {
        teardownCurrentTransport();
        failWaiters(std::make_exception_ptr(PeltoRealtimeError::rpcFailed(reason)));
        setState(RealtimeConnectionState::disconnected(reason));
        if (configuration_.authSession)
            configuration_.authSession->invalidate();
        // The report uses the revoked code here, not the server's text, so both refusals reach the
        // receiver under one code.
        environment_.reportRevocation(deviceRevoked, token, configuration_.endpoint);
        return;
    }
    setState(RealtimeConnectionState::disconnected(reason));
}

Async<void> PeltoRealtime::disconnect() {
    return isolated([this, self = shared_from_this()]() -> Async<void> {
        teardownCurrentTransport();
        record("disconnect", "disconnected by caller");
        current_ = RealtimeConnectionState::disconnected("disconnected by caller");
        failWaiters(std::make_exception_ptr(PeltoRealtimeError::rpcFailed("disconnected by caller")));
        // The final state is yielded before the streams are finished; in the other order their
        // readers would not see it.
        stateSink_.yield(current_);
        stateSink_.finishAll();
        eventSink_.finishAll();
        co_return;
    });
}

Async<void> PeltoRealtime::reconnectNow() {
    return isolated([this, self = shared_from_this()]() -> Async<void> {
        reconnectNowSteps();
        co_return;
    });
}

// Replaces the transport at once, except when an attempt is less than two seconds old. At 1.5 s
// the request is dropped and the attempt goes on; at 2 s it is replaced. Without this, a burst of
// requests could keep restarting the connection before it can complete.
void PeltoRealtime::reconnectNowSteps() {
    assertOnStrand();
    if (current_.kind == RealtimeConnectionState::Kind::connecting && attemptStartedAt_ &&
        environment_.clock->monotonicNow() - *attemptStartedAt_ < 2s)
        return;
    // A requested reconnect starts the stall backoff from its base again.
    consecutiveStalls_ = 0;
    teardownCurrentTransport();
    current_ = RealtimeConnectionState::disconnected("manual reconnect");
    failWaiters(std::make_exception_ptr(RPCInterrupted("manual reconnect")));
    stateSink_.yield(current_);
    connectNow();
}

void PeltoRealtime::setState(RealtimeConnectionState state) {
    assertOnStrand();
    current_ = std::move(state);
    stateSink_.yield(current_);
}

void PeltoRealtime::failWaiters(const std::exception_ptr& error) {
    assertOnStrand();
    // The map is emptied before any waiter is failed, so a call that is resumed and sent again
    // adds its entry to the fresh map and is not failed by this loop. The clear() matters because
    // a moved-from map has no specified content.
    auto waiters = std::move(rpcWaiters_);
    rpcWaiters_.clear();
    for (auto& [id, waiter] : waiters)
        waiter->continuation.fail(error);
}

// Asserts no strand, since socket handlers call it straight from the callback strand. It must
// therefore keep to the diagnostics pointer, which is settled in the constructor.
void PeltoRealtime::record(std::string_view event, const std::optional<std::string>& reason) {
    configuration_.diagnostics->recordRealtime(event, reason);
}

bool PeltoRealtime::isCurrent(std::uint64_t generation) const {
    assertOnStrand();
    // A transport that was torn down (a revocation, the caller's disconnect) has no successor yet but
    // may still have callbacks on their way; they must not revive the state.
    return generation == generation_ && socket_ != nullptr;
}

bool PeltoRealtime::socketConnected() const {
    assertOnStrand();
    return socket_ && socket_->status() == SocketIOStatus::connected;
}

// Looks at the first argument alone: an object's "error" wins over its "message", and a plain
// string is taken as it is. An empty list or any other type gives nothing, for which the error
// handler puts "connection error".
std::optional<std::string> PeltoRealtime::errorMessage(const Json& args) {
    if (!args.is_array() || args.empty())
        return std::nullopt;
    const Json& first = args[0];
    if (first.is_object()) {
        if (auto error = platform::json::tolerantString(first, "error"))
            return error;
        if (auto message = platform::json::tolerantString(first, "message"))
            return message;
        return std::nullopt;
    }
    if (first.is_string())
        return first.get<std::string>();
    return std::nullopt;
}

bool PeltoRealtime::isAuthenticationFailure(const Json& args) {
    if (!args.is_array() || args.empty() || !args[0].is_object())
        return false;
    auto message = platform::json::tolerantString(args[0], "message");
    if (!message)
        return false;
    std::string lower = *message;
    // The cast to unsigned char is needed because tolower is undefined for negative char values,
    // which bytes outside ASCII can be.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The whole text must match, apart from case: "Invalid authentication token" counts, while the
    // same words with a full stop do not. A plain string argument was turned away above.
    return lower == "invalid authentication token" || lower == "missing authentication token";
}

// Health

void PeltoRealtime::armConnectStallWatchdog() {
    assertOnStrand();
    if (connectStallTask_.isValid() && !connectStallTask_.isFinished())
        return;
    // A timeout of zero or less turns the watchdog off.
    if (!(configuration_.connectStallTimeout > std::chrono::milliseconds(0)))
        return;
    // The wait doubles with each stall in a row and is capped at 60 s. With a base of 10 s the
    // waits are 10, 20, 40 and then 60 s. The clamp to 10 bounds the shift at 1024 times the base,
    // however many stalls have been counted.
    int n = std::clamp(consecutiveStalls_, 0, 10);
    auto backedOff = std::min(configuration_.connectStallTimeout * (1 << n),
                              std::chrono::milliseconds(std::chrono::seconds(60)));
    // Jitter is applied after the cap, so with the default range a 60 s wait becomes 51 to 69 s.
    // It keeps many clients from retrying at the same moment.
    auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(
        environment_.jitter() * std::chrono::duration<double>(backedOff));
    std::weak_ptr<PeltoRealtime> weak = weak_from_this();
    std::shared_ptr<platform::Sleeper> sleeper = environment_.sleeper;
    std::uint64_t generation = generation_;
    connectStallTask_ = Runtime::spawn(strand(), [weak, sleeper, generation, delay]() -> Async<void> {
        co_await sleeper->sleep(delay);
        if (co_await platform::taskCancelled())
            co_return;
        if (auto self = weak.lock())
            self->restartStalledConnect(generation);
    });
}

void PeltoRealtime::restartStalledConnect(std::uint64_t generation) {
    assertOnStrand();
    // The handle is dropped first because this runs inside the watchdog task itself, and the
    // teardown below would otherwise cancel the task that is doing the work.
    connectStallTask_ = {};
    if (generation != generation_ || current_.isConnected())
        return;
    record("connect", "retry after stalled connection attempt");
    // Raised before connectNow, which arms the next watchdog with the longer wait. A successful
    // connection or a requested reconnect sets it back to zero.
    ++consecutiveStalls_;
    teardownCurrentTransport();
    connectNow();
}

// Starts the loop that pings the server on a live socket, replacing any earlier loop so there are
// never two. `immediate` skips the first wait; setAppState uses it on return to the foreground,
// when the socket may have died unnoticed. An interval of zero or less turns probing off.
void PeltoRealtime::startLivenessProbe(std::uint64_t generation, bool immediate) {
    assertOnStrand();
    livenessTask_.cancel();
    livenessTask_ = {};
    if (!(configuration_.livenessProbeInterval > std::chrono::milliseconds(0)))
        return;
    std::weak_ptr<PeltoRealtime> weak = weak_from_this();
    std::shared_ptr<platform::Sleeper> sleeper = environment_.sleeper;
    auto interval = configuration_.livenessProbeInterval;
    livenessTask_ =
        Runtime::spawn(strand(), [weak, sleeper, generation, interval, immediate]() -> Async<void> {
            if (!immediate) {
                try {
                    co_await sleeper->sleep(interval);
                } catch (const std::exception&) {
                    // A first wait cut short only probes sooner; cancellation ends the loop at its next
                    // check.
                }
            }
            for (;;) {
                if (co_await platform::taskCancelled())
                    co_return;
                {
                    // The strong pointer lives in this block only, so the client is held during a
                    // probe but can be released while the loop sleeps.
                    auto self = weak.lock();
                    if (!self)
                        co_return;
                    self->assertOnStrand();
                    if (generation == self->generation_ && self->socketConnected()) {
                        bool answered = co_await self->probeAlive(generation);
                        // A single missed answer is not enough: the probe is repeated at once, and
                        // the transport is replaced after two misses in a row. With the 4 s
                        // fallback limit that takes about 8 s.
                        if (!answered && !(co_await platform::taskCancelled())) {
                            answered = co_await self->probeAlive(generation);
                            if (!answered) {
                                // Both conditions are checked again because the task may have been
                                // cancelled or the transport replaced while the second probe was
                                // waiting.
                                if (!(co_await platform::taskCancelled()) &&
                                    generation == self->generation_) {
                                    // The loop ends here; it must not cancel itself in the teardown.
                                    self->livenessTask_ = {};
                                    self->livenessProbeFailed(generation);
                                }
                                co_return;
                            }
                        }
                    }
                }
                if (co_await platform::taskCancelled())
                    co_return;
                try {
                    co_await sleeper->sleep(interval);
                } catch (const std::exception&) {
                    // A wait cut short only probes sooner; cancellation ends the loop at its next check.
                }
            }
        });
}

Async<bool> PeltoRealtime::probeAlive(std::uint64_t generation) {
    assertOnStrand();
    // A stale generation or a closed socket counts as alive, since there is nothing left for this
    // probe to condemn; replacing the newer transport on its account would be wrong.
    if (generation != generation_ || !socketConnected())
        co_return true;
    AckOutcome outcome =
        co_await emitAndAwaitAck("ping", Json(), positiveOr(configuration_.livenessProbeTimeout, 4s));
    co_return !outcome.timedOut;
}

void PeltoRealtime::livenessProbeFailed(std::uint64_t generation) {
    assertOnStrand();
    if (generation != generation_)
        return;
    record("disconnect", "liveness probe timed out");
    teardownCurrentTransport();
    // Waiters get RPCInterrupted before connectNow runs, so resendable calls wait for the new
    // socket and do not sit out their acknowledgement limits on the dead one.
    failWaiters(std::make_exception_ptr(RPCInterrupted("timeout: no response from server")));
    setState(RealtimeConnectionState::disconnected("timeout: no response from server"));
    connectNow();
}

// Reconnect requests

std::chrono::nanoseconds
PeltoRealtime::elapsedSince(std::optional<platform::Clock::MonotonicTime> time) const {
    assertOnStrand();
    // Without a stamp the age counts as one hour, so the reconnect policy sees a long-standing
    // connection or attempt and not a fresh one.
    if (!time)
        return std::chrono::hours(1);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(environment_.clock->monotonicNow() - *time);
}

// Gives the policy the trigger, the kind of connection and its age, then carries out the decision.
// The counters tell requests that replaced the transport from those that were absorbed, by trigger
// name; a request that needs a probe is counted when the probe ends.
Async<void> PeltoRealtime::handleReconnectRequest(ReconnectTrigger trigger) {
    return isolated([this, self = shared_from_this(), trigger]() -> Async<void> {
        ReconnectConnection connection = ReconnectConnection::disconnected();
        if (current_.kind == RealtimeConnectionState::Kind::connected)
            connection = ReconnectConnection::connected(elapsedSince(connectedSince_));
        else if (current_.kind == RealtimeConnectionState::Kind::connecting)
            connection = ReconnectConnection::connecting(elapsedSince(attemptStartedAt_));
        std::string name(trigger.name());
        switch (RealtimeReconnectPolicy::decide(trigger, connection)) {
        case ReconnectDecision::ignore:
            ++reconnectAbsorbed_[name];
            record("reconnect-absorbed", name);
            break;
        case ReconnectDecision::reconnectNow:
            ++reconnectReplaced_[name];
            record("reconnect", name);
            reconnectNowSteps();
            break;
        case ReconnectDecision::probeFirst: {
            std::weak_ptr<PeltoRealtime> weak = weak_from_this();
            std::uint64_t generation = generation_;
            // The probe runs as a task of its own, so the caller does not wait for the answer. The
            // generation is taken before the spawn and ties the result to the socket that was
            // judged.
            Runtime::spawn(strand(), [weak, generation, trigger]() -> Async<void> {
                auto client = weak.lock();
                if (!client)
                    co_return;
                bool answered = co_await client->probeAlive(generation);
                if (answered)
                    client->noteProbeHealthy(trigger);
                else
                    client->replaceAfterFailedProbe(trigger, generation);
            });
            break;
        }
        }
        co_return;
    });
}

void PeltoRealtime::noteProbeHealthy(const ReconnectTrigger& trigger) {
    assertOnStrand();
    std::string name(trigger.name());
    ++reconnectAbsorbed_[name];
    record("reconnect-absorbed", name + ": socket answered");
}

void PeltoRealtime::replaceAfterFailedProbe(const ReconnectTrigger& trigger, std::uint64_t generation) {
    assertOnStrand();
    // Another path may have replaced the socket during the probe; a failure of the old one must
    // not bring down its successor.
    if (generation != generation_)
        return;
    std::string name(trigger.name());
    ++reconnectReplaced_[name];
    record("reconnect", name + ": probe failed");
    reconnectNowSteps();
}

// Emits, presence and metadata

Json PeltoRealtime::appStatePayload(const std::string& state,
                                    const std::optional<std::string>& focusedSessionId) {
    Json payload = {{"state", state}};
    // The focused session goes along only while active, so an app in the background reports none
    // even though focusedSessionId_ keeps its value.
    if (state == "active" && focusedSessionId && !focusedSessionId->empty())
        payload["focusedSessionId"] = *focusedSessionId;
    return payload;
}

// Sends at once on a connected socket and otherwise queues the event for flushPendingEmits. It
// returns nothing, so the caller does not learn which of the two happened.
void PeltoRealtime::emit(const Json& payload, const std::string& event) {
    assertOnStrand();
    if (socketConnected()) {
        socket_->emit(event, Json::array({payload}));
        return;
    }
    // App states are not queued: handleConnected sends the current one on each connection, and an
    // older one would be out of date.
    if (event != "app-state") {
        // The queue holds at most 50 events and gives up the oldest: the 51st pushes out the
        // first.
        if (pendingEmits_.size() >= 50)
            pendingEmits_.pop_front();
        pendingEmits_.emplace_back(event, std::make_shared<const Json>(payload));
    }
    // One record per outage is enough; flushPendingEmits clears the flag at the next connection.
    if (!loggedQueuedEmitThisOutage_) {
        loggedQueuedEmitThisOutage_ = true;
        record("emit-queued", event + ": socket not connected, queued until connect");
    }
}

void PeltoRealtime::flushPendingEmits() {
    assertOnStrand();
    loggedQueuedEmitThisOutage_ = false;
    if (!socketConnected())
        return;
    // The queue is taken over whole and sent oldest first, so events leave in the order they were
    // emitted.
    auto queued = std::move(pendingEmits_);
    pendingEmits_.clear();
    for (auto& [event, payload] : queued)
        socket_->emit(event, Json::array({*payload}));
}

// Going to the background stops the liveness loop. Coming to the foreground on a connected client
// starts it with an immediate probe; when not connected, handleConnected starts it later.
Async<void> PeltoRealtime::setAppState(bool active) {
    return isolated([this, self = shared_from_this(), active]() -> Async<void> {
        currentAppState_ = active ? "active" : "background";
        emit(appStatePayload(currentAppState_, focusedSessionId_), "app-state");
        if (!active) {
            livenessTask_.cancel();
            livenessTask_ = {};
        } else if (current_.isConnected()) {
            startLivenessProbe(generation_, true);
        }
        co_return;
    });
}

Async<void> PeltoRealtime::setFocusedSession(std::optional<std::string> sessionId) {
    return isolated([this, self = shared_from_this(), sessionId]() -> Async<void> {
        // An empty id is treated as no focus, so going from none to "" counts as no change and
        // sends nothing.
        std::optional<std::string> value = sessionId && !sessionId->empty() ? sessionId : std::nullopt;
        if (value == focusedSessionId_)
            co_return;
        focusedSessionId_ = value;
        emit(appStatePayload(currentAppState_, focusedSessionId_), "app-state");
        co_return;
    });
}

// Returns false and sends nothing when the client is not connected. True means that the message
// was passed to emit, not that the server received it.
Async<bool> PeltoRealtime::sendSessionAlive(std::string sessionId, bool thinking) {
    return isolated<bool>([this, self = shared_from_this(), sessionId, thinking]() -> Async<bool> {
        if (!current_.isConnected())
            co_return false;
        emit({{"sid", sessionId}, {"time", environment_.clock->nowMs()}, {"thinking", thinking}},
             "session-alive");
        co_return true;
    });
}

Async<void> PeltoRealtime::sendSessionEnd(std::string sessionId) {
    return isolated([this, self = shared_from_this(), sessionId]() -> Async<void> {
        if (current_.isConnected())
            emit({{"sid", sessionId}, {"time", environment_.clock->nowMs()}}, "session-end");
        co_return;
    });
}

// Sends an event and waits for its acknowledgement; a timeout comes back in the outcome and is not
// thrown. It uses socket_ without a check, so callers must have seen socketConnected() return true
// just before.
Async<PeltoRealtime::AckOutcome> PeltoRealtime::emitAndAwaitAck(std::string event, Json payload,
                                                                std::chrono::milliseconds limit) {
    assertOnStrand();
    platform::SharedTask<AckOutcome> pending;
    Json args = payload.is_null() ? Json::array() : Json::array({payload});
    socket_->emitWithAck(event, args, limit, [pending](bool timedOut, const Json& answer) {
        pending.resolve(AckOutcome{timedOut, answer});
    });
    // Our own bound, a little past the socket's, in case its callback never comes.
    std::shared_ptr<platform::Sleeper> sleeper = environment_.sleeper;
    // One second past the limit leaves the socket's own timeout room to come first: for a limit of
    // 4 s this guard acts at 5 s.
    auto bound = limit + 1s;
    TaskHandle guard = Runtime::spawn(strand(), [pending, sleeper, bound]() -> Async<void> {
        co_await sleeper->sleep(bound);
        pending.resolve(AckOutcome{});
    });
    std::optional<AckOutcome> outcome;
    // The error is stored because co_await is not allowed inside a catch handler, and so that the
    // guard is cancelled on success and failure alike.
    std::exception_ptr failure;
    try {
        outcome = co_await pending.result();
    } catch (...) {
        failure = std::current_exception();
    }
    guard.cancel();
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*outcome);
}

// Does not wait for a connection: without one it throws notConnected. A timeout or an answer of
// the wrong shape becomes an error result, unlike in updateMachineMetadata, where a timeout is
// thrown. On a version mismatch the result carries the version and metadata from the answer.
Async<RealtimeMetadataUpdate> PeltoRealtime::updateSessionMetadata(std::string sessionId,
                                                                   std::int64_t expectedVersion,
                                                                   std::string encryptedMetadata) {
    return isolated<RealtimeMetadataUpdate>([this, self = shared_from_this(), sessionId, expectedVersion,
                                             encryptedMetadata]() -> Async<RealtimeMetadataUpdate> {
        if (!socketConnected())
            throw PeltoRealtimeError::of(PeltoRealtimeError::Code::notConnected);
        Json payload = {
            {"sid", sessionId}, {"expectedVersion", expectedVersion}, {"metadata", encryptedMetadata}};
        AckOutcome outcome =
            co_await emitAndAwaitAck("update-metadata", std::move(payload),
                                     positiveOr(configuration_.rpcTimeout, RPCTiming::ackDeadline));
        if (outcome.timedOut || !outcome.args.is_array() || outcome.args.empty() ||
            !outcome.args[0].is_object())
            co_return RealtimeMetadataUpdate::error();
        const Json& answer = outcome.args[0];
        auto result = platform::json::tolerantString(answer, "result");
        auto version = RealtimeEventDecoder::int64(answer.contains("version") ? &answer["version"] : nullptr);
        auto metadata = platform::json::tolerantString(answer, "metadata");
        if (!result || !version || !metadata)
            co_return RealtimeMetadataUpdate::error();
        if (*result == "success")
            co_return RealtimeMetadataUpdate::success(*version, *metadata);
        if (*result == "version-mismatch")
            co_return RealtimeMetadataUpdate::versionMismatch(*version, *metadata);
        co_return RealtimeMetadataUpdate::error();
    });
}

Async<RealtimeMetadataUpdate> PeltoRealtime::updateMachineMetadata(std::string machineId,
                                                                   std::int64_t expectedVersion,
                                                                   std::string encryptedMetadata) {
    return isolated<RealtimeMetadataUpdate>([this, self = shared_from_this(), machineId, expectedVersion,
                                             encryptedMetadata]() -> Async<RealtimeMetadataUpdate> {
        // Gives a reconnecting socket up to three seconds before the call fails with notConnected.
        bool connected = co_await waitForConnectedSocket(3s);
        if (!connected || !socketConnected())
            throw PeltoRealtimeError::of(PeltoRealtimeError::Code::notConnected);
        Json payload = {
            {"machineId", machineId}, {"expectedVersion", expectedVersion}, {"metadata", encryptedMetadata}};
        // The acknowledgement limit never exceeds 12 s: an rpcTimeout of 30 s becomes 12 s, while
        // 5 s stays 5 s.
        auto limit = std::min<std::chrono::milliseconds>(
            positiveOr(configuration_.rpcTimeout, RPCTiming::ackDeadline), 12s);
        AckOutcome outcome = co_await emitAndAwaitAck("machine-update-metadata", std::move(payload), limit);
        co_return machineMetadataResult(outcome.timedOut, outcome.args);
    });
}

// Reads the acknowledgement in a fixed order: timeout, shape, busy, then the result. Timeouts, a
// busy server and an outright rejection are thrown, so a caller can tell them from answers that
// cannot be understood, which give an error result.
RealtimeMetadataUpdate PeltoRealtime::machineMetadataResult(bool timedOut, const Json& args) {
    namespace json = platform::json;
    if (timedOut)
        throw PeltoRealtimeError::of(PeltoRealtimeError::Code::rpcAckTimeout);
    if (!args.is_array() || args.empty())
        return RealtimeMetadataUpdate::error();
    const Json& answer = args[0];
    if (!answer.is_object())
        return RealtimeMetadataUpdate::error();
    auto error = json::tolerantString(answer, "error");
    // Comparing an empty optional with a value gives false, so absent members do not count as
    // busy. {"error": "rate_limited"} without a delay throws serverBusy with 1000 ms; a
    // retryAfterMs of 2500 is passed on as 2500.
    if (json::tolerantBool(answer, "busy") == true || error == "busy" || error == "rate_limited") {
        auto retry =
            RealtimeEventDecoder::int64(answer.contains("retryAfterMs") ? &answer["retryAfterMs"] : nullptr);
        throw PeltoRealtimeError::serverBusy(retry.value_or(1000));
    }
    auto result = json::tolerantString(answer, "result");
    if (!result)
        return RealtimeMetadataUpdate::error();
    if (*result == "error")
        throw PeltoRealtimeError::serverRejected(json::tolerantString(answer, "message").value_or(""));
    auto version = RealtimeEventDecoder::int64(answer.contains("version") ? &answer["version"] : nullptr);
    auto metadata = json::tolerantString(answer, "metadata");
    if (!version || !metadata)
        return RealtimeMetadataUpdate::error();
    if (*result == "success")
        return RealtimeMetadataUpdate::success(*version, *metadata);
    if (*result == "version-mismatch")
        return RealtimeMetadataUpdate::versionMismatch(*version, *metadata);
    return RealtimeMetadataUpdate::error();
}

// Remote calls

Async<std::string> PeltoRealtime::rpcCall(std::string method, std::string params,
                                          std::optional<std::chrono::milliseconds> timeout, bool resendable) {
    return isolated<std::string>([this, self = shared_from_this(), method, params, timeout,
                                  resendable]() -> Async<std::string> {
        Json args = co_await rpcCallWithAckOnActor(method, params, timeout, resendable);
        if (args.is_array() && !args.empty() && args[0].is_object()) {
            const Json& reply = args[0];
            auto ok = platform::json::tolerantBool(reply, "ok");
            auto result = platform::json::tolerantString(reply, "result");
            // Success needs both "ok" to be true and a result string. Otherwise the "error" text
            // is thrown, or the whole reply when there is none.
            if (ok == true && result)
                co_return *result;
            if (auto error = platform::json::tolerantString(reply, "error"))
                throw PeltoRealtimeError::rpcFailed(*error);
            throw PeltoRealtimeError::rpcFailed("RPC call failed: " + platform::json::writeCompact(reply));
        }
        throw PeltoRealtimeError::rpcFailed("invalid RPC ack");
    });
}

Async<Json> PeltoRealtime::rpcCallWithAck(std::string method, std::string params,
                                          std::optional<std::chrono::milliseconds> timeout, bool resendable) {
    return isolated<Json>(
        [this, self = shared_from_this(), method, params, timeout, resendable]() -> Async<Json> {
            co_return co_await rpcCallWithAckOnActor(method, params, timeout, resendable);
        });
}

// Sends a call and, if it is resendable, sends it again after an interruption, all under one
// deadline. Each round waits for a connected socket, sends once and either has a result or a
// reason for the interruption. Errors other than RPCInterrupted, an acknowledgement timeout among
// them, end the call without another send.
Async<Json> PeltoRealtime::rpcCallWithAckOnActor(std::string method, std::string params,
                                                 std::optional<std::chrono::milliseconds> timeout,
                                                 bool resendable) {
    assertOnStrand();
    const auto gateTicket = co_await rpcGate_.acquire();
    std::optional<Json> result;
    std::exception_ptr failure;
    try {
        const auto& clock = environment_.clock;
        // The deadline starts once the gate is passed, so time spent queueing for it does not
        // count against the call.
        auto deadline = clock->monotonicNow() + timeout.value_or(configuration_.rpcTimeout);
        int attempt = 0;
        for (;;) {
            if (co_await platform::taskCancelled())
                throw CancellationError();
            auto remaining = deadline - clock->monotonicNow();
            // With 50 ms or less left a send has no real chance of an answer, so the round ends as
            // a timeout.
            bool hadTime = remaining > 50ms;
            bool connected = false;
            if (hadTime) {
                // Waits at most 6 s for the socket, or less when less time is left: 30 s remaining
                // gives 6 s, 2 s gives 2 s.
                auto wait = std::min<std::chrono::nanoseconds>(remaining, 6s);
                connected = co_await waitForConnectedSocket(
                    std::chrono::duration_cast<std::chrono::milliseconds>(wait));
                // The wait also returns false when the task is cancelled, so this has to be ruled
                // out before a connection error is reported.
                if (!connected && co_await platform::taskCancelled())
                    throw CancellationError();
            }
            if (!connected) {
                // notConnected is kept for the first round, when nothing has been sent. After an
                // interruption an earlier send may have reached the server, so the call ends as a
                // timeout.
                if (attempt == 0 && hadTime)
                    throw PeltoRealtimeError::of(PeltoRealtimeError::Code::notConnected);
                throw PeltoRealtimeError::of(PeltoRealtimeError::Code::rpcAckTimeout);
            }
            // Measured again because the wait for the socket has used up part of the time.
            remaining = deadline - clock->monotonicNow();
            if (remaining <= 50ms)
                throw PeltoRealtimeError::of(PeltoRealtimeError::Code::rpcAckTimeout);
            std::optional<std::string> interruption;
            if (!socketConnected()) {
                interruption = "socket not connected";
            } else {
                try {
                    // Rounded down, so the acknowledgement limit does not reach past the deadline.
                    result = co_await sendRPCOnce(method, params,
                                                  std::chrono::floor<std::chrono::milliseconds>(remaining));
                } catch (const RPCInterrupted& interrupted) {
                    interruption = interrupted.reason;
                }
            }
            if (result)
                break;
            // `attempt` counts from 0, so a resendable call gets at most five rounds; any other
            // call fails at its first interruption.
            if (!resendable || attempt >= 4)
                throw PeltoRealtimeError::rpcFailed(*interruption);
            if (deadline - clock->monotonicNow() <= 50ms)
                throw PeltoRealtimeError::of(PeltoRealtimeError::Code::rpcAckTimeout);
            record("rpc-resend", "attempt " + std::to_string(attempt + 2) + " after: " + *interruption);
            if (co_await platform::taskCancelled())
                throw CancellationError();
            ++attempt;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached on success and failure alike, because the catch above stores the error and does not
    // leave. Skipping the release would leave the gate held by a call that has ended.
    rpcGate_.release(gateTicket);
    if (failure)
        std::rethrow_exception(asCancellation(failure));
    co_return std::move(*result);
}

// Sends the call once and waits for its own acknowledgement. The waiter can be ended by
// rpcAckReceived, by failWaiters when the transport goes, or by the cancellation of the task.
Async<Json> PeltoRealtime::sendRPCOnce(const std::string& method, const std::string& params,
                                       std::chrono::milliseconds ackTimeout) {
    assertOnStrand();
    // Each send has an id of its own, so a late acknowledgement of an earlier send cannot complete
    // a later one.
    std::string sendID = platform::SecureRandom::upperCaseUUID();
    std::weak_ptr<PeltoRealtime> weak = weak_from_this();
    if (co_await platform::taskCancelled())
        throw CancellationError();
    auto waiter = std::make_shared<Waiter>();
    // Registered before the emit, so that an acknowledgement or a lost transport finds the waiter
    // however soon it comes.
    rpcWaiters_.emplace(sendID, waiter);
    Json call = {{"method", method}, {"params", params}};
    socket_->emitWithAck("rpc-call", Json::array({call}), ackTimeout,
                         [weak, sendID](bool timedOut, const Json& args) {
                             if (auto self = weak.lock())
                                 self->onActor([sendID, timedOut, args](PeltoRealtime& client) {
                                     client.rpcAckReceived(sendID, timedOut, args);
                                 });
                         });
    std::optional<Json> args;
    std::exception_ptr failure;
    try {
        args = co_await waiter->continuation.result();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A cancelled call leaves at once; its acknowledgement, if one still comes, finds nobody.
        if (platform::isCancellation(failure))
            cancelRPC(sendID);
        std::rethrow_exception(failure);
    }
    co_return std::move(*args);
}

void PeltoRealtime::rpcAckReceived(const std::string& sendID, bool timedOut, const Json& args) {
    assertOnStrand();
    // No entry means the call was already ended by a cancellation or a lost transport, and the
    // late answer is dropped.
    auto it = rpcWaiters_.find(sendID);
    if (it == rpcWaiters_.end())
        return;
    auto waiter = std::move(it->second);
    // Removed before the waiter is completed, so that a later failWaiters cannot reach the same
    // call.
    rpcWaiters_.erase(it);
    if (timedOut)
        waiter->continuation.fail(
            std::make_exception_ptr(PeltoRealtimeError::of(PeltoRealtimeError::Code::rpcAckTimeout)));
    else
        waiter->continuation.resolve(args);
}

void PeltoRealtime::cancelRPC(const std::string& sendID) {
    assertOnStrand();
    auto it = rpcWaiters_.find(sendID);
    // The entry may already be gone if the transport failed at the same time; then there is
    // nothing left to clean up.
    if (it != rpcWaiters_.end()) {
        auto waiter = std::move(it->second);
        rpcWaiters_.erase(it);
        waiter->continuation.fail(std::make_exception_ptr(CancellationError()));
    }
}

// Polls the socket every 100 ms and returns at once when it is already connected. The time is
// counted in whole steps, so a limit of 250 ms allows three sleeps, about 300 ms.
Async<bool> PeltoRealtime::waitForConnectedSocket(std::chrono::milliseconds upTo) {
    assertOnStrand();
    std::chrono::milliseconds waited{0};
    while (!socketConnected() && waited < upTo && !(co_await platform::taskCancelled())) {
        try {
            co_await environment_.sleeper->sleep(100ms);
        } catch (const std::exception&) {
            // A cancelled sleep is ignored; the loop checks the task itself.
        }
        waited += 100ms;
    }
    // The status is read afresh, so a socket that connected during the last sleep still counts.
    co_return socketConnected();
}

} // namespace zentrova::kit
