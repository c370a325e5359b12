#pragma once
// One live activity for several sessions at once: counts, one tone, a headline, the most urgent
// session's step and link, the earliest start and up to three agent logos. Beside it, whether a new
// fleet is worth pushing and which sessions may have a live activity at all.

#include "kit/Sync/SessionSummary.hpp"
#include "liveactivity/ActivityAgentBrand.hpp"
#include "liveactivity/ActivityPresentation.hpp"
#include "liveactivity/LiveActivityOriginLog.hpp"
#include "liveactivity/SessionActivityState.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::activity {

struct SessionActivityFleet {
    /// In precedence order, most urgent first.
    enum class Tone { highRisk, waiting, failed, running, done };

    struct Agent {
        std::string agentKey{};
        std::string displayName{};
        ActivityAgentBrand brand{};
        friend bool operator==(const Agent&, const Agent&) = default;
    };

    static constexpr std::size_t minimumSessions = 2;
    static constexpr std::size_t maxLogos = 3;

    std::int64_t total = 0;
    std::int64_t running = 0;
    std::int64_t waiting = 0;
    std::int64_t highRisk = 0;
    std::int64_t failed = 0;
    std::int64_t done = 0;
    Tone tone = Tone::done;
    std::string headline{};
    std::string compactText{};
    std::string detail{};
    Date startedAt{};
    std::optional<std::string> deepLink{};
    std::vector<Agent> agents{};

    /// Absent for fewer than two states.
    static std::optional<SessionActivityFleet> make(const std::vector<SessionActivityState>& states);
    static Tone toneOf(const SessionActivityState& state);
    static bool isHighRisk(const SessionActivityState& state);
    static std::uint32_t antennaHex(Tone tone);
    static ActivityFaceKind face(Tone tone);

    friend bool operator==(const SessionActivityFleet&, const SessionActivityFleet&) = default;
};

struct SessionActivityFleetPolicy {
    static constexpr Seconds unchangedRefreshInterval{150};

    /// Pushes an escalation, a first or changed fleet, and an unchanged one 150 s after its last push.
    static bool shouldPush(const std::optional<SessionActivityFleet>& previous,
                           const SessionActivityFleet& current, std::optional<Date> lastPushAt, Date now,
                           bool escalates);
};

struct SessionActivityEligibility {
    /// Switch on, started from this phone, and not a read-only terminal mirror.
    static bool isEligible(const kit::SessionSummary& summary, bool enabled,
                           const LiveActivityOriginLog& origin);
    static std::vector<kit::SessionSummary>
    eligibleSummaries(const std::vector<kit::SessionSummary>& summaries, bool enabled,
                      const LiveActivityOriginLog& origin);
};

} // namespace zentrova::activity
