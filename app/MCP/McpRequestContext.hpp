#pragma once
// The calling agent as the MCP server knows it from the request: its session executor, session id,
// agent name and working folder. Unix socket callers carry the empty context.

#include "app/MCP/McpSessionExecutor.hpp"

#include <optional>
#include <string>

namespace zentrova::app::mcp {

struct McpRequestContext {
    std::optional<McpSessionExecutor> executor;
    std::optional<std::string> sessionId;
    std::optional<std::string> agent;
    std::optional<std::string> cwd;

    static McpRequestContext empty() { return {}; }
    friend bool operator==(const McpRequestContext&, const McpRequestContext&) = default;
};

} // namespace zentrova::app::mcp
