#pragma once
// The press-and-hold that a dangerous approval needs before it is allowed: confirmed, and reported,
// once the press has lasted a second.

#include "watchkit/WatchDate.hpp"

#include <chrono>
#include <optional>

namespace zentrova::watch {

struct WatchHoldTracker {
    static constexpr std::chrono::seconds duration{1};

    std::optional<WatchTime> startedAt;
    bool isConfirmed = false;

    bool isHolding() const { return startedAt && !isConfirmed; }
    /// A new press restarts the hold; ignored once confirmed.
    void begin(WatchTime at) {
        if (!isConfirmed)
            startedAt = at;
    }
    void release() {
        if (!isConfirmed)
            startedAt.reset();
    }
    /// The fraction of the hold done, in [0, 1].
    double progress(WatchTime at) const;
    /// True once, when the hold has lasted the full second.
    bool confirmIfComplete(WatchTime at);

    friend bool operator==(const WatchHoldTracker&, const WatchHoldTracker&) = default;
};

} // namespace zentrova::watch
