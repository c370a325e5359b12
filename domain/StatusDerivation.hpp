#pragma once
// The one rule that derives a conversation's status for every surface, and the two time policies
// beside it: when a running conversation counts as possibly stuck, and when an idle polling loop
// goes to sleep.

#include "domain/ConversationStatusFacts.hpp"
#include "domain/ConversationStatusResolution.hpp"

#include <cstdint>
#include <optional>

namespace zentrova::domain {

struct StatusTiming {
    static constexpr std::int64_t noUpdateStuckSeconds = 1800;
    static constexpr std::int64_t noUpdateStuckMs = 1800000;
    static constexpr std::int64_t idleLoopStopSeconds = 3600;
    static constexpr std::int64_t idleLoopStopMs = 3600000;
};

struct StatusDerivation {
    /// Pure; never produces `possiblyStuck` (only `StaleStatus` does).
    static ConversationStatusResolution derive(const ConversationStatusFacts& facts);
};

/// Times are milliseconds since 1970; a last update <= 0 means none has been seen yet.
struct StaleStatus {
    /// `possiblyStuck` for a running status without an update for 30 minutes; any other status as given.
    static ConversationStatus refining(ConversationStatus status, std::int64_t lastUpdateMs,
                                       std::int64_t nowMs);
    static bool isStalled(ConversationStatus status, std::int64_t lastUpdateMs, std::int64_t nowMs);
};

struct IdleLoopPolicy {
    /// True an hour after the last update.
    static bool isAsleep(std::int64_t lastUpdateMs, std::int64_t nowMs);
    /// Milliseconds until the loop sleeps; nothing before the first update or once asleep.
    static std::optional<std::int64_t> msUntilAsleep(std::int64_t lastUpdateMs, std::int64_t nowMs);
};

} // namespace zentrova::domain
