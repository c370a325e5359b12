#pragma once
// The one operation every capability call needs from the sync engine: send the method and its
// parameter text to a computer as a machine remote call sealed with that computer's key, and return
// the answer's bytes. `SyncCapabilityCalls` is the sync engine's own capability call;
// `RealtimeCapabilityCalls` does the same over a bare realtime client, with machine records looked up
// by the caller, for code that runs no engine.

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Models/Machine.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::kit {

class PeltoRealtime;

class CapabilityCalls {
public:
    CapabilityCalls() = default;
    CapabilityCalls(const CapabilityCalls&) = delete;
    CapabilityCalls& operator=(const CapabilityCalls&) = delete;
    virtual ~CapabilityCalls() = default;

    /// The computer's answer bytes, unread; throws SyncError(machineUnavailable) when no key is known
    /// for the machine and passes on every error of the remote call itself.
    virtual platform::Async<platform::Bytes> capabilityCall(std::string machineId, std::string method,
                                                            std::string paramsJSON) = 0;
};

class RealtimeCapabilityCalls final : public CapabilityCalls {
public:
    /// The machine record of an id, or nothing when the account knows no such machine.
    using MachineLookup = std::function<std::optional<Machine>(const std::string& machineId)>;

    RealtimeCapabilityCalls(std::shared_ptr<PeltoRealtime> realtime, AccountKeys accountKeys,
                            MachineLookup machines,
                            std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    platform::Async<platform::Bytes> capabilityCall(std::string machineId, std::string method,
                                                    std::string paramsJSON) override;

private:
    std::shared_ptr<PeltoRealtime> realtime_;
    AccountKeys accountKeys_;
    MachineLookup machines_;
    std::optional<std::chrono::milliseconds> timeout_;
};

} // namespace zentrova::kit
