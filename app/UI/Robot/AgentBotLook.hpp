#pragma once
// What a session's robot shows: one of eleven looks derived from the facts a surface knows, how the
// looks of several sessions merge into one, and when a look changes by the passage of time alone.
// Pure values; every time is passed in.

#include "app/UI/Robot/AgentBotSign.hpp"
#include "domain/ConversationStatus.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zentrova::app {

struct AgentBotFacts {
    enum class Activity { thinking, tool, plain };

    domain::ConversationStatus status;
    bool hasApproval = false;
    bool hasQuestion = false;
    Activity activity = Activity::plain;
    /// Epoch milliseconds; 0 or less means no time was recorded.
    std::int64_t lastUpdateMs = 0;
    std::int64_t nowMs = 0;
    /// A finished turn is recent enough to be celebrated.
    bool doneIsFresh = false;

    friend bool operator==(const AgentBotFacts&, const AgentBotFacts&) = default;
};

enum class AgentBotLook {
    permission,
    question,
    thinking,
    tool,
    plain,
    stale,
    idle,
    asleep,
    done,
    failed,
    offline
};

struct AgentBotLooks {
    static constexpr std::array<AgentBotLook, 11> allCases{
        AgentBotLook::permission, AgentBotLook::question, AgentBotLook::thinking, AgentBotLook::tool,
        AgentBotLook::plain,      AgentBotLook::stale,    AgentBotLook::idle,     AgentBotLook::asleep,
        AgentBotLook::done,       AgentBotLook::failed,   AgentBotLook::offline};
    /// Highest first: the first of these present in a list is the merged look.
    static constexpr std::array<AgentBotLook, 11> mergeOrder{
        AgentBotLook::offline,  AgentBotLook::permission, AgentBotLook::question, AgentBotLook::tool,
        AgentBotLook::thinking, AgentBotLook::plain,      AgentBotLook::failed,   AgentBotLook::stale,
        AgentBotLook::done,     AgentBotLook::idle,       AgentBotLook::asleep};

    static std::string_view rawValue(AgentBotLook look);
    /// The exact name; none for any other text.
    static std::optional<AgentBotLook> fromRawValue(std::string_view raw);

    static bool isAttention(AgentBotLook look);
    static bool keepsStillSign(AgentBotLook look) { return isAttention(look); }
    static bool isWorking(AgentBotLook look);
    /// The looks whose motion repeats without end.
    static bool loops(AgentBotLook look);
    /// The looks whose motion plays once.
    static bool isOneShot(AgentBotLook look);
    static double oneShotSeconds(AgentBotLook look);
    static std::optional<AgentBotSign> sign(AgentBotLook look);

    static AgentBotLook derive(const AgentBotFacts& facts);
    /// Milliseconds until the derived look changes without any new fact; none when it never does.
    static std::optional<std::int64_t> nextChangeMs(const AgentBotFacts& facts);
    /// One look for several sessions; an empty list gives `idle`.
    static AgentBotLook merged(const std::vector<AgentBotLook>& looks);
};

} // namespace zentrova::app
