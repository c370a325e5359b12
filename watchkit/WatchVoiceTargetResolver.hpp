#pragma once
// Turns the user's voice preference and the snapshot's session rows into a voice target, and decides
// what the watch offers while sessions are running.

#include "watchkit/WatchSessionItem.hpp"
#include "watchkit/WatchVoiceTarget.hpp"

#include <cstdint>
#include <vector>

namespace zentrova::watch {

struct WatchVoiceResolution {
    WatchVoiceTarget target;
    /// The preference pinned a session that is no longer among the rows.
    bool pinnedGone = false;
    friend bool operator==(const WatchVoiceResolution&, const WatchVoiceResolution&) = default;
};

struct WatchIdleRoute {
    enum class Kind {
        /// Sessions are running: the first rows, how many run in all, and where speech goes.
        running,
        /// Nothing runs: speech goes to the default target.
        watchDefault,
    };
    Kind kind = Kind::watchDefault;
    std::vector<WatchSessionItem> rows;
    std::int64_t total = 0;
    WatchVoiceTarget target;
    friend bool operator==(const WatchIdleRoute&, const WatchIdleRoute&) = default;
};

struct WatchVoiceTargetResolver {
    static constexpr std::size_t runningRowLimit = 3;

    static WatchVoiceResolution resolve(const WatchVoicePreference& preference,
                                        const std::vector<WatchSessionItem>& sessions);
    static WatchIdleRoute idleRoute(const std::vector<WatchSessionItem>& sessions, std::int64_t runningTotal,
                                    const WatchVoiceTarget& watchDefault);
    static WatchIdleRoute idleRoute(const std::vector<WatchSessionItem>& sessions, std::int64_t runningTotal,
                                    const WatchVoicePreference& preference);
};

} // namespace zentrova::watch
