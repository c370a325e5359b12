/*
 * Condenses several session states into one combined activity, and decides when to push it and
 * which sessions qualify. make ranks the sessions by tone; the first of them supplies the tone,
 * detail and link, while the counts, texts and start time come from the whole list. shouldPush
 * compares the result with the previous one to hold back unchanged updates. The eligibility
 * functions filter session summaries by the switch, the origin log and the terminal mirror.
 */
#include "liveactivity/SessionActivityFleet.hpp"

#include "kit/Localization/KitResources.hpp"
#include "liveactivity/SessionActivityReducer.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <set>

namespace zentrova::activity {

using Phase = SessionActivityPhase;
using Tone = SessionActivityFleet::Tone;

bool SessionActivityFleet::isHighRisk(const SessionActivityState& state) {
    // The approval check must come before std::get, which throws when the variant holds another
    // alternative.
    if (state.phase != Phase::needsYou || !state.pending || !state.pending->isApproval())
        return false;
    return std::get<SessionActivityPending::Approval>(state.pending->request).risk ==
           kit::ApprovalExplanation::Risk::danger;
}

// Folds seven phases into five tones: idle shares the tone of done, and offline that of error,
// although make counts these phases separately.
Tone SessionActivityFleet::toneOf(const SessionActivityState& state) {
    switch (state.phase) {
    case Phase::thinking:
    case Phase::running:
        return Tone::running;
    case Phase::needsYou:
        return isHighRisk(state) ? Tone::highRisk : Tone::waiting;
    case Phase::done:
    case Phase::idle:
        return Tone::done;
    case Phase::error:
    case Phase::offline:
        break;
    }
    return Tone::failed;
}

// The colours repeat the accents in ActivityPhaseStyle::of, except that an offline session is red
// here and grey there. A change to one table should be checked against the other.
std::uint32_t SessionActivityFleet::antennaHex(Tone tone) {
    switch (tone) {
    case Tone::highRisk:
    case Tone::failed:
        return 0xEB6F66;
    case Tone::waiting:
        return 0xE0A33C;
    case Tone::running:
        return 0x6F8FB3;
    case Tone::done:
        break;
    }
    return 0x5FA97A;
}

ActivityFaceKind SessionActivityFleet::face(Tone tone) {
    switch (tone) {
    case Tone::highRisk:
    case Tone::waiting:
        return ActivityFaceKind::wide;
    case Tone::failed:
        return ActivityFaceKind::cross;
    case Tone::running:
        return ActivityFaceKind::focused;
    case Tone::done:
        break;
    }
    return ActivityFaceKind::happy;
}

std::optional<SessionActivityFleet>
SessionActivityFleet::make(const std::vector<SessionActivityState>& states) {
    // Past this point the list is taken to be non-empty: order.front() and *anyStart below depend
    // on minimumSessions being at least one.
    if (states.size() < minimumSessions)
        return std::nullopt;
    // Pointers into the caller's vector avoid copying the states; what the fleet keeps is copied
    // out of them before returning.
    std::vector<const SessionActivityState*> order;
    for (const auto& state : states)
        order.push_back(&state);
    // Tones rank by their order in the enum, so reordering the enumerators changes which session
    // leads. The id breaks ties, which makes the lead independent of the input order, and
    // normalising it lets canonically equivalent spellings compare as equal.
    std::stable_sort(order.begin(), order.end(),
                     [](const SessionActivityState* a, const SessionActivityState* b) {
                         const Tone ta = toneOf(*a);
                         const Tone tb = toneOf(*b);
                         if (ta != tb)
                             return ta < tb;
                         return platform::text::nfc(a->sessionId) < platform::text::nfc(b->sessionId);
                     });

    SessionActivityFleet fleet;
    std::int64_t idle = 0;
    std::int64_t offline = 0;
    for (const auto& state : states) {
        switch (state.phase) {
        case Phase::thinking:
        case Phase::running:
            ++fleet.running;
            break;
        case Phase::needsYou:
            ++fleet.waiting;
            break;
        case Phase::error:
            ++fleet.failed;
            break;
        case Phase::done:
            ++fleet.done;
            break;
        case Phase::idle:
            ++idle;
            break;
        case Phase::offline:
            ++offline;
            break;
        }
        // Counted on top of waiting, since a high-risk session is also in needsYou; adding the two
        // would count it twice.
        if (isHighRisk(state))
            ++fleet.highRisk;
    }
    fleet.total = static_cast<std::int64_t>(states.size());
    fleet.tone = toneOf(*order.front());

    const auto part = [](std::string_view format, std::int64_t count) {
        return kit::KitResources::tr(format, {count});
    };
    std::vector<std::string> parts;
    if (fleet.running > 0)
        parts.push_back(part("%lld 个运行中", fleet.running));
    if (fleet.waiting > 0)
        parts.push_back(part("%lld 等你", fleet.waiting));
    if (fleet.failed > 0)
        parts.push_back(part("%lld 失败", fleet.failed));
    if (offline > 0)
        parts.push_back(part("%lld 离线", offline));
    // Nothing was running, waiting, failed or offline, so the sessions are done or idle. Finished
    // ones take the text, and idle ones are named only if none is finished.
    if (parts.empty())
        parts.push_back(fleet.done > 0 ? part("%lld 个已完成", fleet.done) : part("%lld 个空闲", idle));
    // Two running sessions and one waiting give the parts "2 个运行中" and "1 等你" with a middle dot
    // between them, where the texts are untranslated.
    for (std::size_t i = 0; i < parts.size(); ++i)
        fleet.headline += (i == 0 ? "" : " \u00B7 ") + parts[i];

    // Shows one count, with waiting ahead of running, unlike the headline: two running and one
    // waiting give "1 等你".
    if (fleet.waiting > 0)
        fleet.compactText = part("%lld 等你", fleet.waiting);
    else if (fleet.running > 0)
        fleet.compactText = part("%lld 运行中", fleet.running);
    else if (offline > 0)
        fleet.compactText = part("%lld 离线", offline);
    else if (fleet.done > 0)
        fleet.compactText = part("%lld 已完成", fleet.done);
    else if (fleet.failed > 0)
        // Failed sessions among idle ones: the count that ranks highest.
        fleet.compactText = part("%lld 失败", fleet.failed);
    else
        fleet.compactText = part("%lld 空闲", idle);

    // Text and link come from the same session, so a tap opens the one whose step is shown.
    const SessionActivityState& lead = *order.front();
    fleet.detail = lead.currentStep;
    fleet.deepLink = ActivityPresentation::deepLink(lead);

    std::optional<Date> activeStart;
    std::optional<Date> anyStart;
    for (const auto& state : states) {
        if (!anyStart || state.startedAt < *anyStart)
            anyStart = state.startedAt;
        // Offline sessions count as active here, along with thinking, running and waiting ones.
        if (state.phase != Phase::done && state.phase != Phase::error && state.phase != Phase::idle &&
            (!activeStart || state.startedAt < *activeStart))
            activeStart = state.startedAt;
    }
    // The earliest active start wins over an older finished one: done since 9:00 and running since
    // 9:30 gives 9:30. If no session is active, the earliest start of the list is used.
    fleet.startedAt = activeStart.value_or(*anyStart);

    std::set<std::string> seen;
    for (const SessionActivityState* state : order) {
        if (fleet.agents.size() >= maxLogos)
            break;
        // One logo per agent key, taken in rank order, so the agent's highest-ranked session
        // supplies the display name. Repeats do not count towards maxLogos.
        if (!seen.insert(state->agentKey).second)
            continue;
        fleet.agents.push_back({state->agentKey, state->agentDisplayName,
                                ActivityAgentBrand::resolve(state->agentKey, state->agentDisplayName)});
    }
    return fleet;
}

bool SessionActivityFleetPolicy::shouldPush(const std::optional<SessionActivityFleet>& previous,
                                            const SessionActivityFleet& current,
                                            std::optional<Date> lastPushAt, Date now, bool escalates) {
    // An escalation, a first fleet, changed content or an unknown last push goes out at once. The
    // test for lastPushAt also makes the dereference below valid.
    if (escalates || !previous || *previous != current || !lastPushAt)
        return true;
    // Unchanged content is sent again once the interval has passed, the exact boundary included.
    return timeBetween(*lastPushAt, now) >= unchangedRefreshInterval;
}

bool SessionActivityEligibility::isEligible(const kit::SessionSummary& summary, bool enabled,
                                            const LiveActivityOriginLog& origin) {
    // A session without a terminal mirror passes this part, as does one whose mirror accepts
    // input; only a read-only mirror rules it out.
    return enabled && origin.contains(summary.id) &&
           (!summary.terminalMirror || !summary.terminalMirror->readOnly);
}

std::vector<kit::SessionSummary>
SessionActivityEligibility::eligibleSummaries(const std::vector<kit::SessionSummary>& summaries, bool enabled,
                                              const LiveActivityOriginLog& origin) {
    std::vector<kit::SessionSummary> out;
    // With the switch off no summary could pass, so the scan is skipped; otherwise the input order
    // is kept.
    if (!enabled)
        return out;
    for (const auto& summary : summaries)
        if (isEligible(summary, enabled, origin))
            out.push_back(summary);
    return out;
}

} // namespace zentrova::activity
