#pragma once
// The active power profile of power-profiles-daemon on the system bus; "power-saver" is the desktop's
// low-power mode. The daemon answers under its current name or, in older releases, its first one.

#include <optional>
#include <string>

namespace zentrova::platform {

struct PowerProfilesSource {
    PowerProfilesSource() = delete;
    static constexpr const char* service = "org.freedesktop.UPower.PowerProfiles";
    static constexpr const char* path = "/org/freedesktop/UPower/PowerProfiles";
    static constexpr const char* legacyService = "net.hadess.PowerProfiles";
    static constexpr const char* legacyPath = "/net/hadess/PowerProfiles";
    static constexpr const char* powerSaver = "power-saver";

    /// "ActiveProfile"; nothing when neither name answers.
    static std::optional<std::string> activeProfile();
    /// True only when the active profile is "power-saver".
    static bool lowPowerMode();
};

} // namespace zentrova::platform
