#pragma once
// Forwards a session tool to the calling agent's session executor as a JSON-RPC "tools/call" over
// loopback HTTP, and reads its answer, a plain JSON body or an event stream, back into a tool result.

#include "app/MCP/McpSessionProxying.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {
class DaemonControlTransport;
}

namespace zentrova::app::mcp {

class McpSessionExecutorProxy final : public McpSessionProxying {
public:
    /// `transport` is the daemon client's (test network isolation applies to it).
    McpSessionExecutorProxy(std::shared_ptr<DaemonControlTransport> transport,
                            std::chrono::duration<double> timeout = std::chrono::seconds(30),
                            std::function<std::string()> requestId = {});

    /// Throws McpServiceError.
    platform::Async<McpToolResult> call(std::string tool, JSONValue arguments,
                                        McpSessionExecutor executor) override;

    /// The latest "data:" payload of an event stream that is an object with "result" or "error".
    static std::optional<JSONValue> parseEventStream(std::string_view bytes);
    /// The "text" items of a result's "content", joined by line feeds; nothing when there are none.
    static std::optional<std::string> joinedText(const JSONValue& result);

private:
    std::shared_ptr<DaemonControlTransport> transport_;
    std::chrono::duration<double> timeout_;
    std::function<std::string()> requestId_;
};

} // namespace zentrova::app::mcp
