#pragma once
// The engine's memory of one Claude Code session's live state: what was last announced from the
// session registry's reports, and what waits to be announced.

#include "app/Mirror/Transcripts/TranscriptApiError.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app {

struct MirrorLiveTrack {
    using Time = std::chrono::system_clock::time_point;

    /// The registry state was seen once; the first sight pushes nothing.
    bool baselined = false;
    std::optional<std::int64_t> idleStamp;
    std::optional<std::int64_t> waitStamp;
    /// An agent text read from new lines and not yet announced.
    std::optional<std::string> pendingText;
    /// Until when an idle session may still get its done push.
    std::optional<Time> awaitingUntil;
    std::optional<TranscriptApiError> pendingError;
    /// Reported busy while its process was known to run.
    bool wasBusy = false;
    std::optional<Time> busySeenAt;
    /// Full passes in a row in which the busy session's process was missing.
    int goneBusyPasses = 0;
    bool crashAnnounced = false;
    std::optional<Time> lastErrorAnnouncedAt;

    friend bool operator==(const MirrorLiveTrack&, const MirrorLiveTrack&) = default;
};

} // namespace zentrova::app
