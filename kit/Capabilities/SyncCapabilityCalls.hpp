#pragma once
// The capability calls through the sync engine: each call is the engine's own capability call, sealed
// with the computer's key from the engine's machine keys ("zent-enable" waiting its longer deadline).

#include "kit/Capabilities/CapabilityCalls.hpp"

#include <memory>

namespace zentrova::kit {

class SyncCoordinator;

class SyncCapabilityCalls final : public CapabilityCalls {
public:
    explicit SyncCapabilityCalls(std::shared_ptr<SyncCoordinator> engine);

    /// `SyncCoordinator::capabilityCall`: its answer and its errors unchanged. Any thread.
    platform::Async<platform::Bytes> capabilityCall(std::string machineId, std::string method,
                                                    std::string paramsJSON) override;

private:
    std::shared_ptr<SyncCoordinator> engine_;
};

} // namespace zentrova::kit
