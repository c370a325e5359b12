/*
 * Names the stages of an install job and gives each a wire word, so that both sides of a
 * connection exchange text and not enumerator numbers. A new phase needs an entry in the table and
 * a case in title(), plus one in isTerminal() if it ends the job.
 */
#pragma once
// The phase of one agent install job; the last four end a job.

#include "platform/WireEnum.hpp"

#include <string>

namespace zentrova::kit {

enum class AgentInstallPhase {
    preflight,
    awaitingNodeConfirm,
    installingNode,
    installing,
    verifying,
    awaitingLogin,
    installedUnverified,
    ready,
    failed,
    cancelled,
};

inline constexpr auto agentInstallPhaseWire = platform::makeWireTable<AgentInstallPhase>(
    std::pair{AgentInstallPhase::preflight, "preflight"},
    std::pair{AgentInstallPhase::awaitingNodeConfirm, "awaitingNodeConfirm"},
    std::pair{AgentInstallPhase::installingNode, "installingNode"},
    std::pair{AgentInstallPhase::installing, "installing"},
    std::pair{AgentInstallPhase::verifying, "verifying"},
    std::pair{AgentInstallPhase::awaitingLogin, "awaitingLogin"},
    std::pair{AgentInstallPhase::installedUnverified, "installedUnverified"},
    std::pair{AgentInstallPhase::ready, "ready"}, std::pair{AgentInstallPhase::failed, "failed"},
    std::pair{AgentInstallPhase::cancelled, "cancelled"});

/// The localised title shown for the phase.
std::string title(AgentInstallPhase phase);

// Compares against named phases, so the order of the enumerators does not matter and a phase not
// listed here counts as still running. awaitingLogin is such a phase.
constexpr bool isTerminal(AgentInstallPhase phase) {
    return phase == AgentInstallPhase::installedUnverified || phase == AgentInstallPhase::ready ||
           phase == AgentInstallPhase::failed || phase == AgentInstallPhase::cancelled;
}

} // namespace zentrova::kit
