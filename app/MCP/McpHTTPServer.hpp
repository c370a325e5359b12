#pragma once
// The MCP HTTP/1.1 listener on the loopback: one request per connection within fixed size limits and
// a deadline for the whole request; GET /healthz is answered here, POST /mcp goes to the handler,
// other methods on /mcp get 405 and other paths 404. A caller that sends its request within the
// reading grace is served to its end, however many arrive at once; at the connection ceiling accepting
// pauses and callers wait in the listen queue, and slow callers that hold every reading place are
// closed, oldest first, as new callers arrive (`McpConnectionSlots`). Accepting runs on a strand of its
// own, each connection in a coroutine of its own.

#include "app/MCP/McpConnectionSlots.hpp"
#include "app/MCP/McpHTTPRequest.hpp"
#include "app/MCP/McpHTTPRequestParser.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::app::mcp {

class McpHTTPServer {
public:
    using Handler = std::function<platform::Async<McpHTTPResponse>(McpHTTPRequest)>;
    struct Options {
        /// Connections served at once; by default from the process's descriptor limit.
        std::size_t maxConnections = McpConnectionSlots::descriptorCeiling();
        /// Connections whose request is not yet whole; by default half of `maxConnections`.
        std::optional<std::size_t> maxReading;
        /// How long a reader keeps its place when a new connection needs it.
        std::chrono::steady_clock::duration readingGrace = McpConnectionSlots::defaultGrace;
        /// The whole request (head and body), and the response write.
        std::chrono::steady_clock::duration timeout = std::chrono::seconds(5);
    };

    /// `handler` may be called from several connections at once.
    explicit McpHTTPServer(Handler handler);
    McpHTTPServer(Handler handler, Options options);
    McpHTTPServer(const McpHTTPServer&) = delete;
    McpHTTPServer& operator=(const McpHTTPServer&) = delete;
    ~McpHTTPServer();

    /// Binds `host` at a port the system chooses and starts accepting; the port. Throws McpSocketError.
    std::uint16_t start(const std::string& host);
    /// Stops accepting and closes the listening socket; accepted connections are served to their end.
    void stop();
    /// 0 before `start`; kept after `stop`.
    std::uint16_t port() const;
    /// Connections being served, at most `maxConnections`.
    std::size_t activeConnections() const;

    /// The listener's own answer to what was read; nothing for a POST of /mcp, which the handler gets.
    static std::optional<McpHTTPResponse> ownAnswer(const McpHTTPRequestRead& read);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace zentrova::app::mcp
