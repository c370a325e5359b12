#pragma once
// How one agent is installed: the chosen verified method, its check and login, and what the
// install command needs from its environment.

#include "kit/Agents/VerifiedAgentSetup.hpp"

#include <map>
#include <string>

namespace zentrova::kit {

struct AgentInstallPlan {
    /// The agent id exactly as the planner was given it.
    std::string agent;
    VerifiedAgentSetup::Install install;
    VerifiedAgentSetup::Step verify;
    VerifiedAgentSetup::Step login;
    /// Set for the install command only.
    std::map<std::string, std::string> environmentOverrides;
    /// The overrides redirect npm's global prefix into the user's home.
    bool usesUserNpmPrefix = false;
    /// The host the install downloads from, for a reachability probe; empty when it is not known.
    std::string networkHost;

    friend bool operator==(const AgentInstallPlan&, const AgentInstallPlan&) = default;
};

} // namespace zentrova::kit
