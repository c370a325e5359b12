#pragma once
// The realtime seam of the sync engine, the preview tunnel and the history page call: connecting,
// app state, state and event streams, encrypted remote calls to a session or a computer, and
// compare-and-set metadata updates. Callers hold the interface and never the realtime client itself;
// `forRealtime` adopts the client by plain forwarding. Six requirements have defaults (below), so an
// adopter that fakes the channel in a test implements only the other eight.

#include "kit/Crypto/SessionEncryptor.hpp"
#include "kit/Realtime/RealtimeModels.hpp"
#include "kit/Realtime/RealtimeReconnectPolicy.hpp"
#include "kit/Realtime/RealtimeStreamSink.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::kit {

class PeltoRealtime;

class SyncRealtimeTransport {
public:
    using Encryptor = std::shared_ptr<const SessionEncryptor>;
    /// A caller's deadline for one remote call, in seconds; nothing means the transport's own.
    using Timeout = std::optional<std::chrono::duration<double>>;

    SyncRealtimeTransport() = default;
    SyncRealtimeTransport(const SyncRealtimeTransport&) = delete;
    SyncRealtimeTransport& operator=(const SyncRealtimeTransport&) = delete;
    virtual ~SyncRealtimeTransport() = default;

    /// The transport over the realtime client: every operation forwards to the client's own (which
    /// runs on the client's strand), returning its result or passing its error on unchanged.
    static std::shared_ptr<SyncRealtimeTransport> forRealtime(std::shared_ptr<PeltoRealtime> client);

    /// A connection is being made or is up when it returns.
    virtual platform::Async<void> connect() = 0;
    /// Drops the current connection and makes a new one. Default: `disconnect()`, then `connect()`.
    virtual platform::Async<void> forceReconnect();
    /// Tells the transport why a reconnect may be needed; it decides whether and when. Default:
    /// `forceReconnect()`, the trigger unused.
    virtual platform::Async<void> requestReconnect(ReconnectTrigger trigger);
    /// Closes the connection until the next `connect()`.
    virtual platform::Async<void> disconnect() = 0;
    /// Tells the relay whether the app is in the foreground.
    virtual platform::Async<void> setAppState(bool active) = 0;
    /// Tells the relay which session the user looks at (nothing: none). Default: does nothing.
    virtual platform::Async<void> setFocusedSession(std::optional<std::string> sessionId);

    /// A new stream of every later connection state; callable from any thread, never waits.
    virtual RealtimeStream<RealtimeConnectionState> connectionStates() = 0;
    /// A new stream of every later decoded event; callable from any thread, never waits.
    virtual RealtimeStream<RealtimeEvent> eventStream() = 0;

    /// A remote call to the session's computer, its parameters sealed with `encryptor`: the answer's
    /// plaintext bytes. Throws the transport's error when the call fails.
    virtual platform::Async<platform::Bytes> sessionRPC(std::string sessionId, std::string method,
                                                        std::string paramsJSON, Encryptor encryptor) = 0;
    /// The same for a computer addressed by its machine id.
    virtual platform::Async<platform::Bytes> machineRPC(std::string machineId, std::string method,
                                                        std::string paramsJSON, Encryptor encryptor) = 0;
    /// As the call without a deadline, with the caller's. Default: that call, the deadline unused.
    virtual platform::Async<platform::Bytes> sessionRPC(std::string sessionId, std::string method,
                                                        std::string paramsJSON, Encryptor encryptor,
                                                        Timeout timeout);
    /// As the call without a deadline, with the caller's. Default: that call, the deadline unused.
    virtual platform::Async<platform::Bytes> machineRPC(std::string machineId, std::string method,
                                                        std::string paramsJSON, Encryptor encryptor,
                                                        Timeout timeout);

    /// Compare-and-set of the session's metadata: written only while the relay holds `expectedVersion`.
    virtual platform::Async<RealtimeMetadataUpdate> updateSessionMetadata(std::string sessionId,
                                                                          std::int64_t expectedVersion,
                                                                          std::string encryptedMetadata) = 0;
    /// The same for a computer's metadata. Default: throws SyncError(machineUnavailable).
    virtual platform::Async<RealtimeMetadataUpdate>
    updateMachineMetadata(std::string machineId, std::int64_t expectedVersion, std::string encryptedMetadata);
};

} // namespace zentrova::kit
