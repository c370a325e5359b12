#pragma once
// Whether the computer runs on battery, as the power daemon (UPower) on the system bus says it.

#include <optional>

namespace zentrova::platform {

struct UPowerSource {
    UPowerSource() = delete;
    static constexpr const char* service = "org.freedesktop.UPower";
    static constexpr const char* path = "/org/freedesktop/UPower";
    static constexpr const char* interface = "org.freedesktop.UPower";

    /// The daemon's "OnBattery"; nothing when it does not answer.
    static std::optional<bool> onBattery();
};

} // namespace zentrova::platform
