/*
 * Turns a session's facts into a single look and answers questions about that look. Status decides
 * first; for running and idle sessions the time since the last update can then override the
 * result. The next-change calculation runs the same derivation and measures against the same two
 * limits, so a caller's timer and the look agree. Nothing here keeps state or reads a clock.
 */
#include "app/UI/Robot/AgentBotLook.hpp"

#include <algorithm>

namespace zentrova::app {

namespace {

// Indexed by the enum's numeric value, so the order must match the declaration of AgentBotLook; a
// look inserted in only one of them shifts the names after it.
constexpr std::array<std::string_view, 11> lookNames{"permission", "question", "thinking", "tool",
                                                     "plain",      "stale",    "idle",     "asleep",
                                                     "done",       "failed",   "offline"};

// A running conversation quiet this long counts as stuck, an idle one as asleep.
constexpr std::int64_t noUpdateStuckMs = 1'800'000;
constexpr std::int64_t idleLoopStopMs = 3'600'000;

AgentBotLook idleOrAsleep(const AgentBotFacts& facts) {
    // Without a recorded time the look stays idle, since the age would otherwise be counted from
    // the epoch. The limit is inclusive: exactly 3,600,000 ms of quiet is already asleep.
    if (facts.lastUpdateMs > 0 && facts.nowMs - facts.lastUpdateMs >= idleLoopStopMs)
        return AgentBotLook::asleep;
    return AgentBotLook::idle;
}

} // namespace

std::string_view AgentBotLooks::rawValue(AgentBotLook look) {
    return lookNames[static_cast<std::size_t>(look)];
}

std::optional<AgentBotLook> AgentBotLooks::fromRawValue(std::string_view raw) {
    for (auto look : allCases)
        if (rawValue(look) == raw)
            return look;
    return std::nullopt;
}

bool AgentBotLooks::isAttention(AgentBotLook look) {
    return look == AgentBotLook::permission || look == AgentBotLook::question;
}

bool AgentBotLooks::isWorking(AgentBotLook look) {
    return look == AgentBotLook::thinking || look == AgentBotLook::tool || look == AgentBotLook::plain;
}

bool AgentBotLooks::loops(AgentBotLook look) {
    return isAttention(look) || isWorking(look);
}

bool AgentBotLooks::isOneShot(AgentBotLook look) {
    return look == AgentBotLook::done || look == AgentBotLook::failed;
}

double AgentBotLooks::oneShotSeconds(AgentBotLook look) {
    switch (look) {
    case AgentBotLook::done:
        return 2.4;
    case AgentBotLook::failed:
        return 1.5;
    default:
        return 0;
    }
}

std::optional<AgentBotSign> AgentBotLooks::sign(AgentBotLook look) {
    switch (look) {
    case AgentBotLook::permission:
        return AgentBotSign::exclamation;
    case AgentBotLook::question:
        return AgentBotSign::question;
    case AgentBotLook::thinking:
        return AgentBotSign::ellipsis;
    case AgentBotLook::asleep:
        return AgentBotSign::z;
    default:
        return std::nullopt;
    }
}

AgentBotLook AgentBotLooks::derive(const AgentBotFacts& facts) {
    using domain::ConversationStatus;
    switch (facts.status) {
    case ConversationStatus::running:
        // Silence outranks the activity: last update at 1,000,000 and now at 2,800,000 gives
        // 1,800,000 ms, so even a running tool shows as stale.
        if (facts.lastUpdateMs > 0 && facts.nowMs - facts.lastUpdateMs >= noUpdateStuckMs)
            return AgentBotLook::stale;
        switch (facts.activity) {
        case AgentBotFacts::Activity::thinking:
            return AgentBotLook::thinking;
        case AgentBotFacts::Activity::tool:
            return AgentBotLook::tool;
        case AgentBotFacts::Activity::plain:
            return AgentBotLook::plain;
        }
        return AgentBotLook::plain;
    case ConversationStatus::needsYou:
        // An approval wins when both are pending, and permission is also the answer when neither
        // flag is set.
        return facts.hasQuestion && !facts.hasApproval ? AgentBotLook::question : AgentBotLook::permission;
    case ConversationStatus::done:
        return facts.doneIsFresh ? AgentBotLook::done : idleOrAsleep(facts);
    case ConversationStatus::idle:
        return idleOrAsleep(facts);
    case ConversationStatus::failed:
        return AgentBotLook::failed;
    case ConversationStatus::offline:
        return AgentBotLook::offline;
    case ConversationStatus::possiblyStuck:
        return AgentBotLook::stale;
    }
    return AgentBotLook::idle;
}

std::optional<std::int64_t> AgentBotLooks::nextChangeMs(const AgentBotFacts& facts) {
    if (facts.lastUpdateMs <= 0)
        return std::nullopt;
    // A thinking session quiet for 600,000 ms gets 1,200,000 ms, the moment at which derive
    // switches to stale. Idle counts towards asleep instead, which includes a done session that is
    // no longer fresh.
    const auto elapsed = facts.nowMs - facts.lastUpdateMs;
    const auto look = derive(facts);
    if (isWorking(look))
        return std::max<std::int64_t>(noUpdateStuckMs - elapsed, 0);
    if (look == AgentBotLook::idle)
        return std::max<std::int64_t>(idleLoopStopMs - elapsed, 0);
    return std::nullopt;
}

AgentBotLook AgentBotLooks::merged(const std::vector<AgentBotLook>& looks) {
    // The priority comes from mergeOrder, not from the list's order or duplicates: {idle, tool,
    // failed} gives tool.
    for (auto look : mergeOrder)
        if (std::find(looks.begin(), looks.end(), look) != looks.end())
            return look;
    return AgentBotLook::idle;
}

} // namespace zentrova::app
