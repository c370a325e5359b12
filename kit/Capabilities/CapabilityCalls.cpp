#include "kit/Capabilities/CapabilityCalls.hpp"

#include "kit/Realtime/PeltoRealtime.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Sync/SyncError.hpp"

namespace zentrova::kit {

RealtimeCapabilityCalls::RealtimeCapabilityCalls(std::shared_ptr<PeltoRealtime> realtime,
                                                 AccountKeys accountKeys, MachineLookup machines,
                                                 std::optional<std::chrono::milliseconds> timeout)
    : realtime_(std::move(realtime))
    , accountKeys_(std::move(accountKeys))
    , machines_(std::move(machines))
    , timeout_(timeout) {}

platform::Async<platform::Bytes>
RealtimeCapabilityCalls::capabilityCall(std::string machineId, std::string method, std::string paramsJSON) {
    const auto machine = machines_ ? machines_(machineId) : std::nullopt;
    if (!machine)
        throw SyncError::of(SyncError::Code::machineUnavailable);
    std::shared_ptr<const SessionEncryptor> encryptor;
    try {
        encryptor = SessionCrypto::machineCrypto(accountKeys_, *machine).encryptor();
    } catch (const SessionCryptoError&) {
        throw SyncError::of(SyncError::Code::machineUnavailable);
    }
    co_return co_await realtime_->machineRPC(std::move(machineId), std::move(method), std::move(paramsJSON),
                                             std::move(encryptor), timeout_);
}

} // namespace zentrova::kit
