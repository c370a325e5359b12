/*
 * Forwards capability calls to the shared sync engine.
 */
#include "kit/Capabilities/SyncCapabilityCalls.hpp"

#include "kit/SyncEngine/SyncCoordinator.hpp"

namespace zentrova::kit {

SyncCapabilityCalls::SyncCapabilityCalls(std::shared_ptr<SyncCoordinator> engine)
    : engine_(std::move(engine)) {}

platform::Async<platform::Bytes>
SyncCapabilityCalls::capabilityCall(std::string machineId, std::string method, std::string paramsJSON) {
    // The local copy lives in the coroutine frame and keeps the engine alive while suspended, even
    // if this object is destroyed.
    auto engine = engine_;
    co_return co_await engine->capabilityCall(std::move(machineId), std::move(method), std::move(paramsJSON));
}

} // namespace zentrova::kit
