/*
 * Asks the daemon under its current bus name and turns to the legacy one only when that gives
 * nothing.
 */
#include "platform/power/PowerProfilesSource.hpp"

#include "platform/power/SystemBusProperty.hpp"

namespace zentrova::platform {

std::optional<std::string> PowerProfilesSource::activeProfile() {
    if (auto profile = SystemBusProperty::string(service, path, service, "ActiveProfile"))
        return profile;
    return SystemBusProperty::string(legacyService, legacyPath, legacyService, "ActiveProfile");
}

bool PowerProfilesSource::lowPowerMode() {
    // No answer compares unequal, so it means false.
    return activeProfile() == std::string(powerSaver);
}

} // namespace zentrova::platform
