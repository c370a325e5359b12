#pragma once
// Answers the phone's "agent-install" requests, which reach the computer as calls of the MCP
// server's internal tool: at most one call of the install center per request, and a small set of
// error codes. Runs on the main queue.

#include "app/Agents/AgentInstallControlling.hpp"
#include "kit/Agents/AgentInstallRequest.hpp"

#include <functional>
#include <memory>
#include <string>

namespace zentrova::app {

class AgentInstallRPCHandler {
public:
    using IsInstalled = std::function<bool(AgentCLI)>;
    /// Throws when the terminal cannot be opened.
    using OpenLoginCommand = std::function<void(const std::string&)>;

    AgentInstallRPCHandler(std::shared_ptr<AgentInstallControlling> center, IsInstalled isInstalled,
                           OpenLoginCommand openLoginCommand = {});

    /// Never fails: whatever it is given, it answers with the bytes of a response.
    platform::Async<std::string> handle(std::string rawJSON);
    platform::Async<kit::AgentInstallResponse> handle(kit::AgentInstallRequest request);

    static constexpr const char* toolName = "zentrova_internal_agent_install";

private:
    kit::AgentInstallResponse respond(const std::optional<kit::AgentInstallStatus>& status,
                                      const kit::AgentInstallRequest& request) const;

    std::shared_ptr<AgentInstallControlling> center_;
    IsInstalled isInstalled_;
    OpenLoginCommand openLoginCommand_;
};

} // namespace zentrova::app
