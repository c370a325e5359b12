#pragma once
// How long the collector waits before its next run: longer after a slow run, on a loaded machine, on
// battery or in low-power mode, longest when the machine is hot or very loaded.

#include "app/Usage/UsageLoadSample.hpp"

#include <chrono>

namespace zentrova::app {

struct UsagePacing {
    UsagePacing() = delete;
    static constexpr std::chrono::seconds slowRun{30};
    static constexpr std::chrono::seconds relaxedDelay{900};
    static constexpr std::chrono::seconds longestDelay{1800};

    /// A base above 15 minutes is never lowered, above 30 minutes never changed.
    static std::chrono::milliseconds nextDelay(std::chrono::milliseconds base,
                                               std::chrono::nanoseconds runDuration,
                                               const UsageLoadSample& load) {
        std::chrono::milliseconds delay = base;
        double cores = load.coreCount;
        if (delay <= relaxedDelay && runDuration > slowRun)
            delay = relaxedDelay;
        if (delay <= relaxedDelay && load.loadAverage > cores)
            delay = relaxedDelay;
        if (delay <= relaxedDelay && (load.onBattery || load.lowPowerMode))
            delay = relaxedDelay;
        if (delay <= longestDelay && (load.thermalSerious || load.loadAverage > 2 * cores))
            delay = longestDelay;
        return delay;
    }
};

} // namespace zentrova::app
