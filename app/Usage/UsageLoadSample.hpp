#pragma once
// The state of the machine that paces usage collection: load, cores, battery, low-power mode and heat.

namespace zentrova::app {

struct UsageLoadSample {
    double loadAverage = 0;
    int coreCount = 1;
    bool onBattery = false;
    bool lowPowerMode = false;
    bool thermalSerious = false;

    /// The machine now: battery from the power daemon (else the kernel's supplies), low-power mode from
    /// the active power profile, heat from the thermal zones. Blocks for at most a second.
    static UsageLoadSample current();
    friend bool operator==(const UsageLoadSample&, const UsageLoadSample&) = default;
};

} // namespace zentrova::app
