#pragma once
// The progress of one agent install job, as the Mac's install sheet shows it and the phone reads it.
// Decoding is strict, except that a phase word it does not know reads as failed.

#include "kit/Agents/AgentInstallPhase.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

enum class AgentInstallStepState { pending, running, done, failed, skipped };

inline constexpr auto agentInstallStepStateWire = platform::makeWireTable<AgentInstallStepState>(
    std::pair{AgentInstallStepState::pending, "pending"},
    std::pair{AgentInstallStepState::running, "running"}, std::pair{AgentInstallStepState::done, "done"},
    std::pair{AgentInstallStepState::failed, "failed"}, std::pair{AgentInstallStepState::skipped, "skipped"});

struct AgentInstallStepStatus {
    std::string id;
    std::string title;
    AgentInstallStepState state = AgentInstallStepState::pending;

    platform::Json encode() const;
    /// Throws platform::JsonError for a missing key, a wrong type or a state word it does not know.
    static AgentInstallStepStatus decode(const platform::Json& json);
    friend bool operator==(const AgentInstallStepStatus&, const AgentInstallStepStatus&) = default;
};

struct AgentInstallStatus {
    std::string jobId;
    std::string agent;
    std::string agentName;
    AgentInstallPhase phase = AgentInstallPhase::preflight;
    std::vector<AgentInstallStepStatus> steps;
    /// The newest lines of the job's log, oldest first.
    std::vector<std::string> logTail;
    std::string message;
    bool dryRun = false;
    bool needsNodeConfirm = false;
    /// A shell line that puts the installed command's folder in front of PATH.
    std::optional<std::string> pathHint;

    platform::Json encode() const;
    /// Throws platform::JsonError for a missing key or a wrong type; the phase never fails.
    static AgentInstallStatus decode(const platform::Json& json);
    friend bool operator==(const AgentInstallStatus&, const AgentInstallStatus&) = default;
};

} // namespace zentrova::kit
