/*
 * Turns session summaries into start, update, end or no effect. `reduce` derives a status, maps it
 * to a phase, builds a fresh state and weighs it against the entry kept in `tracked_` under the
 * session id; `holdBack` then decides whether a change goes out. An entry keeps both the state
 * last emitted, which comparisons use, and the latest one built, which `latestState` and
 * `nextClockBoundary` read, so a withheld change still counts there.
 */
#include "liveactivity/SessionActivityReducer.hpp"

#include "domain/Localization/Glossary.hpp"
#include "domain/StatusDerivation.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zentrova::activity {

using Phase = SessionActivityPhase;
namespace text = platform::text;

namespace {

// Thirty minutes. `reduce` turns idle at exactly this age and `nextClockBoundary` announces the
// same moment, so both must use one value.
constexpr std::int64_t idleAfterMs = 1'800'000;

} // namespace

std::int64_t epochMs(Date date) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

Date dateOfMs(std::int64_t ms) {
    // The clock counts nanoseconds in 64 bits: about ±292 years around 1970.
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1'000'000;
    return Date(
        std::chrono::duration_cast<Date::duration>(std::chrono::milliseconds(std::clamp(ms, -limit, limit))));
}

// Each side becomes a double before the subtraction, so far-apart dates cannot overflow; for
// present-day dates the resolution is roughly a quarter of a microsecond.
Seconds timeBetween(Date from, Date to) {
    return Seconds(to.time_since_epoch()) - Seconds(from.time_since_epoch());
}

std::int64_t
SessionActivityReducer::pendingApprovalCount(const kit::SessionSummary& summary,
                                             const std::vector<kit::ApprovalSummary>& approvals) {
    const auto listed = std::count_if(approvals.begin(), approvals.end(), [&](const kit::ApprovalSummary& a) {
        return a.sessionId == summary.id && a.status == kit::ApprovalSummaryStatus::pending;
    });
    // The larger source wins: a summary count of 1 with two pending entries listed gives 2.
    return std::max<std::int64_t>(summary.pendingApprovalCount, listed);
}

std::string SessionActivityReducer::agentKey(const kit::SessionSummary& summary) {
    if (summary.agentFlavor) {
        std::string key = text::lowercased(text::trim(*summary.agentFlavor, text::isSpaceOrNewline));
        if (!key.empty())
            return key;
    }
    return std::string(kit::syncAgentWire.name(summary.agent));
}

std::optional<SessionActivityState> SessionActivityReducer::latestState(const std::string& sessionId) const {
    const auto found = tracked_.find(sessionId);
    return found == tracked_.end() ? std::nullopt : std::optional(found->second.latest);
}

SessionActivityReducer::Effect SessionActivityReducer::forget(const std::string& sessionId) {
    if (tracked_.erase(sessionId) == 0)
        return Effect::none();
    return Effect::end(sessionId);
}

