#pragma once
// The MCP listener on the unix socket "mcp.sock": one JSON-RPC message per line, answers as lines, any
// number of messages per connection until the caller closes or stays silent for 5 seconds. It asks for
// no token; it tells the dispatcher which user and process are at the other end. Every connection is
// served to its end, however many arrive at once; only at a ceiling far above any real load
// (`McpConnectionSlots`) does accepting pause, leaving callers in the listen queue until a connection
// ends. A line longer than 1 MiB ends its connection unanswered.

#include "app/MCP/McpConnectionSlots.hpp"
#include "app/MCP/McpDispatchOutcome.hpp"
#include "app/MCP/McpRequestMetadata.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zentrova::app::mcp {

class McpUnixSocketServer {
public:
    using Handler = std::function<platform::Async<McpDispatchOutcome>(McpRequestMetadata, std::string)>;
    struct Options {
        /// Connections served at once; by default from the process's descriptor limit.
        std::size_t maxConnections = McpConnectionSlots::descriptorCeiling();
        std::size_t maxLineBytes = 1048576;
        /// Each wait for input and each answer write.
        std::chrono::steady_clock::duration timeout = std::chrono::seconds(5);
    };

    McpUnixSocketServer(std::string path, std::uint32_t expectedUID, Handler handler);
    McpUnixSocketServer(std::string path, std::uint32_t expectedUID, Handler handler, Options options);
    McpUnixSocketServer(const McpUnixSocketServer&) = delete;
    McpUnixSocketServer& operator=(const McpUnixSocketServer&) = delete;
    ~McpUnixSocketServer();

    /// Binds the socket (a stale one is replaced) and starts accepting. Throws McpSocketError.
    void start();
    /// Stops accepting, closes the listening socket and deletes the socket file; accepted connections
    /// go on until they end.
    void stop();
    /// Connections being served, at most `maxConnections`.
    std::size_t activeConnections() const;
    const std::string& path() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace zentrova::app::mcp
