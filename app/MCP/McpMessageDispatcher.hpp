#pragma once
// The JSON-RPC 2.0 core of the local MCP server: authorises the caller, reads one message, answers
// "initialize", "ping" and "tools/list" itself and runs "tools/call" through the router (or, for the
// daemon alone, the internal-tools hook). An actor: requests are taken one at a time on its strand,
// while the tool calls they wait for run side by side. Never writes to a socket.

#include "app/MCP/McpDispatchOutcome.hpp"
#include "app/MCP/McpRPCRequest.hpp"
#include "app/MCP/McpRPCResponse.hpp"
#include "app/MCP/McpRequestMetadata.hpp"
#include "app/MCP/McpToolResult.hpp"
#include "platform/runtime/Async.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::app::mcp {

class McpToolRouter;

class McpMessageDispatcher {
public:
    static constexpr std::string_view internalInstallTool = "zentrova_internal_agent_install";
    static constexpr std::string_view protocolVersion = "2024-11-05";

    /// The endpoint token, read afresh for every request; nothing refuses every HTTP caller.
    using TokenProvider = std::function<std::optional<std::string>()>;
    /// Tools only the daemon may call; nothing means the tool is not offered.
    using InternalTools =
        std::function<platform::Async<std::optional<McpToolResult>>(std::string, std::optional<JSONValue>)>;
    /// Whether the unix socket peer with this process id is the daemon.
    using InternalCallerCheck = std::function<bool(std::int32_t pid)>;

    McpMessageDispatcher(TokenProvider tokenProvider, std::shared_ptr<const McpToolRouter> router,
                         InternalTools internalTools = {}, InternalCallerCheck internalCaller = {});
    McpMessageDispatcher(const McpMessageDispatcher&) = delete;
    McpMessageDispatcher& operator=(const McpMessageDispatcher&) = delete;

    /// Never fails: every bad input is an outcome (401, a JSON-RPC error, 202 for a notification).
    platform::Async<McpDispatchOutcome> handle(std::string body, McpRequestMetadata metadata);
    /// The answer to one request; nothing for the methods that get none. `internalCaller` opens the
    /// internal tools.
    platform::Async<std::optional<McpRPCResponse>> respond(McpRPCRequest request, McpRequestContext context,
                                                           bool internalCaller = false);

private:
    platform::Async<McpDispatchOutcome> handleOnStrand(std::string body, McpRequestMetadata metadata);
    platform::Async<McpRPCResponse> callTool(McpRPCRequest request, McpRequestContext context,
                                             bool internalCaller);

    TokenProvider tokenProvider_;
    std::shared_ptr<const McpToolRouter> router_;
    InternalTools internalTools_;
    InternalCallerCheck internalCaller_;
    platform::Executor strand_;
};

} // namespace zentrova::app::mcp
