/*
 * Measures a press against duration and latches its confirmation, after which progress stays at 1
 * and confirmIfComplete gives false.
 */
#include "watchkit/WatchHoldTracker.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::watch {

double WatchHoldTracker::progress(WatchTime at) const {
    if (isConfirmed)
        return 1;
    if (!startedAt)
        return 0;
    const double held = std::chrono::duration<double>(at - *startedAt) / duration;
    // NaN would pass through std::clamp, whose comparisons with it are false.
    if (std::isnan(held))
        return 0;
    return std::clamp(held, 0.0, 1.0);
}

bool WatchHoldTracker::confirmIfComplete(WatchTime at) {
    if (isConfirmed || !startedAt)
        return false;
    if (!(at - *startedAt >= duration))
        return false;
    isConfirmed = true;
    return true;
}

} // namespace zentrova::watch
