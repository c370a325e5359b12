#pragma once
// Paces the application's owner claim: rewritten at most every 8 s unless its on/off flag changes.

#include <chrono>
#include <optional>

namespace zentrova::app {

struct OwnerClaimSchedule {
    using WallTime = std::chrono::system_clock::time_point;

    std::chrono::duration<double> interval{8.0};
    std::optional<bool> lastEnabled;
    WallTime lastAt = WallTime::min();

    /// True when a claim with this flag is due now; a due claim is recorded as written.
    bool take(bool enabled, WallTime now) {
        const bool due =
            !lastEnabled || *lastEnabled != enabled || lastAt == WallTime::min() || now - lastAt >= interval;
        if (due) {
            lastEnabled = enabled;
            lastAt = now;
        }
        return due;
    }
};

} // namespace zentrova::app
