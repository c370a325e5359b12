/*
 * Supplies the fallback behaviour of the transport interface and the implementation that passes
 * each operation to the realtime client. The fallbacks lean on the virtual operations an adopter
 * must write, so a reconnect becomes a disconnect and a connect, and a call with a deadline
 * becomes the call without one. The client-backed class overrides all of them, so none of the
 * fallbacks runs there; what it adds is turning a deadline in seconds into a millisecond limit.
 * Callers reach that class only through the factory at the end.
 */
#include "kit/Sync/SyncRealtimeTransport.hpp"

#include "kit/Realtime/PeltoRealtime.hpp"
#include "kit/Sync/SyncError.hpp"

#include <cmath>
#include <utility>

namespace zentrova::kit {

// The disconnect is awaited to its end first; if it throws, no connect is attempted and the error
// reaches the awaiter.
platform::Async<void> SyncRealtimeTransport::forceReconnect() {
    co_await disconnect();
    co_await connect();
}

// The call is virtual, so an adopter that overrides only `forceReconnect()` has its version used
// here too.
platform::Async<void> SyncRealtimeTransport::requestReconnect(ReconnectTrigger) {
    co_await forceReconnect();
}

// The `co_return` makes this a coroutine, so there is a valid task to await although nothing
// happens.
platform::Async<void> SyncRealtimeTransport::setFocusedSession(std::optional<std::string>) {
    co_return;
}

platform::Async<platform::Bytes> SyncRealtimeTransport::sessionRPC(std::string sessionId, std::string method,
                                                                   std::string paramsJSON,
                                                                   Encryptor encryptor, Timeout) {
    // Four arguments select the overload without a deadline; five would call this one again.
    co_return co_await sessionRPC(std::move(sessionId), std::move(method), std::move(paramsJSON),
                                  std::move(encryptor));
}

platform::Async<platform::Bytes> SyncRealtimeTransport::machineRPC(std::string machineId, std::string method,
                                                                   std::string paramsJSON,
                                                                   Encryptor encryptor, Timeout) {
    co_return co_await machineRPC(std::move(machineId), std::move(method), std::move(paramsJSON),
                                  std::move(encryptor));
}

platform::Async<RealtimeMetadataUpdate>
SyncRealtimeTransport::updateMachineMetadata(std::string, std::int64_t, std::string) {
    throw SyncError::of(SyncError::Code::machineUnavailable);
    // Never reached, but it makes the function a coroutine, so the exception goes through the
    // returned task instead of leaving the call itself.
    co_return RealtimeMetadataUpdate::error();
}

namespace {

/// The client's limit for a caller's deadline: whole milliseconds rounded up, none below zero; a
/// deadline that is not a finite number leaves the client's own limit.
std::optional<std::chrono::milliseconds> realtimeCallLimit(const SyncRealtimeTransport::Timeout& timeout) {
    // NaN has to be caught here: it fails the `<= 0` test below and would reach an integer
    // conversion that has no defined result.
    if (!timeout || !std::isfinite(timeout->count()))
        return std::nullopt;
    if (timeout->count() <= 0)
        return std::chrono::milliseconds(0);
    // Beyond a year nothing differs; the cap keeps the conversion inside the integer range.
    const auto capped = std::min(*timeout, std::chrono::duration<double>(365.0 * 24 * 3600));
    // Rounding up keeps a tiny positive deadline from turning into zero: 0.0004 s gives 1 ms and
    // 1.2345 s gives 1235 ms, while the cap gives 31,536,000,000 ms.
    return std::chrono::ceil<std::chrono::milliseconds>(capped);
}

// The coroutines hold `this` and not their own reference to the client, so the transport must stay
// alive until an awaited call has finished.
class RealtimeClientTransport final : public SyncRealtimeTransport {
public:
    explicit RealtimeClientTransport(std::shared_ptr<PeltoRealtime> client)
        : client_(std::move(client)) {}

    platform::Async<void> connect() override { co_await client_->connect(); }
    platform::Async<void> forceReconnect() override { co_await client_->reconnectNow(); }
    platform::Async<void> requestReconnect(ReconnectTrigger trigger) override {
        co_await client_->handleReconnectRequest(trigger);
    }
    platform::Async<void> disconnect() override { co_await client_->disconnect(); }
    platform::Async<void> setAppState(bool active) override { co_await client_->setAppState(active); }
    platform::Async<void> setFocusedSession(std::optional<std::string> sessionId) override {
        co_await client_->setFocusedSession(std::move(sessionId));
    }
    RealtimeStream<RealtimeConnectionState> connectionStates() override { return client_->connectionState(); }
    RealtimeStream<RealtimeEvent> eventStream() override { return client_->events(); }

    platform::Async<platform::Bytes> sessionRPC(std::string sessionId, std::string method,
                                                std::string paramsJSON, Encryptor encryptor) override {
        co_return co_await client_->sessionRPC(std::move(sessionId), std::move(method), std::move(paramsJSON),
                                               std::move(encryptor));
    }
    platform::Async<platform::Bytes> machineRPC(std::string machineId, std::string method,
                                                std::string paramsJSON, Encryptor encryptor) override {
        co_return co_await client_->machineRPC(std::move(machineId), std::move(method), std::move(paramsJSON),
                                               std::move(encryptor));
    }
    // Both overloads with a deadline are overridden because the inherited ones would drop the
    // limit.
    platform::Async<platform::Bytes> sessionRPC(std::string sessionId, std::string method,
                                                std::string paramsJSON, Encryptor encryptor,
                                                Timeout timeout) override {
        co_return co_await client_->sessionRPC(std::move(sessionId), std::move(method), std::move(paramsJSON),
                                               std::move(encryptor), realtimeCallLimit(timeout));
    }
    platform::Async<platform::Bytes> machineRPC(std::string machineId, std::string method,
                                                std::string paramsJSON, Encryptor encryptor,
                                                Timeout timeout) override {
        co_return co_await client_->machineRPC(std::move(machineId), std::move(method), std::move(paramsJSON),
                                               std::move(encryptor), realtimeCallLimit(timeout));
    }

    platform::Async<RealtimeMetadataUpdate> updateSessionMetadata(std::string sessionId,
                                                                  std::int64_t expectedVersion,
                                                                  std::string encryptedMetadata) override {
        co_return co_await client_->updateSessionMetadata(std::move(sessionId), expectedVersion,
                                                          std::move(encryptedMetadata));
    }
    // Without this override each update would end in the base's machineUnavailable error.
    platform::Async<RealtimeMetadataUpdate> updateMachineMetadata(std::string machineId,
                                                                  std::int64_t expectedVersion,
                                                                  std::string encryptedMetadata) override {
        co_return co_await client_->updateMachineMetadata(std::move(machineId), expectedVersion,
                                                          std::move(encryptedMetadata));
    }

private:
    // Shared ownership keeps the client alive as long as the transport. It must not be null, since
    // no call checks it.
    std::shared_ptr<PeltoRealtime> client_;
};

} // namespace

std::shared_ptr<SyncRealtimeTransport>
SyncRealtimeTransport::forRealtime(std::shared_ptr<PeltoRealtime> client) {
    return std::make_shared<RealtimeClientTransport>(std::move(client));
}

} // namespace zentrova::kit
