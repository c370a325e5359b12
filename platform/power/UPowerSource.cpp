/*
 * Asks the daemon afresh on each call, with the default limit of 500 ms.
 */
#include "platform/power/UPowerSource.hpp"

#include "platform/power/SystemBusProperty.hpp"

namespace zentrova::platform {

std::optional<bool> UPowerSource::onBattery() {
    return SystemBusProperty::boolean(service, path, interface, "OnBattery");
}

} // namespace zentrova::platform
