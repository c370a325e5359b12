#pragma once
// What a listener knows about one request's caller: the HTTP token and headers, or the unix socket
// peer's credentials, and the agent context.

#include "app/MCP/McpRequestContext.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app::mcp {

struct McpRequestMetadata {
    std::optional<std::string> bearerToken;
    std::optional<std::string> host;
    std::optional<std::string> origin;
    /// Unix socket callers only.
    std::optional<std::uint32_t> peerUID;
    std::optional<std::uint32_t> expectedUID;
    /// The unix socket peer's process, for the tools only the daemon may call.
    std::optional<std::int32_t> peerPID;
    McpRequestContext context;
};

} // namespace zentrova::app::mcp
