#pragma once
// One running local MCP server: starting builds a dispatcher, opens the unix socket and the HTTP
// listener on 127.0.0.1 and publishes the endpoint file with a new token; stopping closes both and
// removes what was published. A failed start leaves nothing behind.

#include "app/MCP/McpEndpointFile.hpp"
#include "app/MCP/McpHTTPRequest.hpp"
#include "app/MCP/McpHTTPServer.hpp"
#include "app/MCP/McpMessageDispatcher.hpp"
#include "app/MCP/McpRequestMetadata.hpp"
#include "app/MCP/McpSocket.hpp"
#include "app/MCP/McpUnixSocketServer.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zentrova::app::mcp {

class McpEndpointStore;
class McpToolRouter;

class McpServerController {
public:
    struct Options {
        McpMessageDispatcher::InternalTools internalTools;
        /// Whether a unix socket peer process is the daemon; see `McpDaemonCaller`.
        McpMessageDispatcher::InternalCallerCheck internalCaller;
        std::function<std::chrono::system_clock::time_point()> now = [] {
            return std::chrono::system_clock::now();
        };
        std::function<std::int64_t()> pid;
        /// Where the HTTP listener binds; only tests pick another address.
        std::string httpHost = std::string(McpLoopback::ipv4);
        McpHTTPServer::Options http;
        McpUnixSocketServer::Options socket;
    };

    McpServerController(std::shared_ptr<McpEndpointStore> store, std::shared_ptr<const McpToolRouter> router,
                        Options options);
    McpServerController(const McpServerController&) = delete;
    McpServerController& operator=(const McpServerController&) = delete;
    ~McpServerController();

    /// Throws the McpEndpointError or McpSocketError of the step that failed, after tearing down
    /// what had started.
    void start();
    /// Never fails; harmless when nothing runs.
    void stop();
    std::optional<McpEndpoint> currentEndpoint() const;
    /// Connections both listeners serve at this moment.
    std::size_t activeConnections() const;

    static McpRequestMetadata metadata(const McpHTTPRequest& request);

private:
    static platform::Async<McpHTTPResponse> answerHTTP(std::shared_ptr<McpMessageDispatcher> dispatcher,
                                                       McpHTTPRequest request);

    std::shared_ptr<McpEndpointStore> store_;
    std::shared_ptr<const McpToolRouter> router_;
    Options options_;
    mutable std::mutex lock_;
    std::unique_ptr<McpHTTPServer> httpServer_;
    std::unique_ptr<McpUnixSocketServer> unixServer_;
    std::optional<McpEndpoint> currentEndpoint_;
};

} // namespace zentrova::app::mcp
