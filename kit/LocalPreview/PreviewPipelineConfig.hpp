#pragma once
// The policy values of a file preview's read pipeline: time-outs, attempts, pauses, the overall budget,
// the size above which ranges are probed first, and the sleeper and clock the pipeline runs on (both
// required: a pipeline without them is not built).

#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <cstdint>
#include <vector>

namespace zentrova::kit {

struct PreviewPipelineConfig {
    /// Seconds: the acknowledgement time-out of every listing and of every ranged read.
    double listTimeout = 8;
    double chunkTimeout = 20;
    /// Attempts per call on one route, the first included.
    int attempts = 3;
    /// Seconds before the next attempt: entry k after failed attempt k; the last serves for later ones.
    std::vector<double> backoff{0.4, 1.0, 2.0};
    /// Seconds of one read, and of a stat without a deadline.
    double budget = 75;
    /// Seconds added to a call's acknowledgement time-out for its local timer (time spent queued).
    double queueSlack = 30;
    /// Files above this are read only after a range probe.
    std::int64_t wholeFileLimit = 3145728;
    /// How often a read starts again because the file changed.
    int changeRetries = 2;
    /// Pauses between attempts and the local timers; a cancelled pause ends early without an error.
    platform::Sleeper* sleeper = nullptr;
    /// The clock of deadlines.
    platform::Clock* clock = nullptr;
};

} // namespace zentrova::kit