SessionActivityReducer::Effect SessionActivityReducer::reduce(
    const kit::SessionSummary& summary, const std::optional<kit::MachineSummary>& machine,
    const std::vector<kit::ApprovalSummary>& approvals, const SessionActivityLiveContent& content,
    const std::optional<SessionActivityPending>& pending, Date now) {
    const std::int64_t approvalsWaiting = pendingApprovalCount(summary, approvals);
    domain::ConversationStatusFacts facts = summary.statusFacts(machine);
    if (content.failed)
        facts.lastTurnOutcome = domain::ConversationTurnOutcome::failed;
    const auto status = domain::StatusDerivation::derive(facts).status;
    const std::int64_t nowMs = epochMs(now);

    // A derivation without a status leaves this value, which is terminal: an untracked session
    // starts nothing and a tracked one begins its end delay.
    Phase phase = Phase::done;
    if (status) {
        switch (*status) {
        case domain::ConversationStatus::running:
            // An `updatedAt` of 0 would look decades old and turn the session idle, so it skips
            // the age test.
            if (summary.updatedAt > 0 && nowMs - summary.updatedAt >= idleAfterMs)
                phase = Phase::idle;
            else if (content.stepText && !content.stepText->empty())
                phase = Phase::running;
            else
                phase = Phase::thinking;
            break;
        case domain::ConversationStatus::needsYou:
            phase = Phase::needsYou;
            break;
        case domain::ConversationStatus::done:
            phase = Phase::done;
            break;
        case domain::ConversationStatus::idle:
        case domain::ConversationStatus::possiblyStuck:
            phase = Phase::idle;
            break;
        case domain::ConversationStatus::failed:
            phase = Phase::error;
            break;
        case domain::ConversationStatus::offline:
            phase = Phase::offline;
            break;
        }
    }

    // Content without `observedAt` never goes stale. Staleness hides progress and step counts but
    // leaves the phase alone, although `stepText` helped to choose it.
    const bool stale =
        content.observedAt && timeBetween(*content.observedAt, now) >= configuration_.staleContentTTL;
    const std::optional<SessionActivityPending> statePending =
        phase == Phase::needsYou ? pending : std::nullopt;

    // The wording follows the phase and the kind of request; `stepText` itself is not shown and
    // only separates running from thinking.
    std::string step;
    switch (phase) {
    case Phase::thinking:
    case Phase::running:
        step = domain::Glossary::status(domain::ConversationStatus::running);
        break;
    case Phase::needsYou:
        step = !statePending                ? kit::KitResources::tr("等你")
               : statePending->isQuestion() ? kit::KitResources::tr("有问题要你回答")
                                            : kit::KitResources::tr("需要你审批");
        break;
    case Phase::done:
        step = kit::KitResources::tr("完成了");
        break;
    case Phase::error:
        step = kit::KitResources::tr("出错了");
        break;
    case Phase::idle:
        step = domain::Glossary::status(domain::ConversationStatus::idle);
        break;
    case Phase::offline:
        step = domain::Glossary::status(domain::ConversationStatus::offline);
        break;
    }

    const bool active = phase == Phase::thinking || phase == Phase::running;
    const std::optional<double> progress = active && !stale ? content.progress : std::nullopt;
    const std::optional<std::int64_t> stepsDone = stale ? std::nullopt : content.stepsDone;
    const std::optional<std::int64_t> stepsTotal = stale ? std::nullopt : content.stepsTotal;
    const std::string name = SessionActivityState::agentDisplayNameFor(summary.agent, summary.agentFlavor);
    const auto build = [&](Date startedAt, std::optional<Date> finishedAt) {
        return SessionActivityState(summary.id, agentKey(summary), name, "", name, phase, step, progress,
                                    startedAt, approvalsWaiting, finishedAt, stepsDone, stepsTotal,
                                    statePending);
    };

    const auto found = tracked_.find(summary.id);
    // A session first seen in a terminal phase gets no activity, which also keeps a finished one
    // from restarting after its entry is erased below.
    if (found == tracked_.end()) {
        if (isTerminal(phase))
            return Effect::none();
        SessionActivityState state = build(content.turnStartedAt.value_or(now), std::nullopt);
        tracked_.emplace(summary.id, Tracked{state, now, std::nullopt, state, summary.updatedAt});
        return Effect::start(std::move(state));
    }

    Tracked& entry = found->second;
    entry.lastUpdateMs = summary.updatedAt;
    if (!isTerminal(phase)) {
        // Work resumed, so a later finish gets the full end delay again. Without a turn start the
        // emitted one is kept, and the elapsed time does not jump back to zero.
        entry.terminalSince.reset();
        SessionActivityState state =
            build(content.turnStartedAt.value_or(entry.lastEmitted.startedAt), std::nullopt);
        entry.latest = state;
        return holdBack(entry, state, now);
    }
    // The first terminal call fixes this moment and later ones reuse it, so `finishedAt` stays
    // put. With an `endDelay` of 60 s, a session done at second 100 is ended by the first call at
    // 160 or later; a delay of 0 ends it at once.
    const Date since = entry.terminalSince.value_or(now);
    SessionActivityState state = build(entry.lastEmitted.startedAt, since);
    entry.latest = state;
    if (timeBetween(since, now) >= configuration_.endDelay) {
        // `entry` refers into the map and is dead after this erase, so the return uses `summary`.
        tracked_.erase(found);
        return Effect::end(summary.id);
    }
    entry.terminalSince = since;
    return holdBack(entry, state, now);
}

// Measures against the last emitted state, so small steps add up: with a minimum delta of 0.05,
// going from 0.50 to 0.53 is withheld, but 0.56 passes that test.
SessionActivityReducer::Effect
SessionActivityReducer::holdBack(Tracked& entry, const SessionActivityState& state, Date now) const {
    const SessionActivityState& last = entry.lastEmitted;
    if (state == last)
        return Effect::none();
    // Applies only when progress is the sole difference; a progress that appears or vanishes is
    // not judged by its size.
    if (state.progress && last.progress && *state.progress != *last.progress &&
        std::abs(*state.progress - *last.progress) < configuration_.minimumProgressDelta &&
        state.withProgress(last.progress) == last)
        return Effect::none();
    // A phase change skips the interval. Another change that comes too soon is not queued; it can
    // go out when a later `reduce` still finds a difference.
    if (state.phase == last.phase &&
        timeBetween(entry.lastEmittedAt, now) < configuration_.minimumUpdateInterval)
        return Effect::none();
    entry.lastEmitted = state;
    entry.lastEmittedAt = now;
    return Effect::update(state);
}

std::optional<Date> SessionActivityReducer::nextClockBoundary(Date now) const {
    std::optional<Date> earliest;
    const auto collect = [&](Date candidate) {
        if (!earliest || candidate < *earliest)
            earliest = candidate;
    };
    const std::int64_t nowMs = epochMs(now);
    for (const auto& [id, entry] : tracked_) {
        const Phase phase = entry.latest.phase;
        // Mirrors the idle rule in `reduce` for boundaries still ahead; the limit is checked by
        // subtraction so that the sum cannot overflow.
        if ((phase == Phase::thinking || phase == Phase::running) && entry.lastUpdateMs > 0 &&
            entry.lastUpdateMs <= std::numeric_limits<std::int64_t>::max() - idleAfterMs &&
            nowMs < entry.lastUpdateMs + idleAfterMs)
            collect(dateOfMs(entry.lastUpdateMs + idleAfterMs));
        if (entry.terminalSince) {
            const Date end =
                *entry.terminalSince + std::chrono::duration_cast<Date::duration>(configuration_.endDelay);
            if (end > now)
                collect(end);
        }
    }
    return earliest;
}

} // namespace zentrova::activity
