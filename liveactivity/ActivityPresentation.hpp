#pragma once
// The fixed vocabulary from which the lock-screen and island views of a live activity are drawn:
// per phase a symbol, colours, a face and a trailing element; per state the derived texts, the
// estimated end, the elapsed clock, the alert and the link that opens the session.

#include "liveactivity/ActivityAgentBrand.hpp"
#include "liveactivity/SessionActivityReducer.hpp"
#include "liveactivity/SessionActivityState.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zentrova::activity {

enum class ActivityFaceKind { focused, wide, happy, cross };
inline constexpr auto activityFaceKindWire = platform::makeWireTable<ActivityFaceKind>(
    std::pair{ActivityFaceKind::focused, "focused"}, std::pair{ActivityFaceKind::wide, "wide"},
    std::pair{ActivityFaceKind::happy, "happy"}, std::pair{ActivityFaceKind::cross, "cross"});

enum class ActivityCompactTrailing { elapsedTimer, waitingPulse, doneSparkle, errorTag };

struct ActivityAlertCopy {
    std::string title{};
    std::string body{};
    friend bool operator==(const ActivityAlertCopy&, const ActivityAlertCopy&) = default;
};

/// How one phase looks.
struct ActivityPhaseStyle {
    std::string_view symbolName{};
    std::uint32_t accentHex{};
    ActivityFaceKind face;
    ActivityCompactTrailing compactTrailing;
    /// How long the shown content stays valid.
    Seconds staleInterval;
    bool showsAmberDot;

    static ActivityPhaseStyle of(SessionActivityPhase phase);
    /// "去处理" for a waiting session, through the kit's texts; absent otherwise.
    static std::optional<std::string> primaryActionTitle(SessionActivityPhase phase);
    static bool isWaiting(SessionActivityPhase phase) { return phase == SessionActivityPhase::needsYou; }
    /// The status word of the phase; the short text is the same.
    static std::string chipText(SessionActivityPhase phase);
};

struct ActivityPresentation {
    static constexpr std::string_view deepLinkScheme = "zentrova";
    static constexpr std::string_view deepLinkSessionHost = "session";

    static ActivityAgentBrand brand(const SessionActivityState& state);
    static std::string agentAndComputer(const SessionActivityState& state);
    static std::optional<std::string> stepCountText(const SessionActivityState& state);
    static std::optional<std::string> errorReason(const SessionActivityState& state);
    /// From the start to the estimated end, while a running state's progress allows an estimate.
    static std::optional<std::pair<Date, Date>> progressWindow(const SessionActivityState& state, Date now);
    static std::optional<ActivityAlertCopy> alertCopy(const SessionActivityState& state);
    static Date staleDate(const SessionActivityState& state, Date now);
    static std::optional<std::string> deepLink(const SessionActivityState& state);
    /// From the start to the end (or now), never negative.
    static Seconds elapsed(const SessionActivityState& state, Date now);
    static std::string elapsedText(const SessionActivityState& state, Date now);

    /// zentrova://session/<id, percent-encoded>; absent for an empty id.
    static std::optional<std::string> sessionDeepLink(std::string_view sessionId);
    static std::optional<std::string> sessionId(std::string_view deepLink);
    /// "m:ss" below an hour, "h:mm:ss" from then on; negative and non-finite count as 0.
    static std::string clock(Seconds elapsed);
};

} // namespace zentrova::activity
