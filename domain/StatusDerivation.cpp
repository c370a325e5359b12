/*
 * Reduces the facts about a conversation to one status, a detail key and a set of flags, and
 * converts these to and from JSON. The derivation reads no clock: it takes the first rule that
 * matches, so the order of its checks is the priority of the statuses. Time comes in afterwards,
 * through functions that compare a last update with a current time, both given by the caller in
 * milliseconds. They turn a running status into a possibly stuck one and tell when an idle loop
 * may sleep.
 */
#include "domain/StatusDerivation.hpp"

#include "platform/Json.hpp"

namespace zentrova::domain {

namespace json = platform::json;
using S = ConversationStatus;

ConversationStatusResolution StatusDerivation::derive(const ConversationStatusFacts& f) {
    const bool approvals = f.pendingApprovals > 0;
    const bool questions = f.pendingQuestions > 0;
    const bool subagents = f.subagentsRunning > 0;
    const bool main = f.mainTurnRunning;
    // A channel that is no longer live counts as an end, even when the ended fact is false; the
    // ended flag reports both cases alike.
    const bool finished = f.ended || !f.channelLive;

    ConversationStatusResolution r;
    // The flags are filled before any rule is tried, so they also tell what the chosen status
    // hides: an offline conversation with 2 pending approvals has the status offline and still
    // sets hasApproval.
    r.flags = ConversationStatusFlags{.hasApproval = approvals,
                                      .hasQuestion = questions,
                                      .subagentOnly = subagents && !main,
                                      .ended = finished,
                                      .resumable = f.resumable,
                                      .continuedElsewhere = f.continuedElsewhere,
                                      .undecryptable = f.undecryptable,
                                      .machineOffline = f.machine == ConversationMachineState::offline};
    // Completes the shared result and returns a copy of it. The key names the rule that matched,
    // which keeps apart cases with the same status, such as the three forms of needsYou.
    auto decide = [&](std::optional<S> status, const char* key) {
        r.status = status;
        r.detailKey = key;
        return r;
    };
    // A deleted conversation has no status at all, whatever its other facts say.
    if (f.deleted)
        return decide(std::nullopt, "deleted");
    // The end comes before the machine check and the pending counts: an ended conversation on an
    // offline machine with 1 open question is done, or failed if its last turn failed.
    if (finished)
        return f.lastTurnOutcome == ConversationTurnOutcome::failed ? decide(S::failed, "ended_failed")
                                                                    : decide(S::done, "ended_done");
    // Pending requests and running work are passed over while the machine is offline; the other
    // machine states go on to the rules below.
    if (f.machine == ConversationMachineState::offline)
        return decide(S::offline, "offline");
    // The combined case has to be tested before the single ones, which would otherwise match first
    // and hide it.
    if (approvals && questions)
        return decide(S::needsYou, "approval_and_question");
    if (approvals)
        return decide(S::needsYou, "approval");
    if (questions)
        return decide(S::needsYou, "question");
    // Also ahead of its single cases, for the same reason.
    if (main && subagents)
        return decide(S::running, "main_turn_and_subagents");
    if (main)
        return decide(S::running, "main_turn");
    if (subagents)
        return decide(S::running, "subagents");
    // Reached only when no main turn or subagent is running. A missing terminal screen compares
    // unequal to busy and falls through.
    if (f.terminalScreen == ConversationTerminalScreen::busy)
        return decide(S::running, "terminal");
    // The last outcome counts only once nothing waits or runs, so an earlier failure does not mask
    // a new turn.
    if (f.lastTurnOutcome == ConversationTurnOutcome::failed)
        return decide(S::failed, "failed");
    if (f.lastTurnOutcome == ConversationTurnOutcome::completed)
        return decide(S::done, "done");
    return decide(S::idle, "idle");
}

// A last update of 0 or less counts as unknown and never as stalled; without that test, 0 would
// look like a very old update. The limit itself is included: exactly noUpdateStuckMs without an
// update is stalled.
bool StaleStatus::isStalled(ConversationStatus status, std::int64_t lastUpdateMs, std::int64_t nowMs) {
    return status == S::running && lastUpdateMs > 0 && nowMs - lastUpdateMs >= StatusTiming::noUpdateStuckMs;
}

ConversationStatus StaleStatus::refining(ConversationStatus status, std::int64_t lastUpdateMs,
                                         std::int64_t nowMs) {
    return isStalled(status, lastUpdateMs, nowMs) ? S::possiblyStuck : status;
}

// Follows the same rule for an unknown update: the loop then stays awake. An age of exactly
// idleLoopStopMs is already asleep.
bool IdleLoopPolicy::isAsleep(std::int64_t lastUpdateMs, std::int64_t nowMs) {
    return lastUpdateMs > 0 && nowMs - lastUpdateMs >= StatusTiming::idleLoopStopMs;
}

// Gives none both for an unknown last update and for a loop already asleep, so a returned wait is
// at least 1 ms. An update 1000 ms ago leaves idleLoopStopMs - 1000; one dated after nowMs gives a
// wait longer than idleLoopStopMs.
std::optional<std::int64_t> IdleLoopPolicy::msUntilAsleep(std::int64_t lastUpdateMs, std::int64_t nowMs) {
    if (lastUpdateMs <= 0 || isAsleep(lastUpdateMs, nowMs))
        return std::nullopt;
    return lastUpdateMs + StatusTiming::idleLoopStopMs - nowMs;
}

// JSON forms.

void to_json(platform::Json& j, const ConversationStatusFacts& v) {
    j = platform::Json{{"deleted", v.deleted},
                       {"undecryptable", v.undecryptable},
                       {"ended", v.ended},
                       {"channel_live", v.channelLive},
                       {"machine", v.machine},
                       {"pending_approvals", v.pendingApprovals},
                       {"pending_questions", v.pendingQuestions},
                       {"main_turn_running", v.mainTurnRunning},
                       {"subagents_running", v.subagentsRunning},
                       {"last_turn_outcome", v.lastTurnOutcome},
                       {"resumable", v.resumable},
                       {"continued_elsewhere", v.continuedElsewhere}};
    // The key is left out when there is no terminal screen, rather than written as null.
    if (v.terminalScreen)
        j["terminal_screen"] = *v.terminalScreen;
}

void from_json(const platform::Json& j, ConversationStatusFacts& v) {
    json::requireObject(j, "conversation status facts");
    v.deleted = json::requiredBool(j, "deleted");
    v.undecryptable = json::requiredBool(j, "undecryptable");
    v.ended = json::requiredBool(j, "ended");
    v.channelLive = json::requiredBool(j, "channel_live");
    v.machine = json::requiredMember(j, "machine").get<ConversationMachineState>();
    v.pendingApprovals = json::requiredInt(j, "pending_approvals");
    v.pendingQuestions = json::requiredInt(j, "pending_questions");
    v.mainTurnRunning = json::requiredBool(j, "main_turn_running");
    v.subagentsRunning = json::requiredInt(j, "subagents_running");
    v.lastTurnOutcome = json::requiredMember(j, "last_turn_outcome").get<ConversationTurnOutcome>();
    // Cleared first, so that a reused object does not keep its old screen; a missing key and a
    // null both leave it unset.
    v.terminalScreen.reset();
    if (auto it = j.find("terminal_screen"); it != j.end() && !it->is_null())
        v.terminalScreen = it->get<ConversationTerminalScreen>();
    v.resumable = json::requiredBool(j, "resumable");
    v.continuedElsewhere = json::requiredBool(j, "continued_elsewhere");
}

void to_json(platform::Json& j, const ConversationStatusFlags& v) {
    j = platform::Json{{"has_approval", v.hasApproval},    {"has_question", v.hasQuestion},
                       {"subagent_only", v.subagentOnly},  {"ended", v.ended},
                       {"resumable", v.resumable},         {"continued_elsewhere", v.continuedElsewhere},
                       {"undecryptable", v.undecryptable}, {"machine_offline", v.machineOffline}};
}

void from_json(const platform::Json& j, ConversationStatusFlags& v) {
    json::requireObject(j, "conversation status flags");
    v.hasApproval = json::requiredBool(j, "has_approval");
    v.hasQuestion = json::requiredBool(j, "has_question");
    v.subagentOnly = json::requiredBool(j, "subagent_only");
    v.ended = json::requiredBool(j, "ended");
    v.resumable = json::requiredBool(j, "resumable");
    v.continuedElsewhere = json::requiredBool(j, "continued_elsewhere");
    v.undecryptable = json::requiredBool(j, "undecryptable");
    v.machineOffline = json::requiredBool(j, "machine_offline");
}

void to_json(platform::Json& j, const ConversationStatusResolution& v) {
    j = platform::Json{{"flags", v.flags}, {"detail_key", v.detailKey}};
    // A result without a status, as for a deleted conversation, is written without the key and
    // reads back as none.
    if (v.status)
        j["status"] = *v.status;
}

void from_json(const platform::Json& j, ConversationStatusResolution& v) {
    json::requireObject(j, "conversation status resolution");
    // Cleared for the same reason as the terminal screen above.
    v.status.reset();
    if (auto it = j.find("status"); it != j.end() && !it->is_null())
        v.status = it->get<ConversationStatus>();
    v.flags = json::requiredMember(j, "flags").get<ConversationStatusFlags>();
    v.detailKey = json::requiredString(j, "detail_key");
}

} // namespace zentrova::domain
