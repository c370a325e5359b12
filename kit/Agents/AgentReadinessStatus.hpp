#pragma once
// The readiness verdict of an agent on a computer, shared by readiness reports and setup guides.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

enum class AgentReadinessStatus {
    ready,
    needsLogin,
    notInstalled,
    needsUpdate,
    needsSetup,
    checkFailed,
    unsupported,
    unknown
};

inline constexpr auto agentReadinessStatusWire = platform::makeWireTable<AgentReadinessStatus>(
    std::pair{AgentReadinessStatus::ready, "ready"},
    std::pair{AgentReadinessStatus::needsLogin, "needs_login"},
    std::pair{AgentReadinessStatus::notInstalled, "not_installed"},
    std::pair{AgentReadinessStatus::needsUpdate, "needs_update"},
    std::pair{AgentReadinessStatus::needsSetup, "needs_setup"},
    std::pair{AgentReadinessStatus::checkFailed, "check_failed"},
    std::pair{AgentReadinessStatus::unsupported, "unsupported"},
    std::pair{AgentReadinessStatus::unknown, "unknown"});

struct AgentReadiness {
    /// The case of a wire word (exact); any other word, or a non-string read as "", gives unknown.
    static AgentReadinessStatus decode(std::string_view word) {
        return agentReadinessStatusWire.parse(word).value_or(AgentReadinessStatus::unknown);
    }
    static bool isReady(AgentReadinessStatus status) { return status == AgentReadinessStatus::ready; }
    /// The short localised reason; nothing for ready.
    static std::optional<std::string> shortReason(AgentReadinessStatus status);
    /// The localised fix hint; nothing for ready.
    static std::optional<std::string> fixHint(AgentReadinessStatus status);
};

} // namespace zentrova::kit
