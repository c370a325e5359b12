#pragma once
// The facts of one agent on one computer, for the agents list.

#include "kit/Agents/AgentReadinessStatus.hpp"

#include <string>

namespace zentrova::store {

struct AgentComputerFact {
    std::string machineID;
    /// The computer is connected now.
    bool isOnline = false;
    bool installed = false;
    kit::AgentReadinessStatus status = kit::AgentReadinessStatus::unknown;

    friend bool operator==(const AgentComputerFact&, const AgentComputerFact&) = default;
};

} // namespace zentrova::store
