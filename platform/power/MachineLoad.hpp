#pragma once
// What background work asks of the machine before it runs: the one-minute load, the online processor
// count, whether it draws on a battery, whether a thermal zone is at its trip point. Read from the
// kernel's interfaces (getloadavg, /sys/class/power_supply, /sys/class/thermal); any thread.

#include <filesystem>

namespace zentrova::platform {

struct MachineLoad {
    /// The one-minute load average; 0 when it cannot be read.
    static double loadAverage();
    /// Online processors, at least 1.
    static int coreCount();
    /// True when no mains supply under `powerSupplies` is online while a battery there discharges.
    static bool onBattery(const std::filesystem::path& powerSupplies = "/sys/class/power_supply");
    /// True when a zone under `thermal` is at or above one of its "passive", "hot" or "critical" trip
    /// points.
    static bool thermalSerious(const std::filesystem::path& thermal = "/sys/class/thermal");
};

} // namespace zentrova::platform
