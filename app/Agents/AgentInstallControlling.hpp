/*
 * Declares the abstract operations on an agent's install job, with each call naming the agent
 * rather than a job. Reading the status and starting answer at once, while the other four are
 * coroutines that must be awaited. All but `start` return an optional, because the agent may have
 * no job.
 */
#pragma once
// What the phone's install call drives of the install center.

#include "app/Agents/AgentCLI.hpp"
#include "kit/Agents/AgentInstallStatus.hpp"
#include "platform/runtime/Async.hpp"

#include <optional>

namespace zentrova::app {

class AgentInstallControlling {
public:
    AgentInstallControlling() = default;
    AgentInstallControlling(const AgentInstallControlling&) = delete;
    AgentInstallControlling& operator=(const AgentInstallControlling&) = delete;
    // Virtual, so an implementation can be destroyed through a pointer to this interface.
    virtual ~AgentInstallControlling() = default;

    virtual std::optional<kit::AgentInstallStatus> status(AgentCLI agent) const = 0;
    virtual kit::AgentInstallStatus start(AgentCLI agent) = 0;
    virtual platform::Async<std::optional<kit::AgentInstallStatus>> cancel(AgentCLI agent) = 0;
    virtual platform::Async<std::optional<kit::AgentInstallStatus>> confirmNode(AgentCLI agent,
                                                                                bool accept) = 0;
    virtual platform::Async<std::optional<kit::AgentInstallStatus>> openLogin(AgentCLI agent) = 0;
    virtual platform::Async<std::optional<kit::AgentInstallStatus>> finishLogin(AgentCLI agent) = 0;
};

} // namespace zentrova::app
