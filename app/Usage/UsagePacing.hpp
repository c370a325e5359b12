#pragma once
// How long the collector waits before its next run: longer after a slow run, on a loaded machine, on
// battery or in low-power mode, longest when the machine is hot or very loaded.

#include "app/Usage/UsageLoadSample.hpp"

namespace zentrova::app {

struct UsagePacing {
    UsagePacing() = delete;
    /// Seconds; a base above 900 is never lowered, above 1800 never changed.
    static double nextDelay(double base, double runDuration, const UsageLoadSample& load) {
        double delay = base;
        double cores = load.coreCount;
        if (delay <= 900 && runDuration > 30)
            delay = 900;
        if (delay <= 900 && load.loadAverage > cores)
            delay = 900;
        if (delay <= 900 && (load.onBattery || load.lowPowerMode))
            delay = 900;
        if (delay <= 1800 && (load.thermalSerious || load.loadAverage > 2 * cores))
            delay = 1800;
        return delay;
    }
};

} // namespace zentrova::app
