#pragma once
// Decides, for each agent session, when the phone starts a live activity, when it shows a new state
// and when it ends it. A plain value that its host owns and calls with the latest session summary and
// the current time; it holds back updates that change too little or come too fast, and keeps an
// activity for a while after its session finished. It performs no I/O and schedules nothing: the host
// asks `nextClockBoundary` when the clock alone will change an answer.

#include "kit/Sync/ApprovalSummary.hpp"
#include "kit/Sync/MachineSummary.hpp"
#include "kit/Sync/SessionSummary.hpp"
#include "liveactivity/SessionActivityState.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zentrova::activity {

using Seconds = std::chrono::duration<double>;

/// What the phone has observed of a session beyond its summary.
struct SessionActivityLiveContent {
    std::optional<std::string> stepText{};
    std::optional<double> progress{};
    std::optional<Date> turnStartedAt{};
    bool failed = false;
    std::optional<Date> observedAt{};
    std::optional<std::int64_t> stepsDone{};
    std::optional<std::int64_t> stepsTotal{};
    friend bool operator==(const SessionActivityLiveContent&, const SessionActivityLiveContent&) = default;
};

class SessionActivityReducer {
public:
    /// Chosen by the host; the kit fixes none of them.
    struct Configuration {
        Seconds minimumUpdateInterval{0};
        Seconds endDelay{0};
        Seconds staleContentTTL{0};
        double minimumProgressDelta = 0;
    };

    struct Effect {
        enum class Kind { start, update, end, none };
        Kind kind = Kind::none;
        std::optional<SessionActivityState> state{};
        std::string sessionId{};

        static Effect start(SessionActivityState s) { return {Kind::start, std::move(s), {}}; }
        static Effect update(SessionActivityState s) { return {Kind::update, std::move(s), {}}; }
        static Effect end(std::string id) { return {Kind::end, std::nullopt, std::move(id)}; }
        static Effect none() { return {}; }
        friend bool operator==(const Effect&, const Effect&) = default;
    };

    explicit SessionActivityReducer(Configuration configuration)
        : configuration_(configuration) {}

    const Configuration& configuration() const { return configuration_; }

    Effect reduce(const kit::SessionSummary& summary, const std::optional<kit::MachineSummary>& machine,
                  const std::vector<kit::ApprovalSummary>& approvals,
                  const SessionActivityLiveContent& content,
                  const std::optional<SessionActivityPending>& pending, Date now);
    Effect forget(const std::string& sessionId);
    bool isTracking(const std::string& sessionId) const { return tracked_.contains(sessionId); }
    std::optional<SessionActivityState> latestState(const std::string& sessionId) const;
    /// The earliest later moment at which time alone changes a tracked session's answer.
    std::optional<Date> nextClockBoundary(Date now) const;

    static std::int64_t pendingApprovalCount(const kit::SessionSummary& summary,
                                             const std::vector<kit::ApprovalSummary>& approvals);
    /// The flavor trimmed and lower-cased when not empty, else the agent kind's raw word.
    static std::string agentKey(const kit::SessionSummary& summary);

private:
    struct Tracked {
        SessionActivityState lastEmitted;
        Date lastEmittedAt{};
        std::optional<Date> terminalSince{};
        SessionActivityState latest;
        std::int64_t lastUpdateMs = 0;
    };

    Effect holdBack(Tracked& entry, const SessionActivityState& state, Date now) const;

    Configuration configuration_;
    std::map<std::string, Tracked, std::less<>> tracked_{};
};

/// Whole milliseconds since 1970, truncated.
std::int64_t epochMs(Date date);
/// The date of milliseconds since 1970.
Date dateOfMs(std::int64_t ms);
/// `to` − `from`, computed without overflow.
Seconds timeBetween(Date from, Date to);

} // namespace zentrova::activity
