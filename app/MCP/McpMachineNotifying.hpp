#pragma once
// Short messages to the phone, as the tool router needs them.

#include "app/MCP/McpPhoneDelivery.hpp"
#include "app/MCP/McpPhoneMessage.hpp"
#include "platform/runtime/Async.hpp"

namespace zentrova::app::mcp {

class McpMachineNotifying {
public:
    virtual ~McpMachineNotifying() = default;
    /// May throw; McpServiceError carries the agent's text.
    virtual platform::Async<McpPhoneDelivery> notify(McpPhoneMessage message) = 0;
};

} // namespace zentrova::app::mcp
