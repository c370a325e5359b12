#pragma once
// The MCP listener on the unix socket "mcp.sock": one JSON-RPC message per line, answers as lines, any
// number of messages per connection until the caller closes or does not send its next message whole
// within 5 seconds. It asks for no token; it tells the dispatcher which user and process are at the
// other end. A connection waiting for its next message is a reader, as on the HTTP listener: a caller
// that sends each message within the reading grace is served to its end, at the connection ceiling
// accepting pauses, and slow callers that hold every reading place are closed, oldest first, as new
// callers arrive (`McpConnectionSlots`). A line longer than 1 MiB ends its connection unanswered.

#include "app/MCP/McpConnectionSlots.hpp"
#include "app/MCP/McpDispatchOutcome.hpp"
#include "app/MCP/McpRequestMetadata.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::app::mcp {

class McpUnixSocketServer {
public:
    using Handler = std::function<platform::Async<McpDispatchOutcome>(McpRequestMetadata, std::string)>;
    struct Options {
        /// Connections served at once; by default from the process's descriptor limit.
        std::size_t maxConnections = McpConnectionSlots::descriptorCeiling();
        /// Connections waiting for their next message; by default half of `maxConnections`.
        std::optional<std::size_t> maxReading;
        /// How long a reader keeps its place when a new connection needs it.
        std::chrono::steady_clock::duration readingGrace = McpConnectionSlots::defaultGrace;
        std::size_t maxLineBytes = 1048576;
        /// Each wait for a whole message and each answer write.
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
