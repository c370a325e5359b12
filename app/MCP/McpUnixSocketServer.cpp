/*
 * Serves messages over a Unix domain socket, one per line, and writes each answer back as a line.
 * start binds the path and launches the accept loop on the strand; serve then reads one
 * connection, cuts the bytes into lines and awaits the handler for each. Server, accept loop and
 * connections share one State through shared pointers, so it outlives the server object while any
 * of them still runs. A connection ends on a failed read or write, an eviction or a line over the
 * size limit.
 */
#include "app/MCP/McpUnixSocketServer.hpp"

#include "app/MCP/McpConnectionIO.hpp"
#include "app/MCP/McpSocket.hpp"
#include "platform/net/LocalSockets.hpp"
#include "platform/runtime/Runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <unistd.h>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace asio = boost::asio;
using stream = asio::local::stream_protocol;
using zentrova::platform::Async;

namespace zentrova::app::mcp {

struct McpUnixSocketServer::State : std::enable_shared_from_this<McpUnixSocketServer::State> {
    // The room timer starts with the latest possible expiry, so a wait on it ends only when it is
    // cancelled or given a new time.
    State(std::string p, std::uint32_t uid, Handler h, Options o)
        : path(std::move(p))
        , expectedUID(uid)
        , handler(std::move(h))
        , options(o)
        , strand(platform::Runtime::makeStrand())
        , acceptor(strand)
        , room(strand, std::chrono::steady_clock::time_point::max())
        , slots(o.maxConnections,
                o.maxReading.value_or(McpConnectionSlots::readingCeilingFor(o.maxConnections)),
                o.readingGrace) {}

    std::string path;
    std::uint32_t expectedUID;
    Handler handler;
    Options options;
    // Must stay declared before the acceptor and the timer: members are initialised in this order,
    // and both are built from it.
    platform::Executor strand;
    stream::acceptor acceptor;
    /// Waited on by the accept loop while every place is taken.
    asio::steady_timer room;
    McpConnectionSlots slots;
    /// Connections being served (the place the accept loop holds for the next one not counted).
    std::atomic<std::size_t> served{0};
    // Set only after a successful start, and cleared by the first stop.
    std::atomic<bool> started{false};

    Async<void> serve(std::shared_ptr<McpConnection<stream::socket>> connection);
};

Async<void> McpUnixSocketServer::State::serve(std::shared_ptr<McpConnection<stream::socket>> connection) {
    // Keeps the state alive until this coroutine ends, even if the server is destroyed meanwhile.
    auto self = shared_from_this();
    stream::socket& socket = connection->socket;
    // Filled once, as the peer stays the same for the whole connection. The expected and the
    // actual user go to the handler with each message; this loop does not compare them.
    McpRequestMetadata metadata;
    metadata.expectedUID = expectedUID;
    if (auto peer = platform::LocalSockets::peer(socket.native_handle())) {
        metadata.peerUID = peer->uid;
        metadata.peerPID = peer->pid;
    }
    std::string pending;
    std::vector<char> buffer(65536);
    // True while a message is awaited. The deadline is set only on the change from false, so a
    // caller sending a message in small pieces does not gain time with each piece.
    bool waiting = false;
    for (;;) {
        // Waiting for the next message: it must arrive whole within the time-out. Empty lines do not
        // count as one. The first wait's place among the readers was taken at the accept.
        if (!waiting) {
            if (connection->evicted)
                break;
            McpConnectionIO::startReading(slots, connection);
            connection->deadline.expires_after(options.timeout);
            waiting = true;
        }
        // Zero ends the connection, and an unfinished line left in pending is dropped without an
        // answer.
        auto count = co_await McpConnectionIO::readChunk(*connection, buffer);
        if (count == 0)
            break;
        pending.append(buffer.data(), count);
        std::size_t start = 0;
        bool closing = false;
        for (auto end = pending.find('\n', start); end != std::string::npos;
             end = pending.find('\n', start)) {
            std::string message = pending.substr(start, end - start);
            start = end + 1;
            // Catches a long line that arrives complete with its newline; the check after the loop
            // catches one still growing. The newline is not counted, and a line of exactly the
            // limit passes.
            if (message.size() > options.maxLineBytes) {
                closing = true;
                break;
            }
            if (message.empty())
                continue;
            // Runs again for each further message in the same chunk, with no startReading in
            // between.
            McpConnectionIO::finishReading(slots, *connection);
            waiting = false;
            // Awaited before the next line is taken, so answers leave in the order of their
            // messages.
            auto handling = handler(metadata, std::move(message));
            auto outcome = co_await std::move(handling);
            if (outcome.isNotification)
                continue;
            outcome.body.push_back('\n');
            if (!co_await McpConnectionIO::writeAll(socket, outcome.body, options.timeout)) {
                closing = true;
                break;
            }
        }
        if (closing)
            break;
        // Only whole lines are removed: from "a\nbc" the two bytes "a\n" go, and "bc" waits for
        // its rest.
        pending.erase(0, start);
        // A line that keeps growing past the limit is never answered: drop the caller now.
        if (pending.size() > options.maxLineBytes)
            break;
    }
    boost::system::error_code ignored;
    socket.close(ignored);
}

McpUnixSocketServer::McpUnixSocketServer(std::string path, std::uint32_t expectedUID, Handler handler)
    : McpUnixSocketServer(std::move(path), expectedUID, std::move(handler), Options{}) {}

McpUnixSocketServer::McpUnixSocketServer(std::string path, std::uint32_t expectedUID, Handler handler,
                                         Options options)
    : state_(std::make_shared<State>(std::move(path), expectedUID, std::move(handler), options)) {}

McpUnixSocketServer::~McpUnixSocketServer() {
    stop();
}

void McpUnixSocketServer::start() {
    int fd = McpSocket::bindUnix(state_->path);
    boost::system::error_code error;
    // On success the acceptor owns the descriptor; on failure it is still ours, so it is closed by
    // hand and the socket file removed.
    state_->acceptor.assign(stream(), fd, error);
    if (error) {
        ::close(fd);
        ::unlink(state_->path.c_str());
        throw McpSocketError(McpSocketError::Code::listenFailed, error.value());
    }
    state_->started = true;
    // The loop gets its own share of the state, not a pointer to the server, which may be gone
    // first.
    auto state = state_;
    asio::co_spawn(state->strand, McpConnectionIO::acceptLoop(state), [](std::exception_ptr) {});
}

void McpUnixSocketServer::stop() {
    // The exchange lets only one call through. A destructor running after an explicit stop
    // therefore cannot delete a socket file that another server has since created at the same
    // path.
    if (!state_->started.exchange(false))
        return;
    McpConnectionIO::closeAcceptor(state_);
    ::unlink(state_->path.c_str());
}

// Reads an atomic, so it can be called off the strand; the number may be out of date at once.
std::size_t McpUnixSocketServer::activeConnections() const {
    return state_->served.load();
}

const std::string& McpUnixSocketServer::path() const {
    return state_->path;
}

} // namespace zentrova::app::mcp
