#pragma once
// The one operation every capability call needs from the sync engine: send the method and its
// parameter text to a computer as a machine remote call sealed with that computer's key, and return
// the answer's bytes. `SyncCapabilityCalls` implements it with the sync engine's own capability call.

#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Async.hpp"

#include <string>

namespace zentrova::kit {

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

} // namespace zentrova::kit
