#pragma once
// Installs Node.js for a one-click install that needs it.

#include "kit/Agents/AgentInstallDecision.hpp"
#include "platform/runtime/Async.hpp"

#include <functional>
#include <string>

namespace zentrova::app {

class NodeProvisioning {
public:
    NodeProvisioning() = default;
    NodeProvisioning(const NodeProvisioning&) = delete;
    NodeProvisioning& operator=(const NodeProvisioning&) = delete;
    virtual ~NodeProvisioning() = default;

    /// True when Node.js is installed afterwards. `onLine` may be called from any thread.
    virtual platform::Async<bool> install(kit::NodeInstallMethod method,
                                          std::function<void(const std::string&)> onLine) = 0;
};

} // namespace zentrova::app
