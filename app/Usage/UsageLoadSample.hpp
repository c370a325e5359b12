#pragma once
// The state of the machine that paces usage collection: load, cores, battery, low-power mode and heat.

namespace zentrova::app {

struct UsageLoadSample {
    double loadAverage = 0;
    int coreCount = 1;
    bool onBattery = false;
    bool lowPowerMode = false;
    bool thermalSerious = false;

    /// The machine now. Low-power mode is not sampled here (it is a desktop service's setting) and
    /// reads as off.
    static UsageLoadSample current();
    friend bool operator==(const UsageLoadSample&, const UsageLoadSample&) = default;
};

} // namespace zentrova::app
