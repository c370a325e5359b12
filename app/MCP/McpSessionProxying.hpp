#pragma once
// Forwarding a session tool to the calling agent's session executor.

#include "app/MCP/JSONValue.hpp"
#include "app/MCP/McpSessionExecutor.hpp"
#include "app/MCP/McpToolResult.hpp"
#include "platform/runtime/Async.hpp"

#include <string>

namespace zentrova::app::mcp {

class McpSessionProxying {
public:
    virtual ~McpSessionProxying() = default;
    /// May throw; McpServiceError carries the agent's text.
    virtual platform::Async<McpToolResult> call(std::string tool, JSONValue arguments,
                                                McpSessionExecutor executor) = 0;
};

} // namespace zentrova::app::mcp
