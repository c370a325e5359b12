/*
 * Adapts one platform WebSocket connection to the socket interface of the remote calls, for a
 * single life from open to close. One mutex guards the connection, its executor and the closed
 * flag; it is held only for short copies and moves, never across an await. Opening publishes the
 * connection, sending and receiving work on a shared copy of it, and closing takes it out and
 * shuts it down in a spawned task. Nothing resets the closed flag, so a later open fails.
 */
#include "watchdirect/URLSessionWatchDirectSocket.hpp"

#include "domain/TestNetworkIsolation.hpp"
#include "platform/runtime/Runtime.hpp"
#include "watchdirect/SocketIOLite.hpp"

#include <boost/asio/this_coro.hpp>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::watchdirect {

namespace {

// The spawned task holds its own reference, so the connection outlives the socket object that gave
// it up.
void closeLater(const platform::Executor& executor,
                std::shared_ptr<platform::WebSocketConnection> connection) {
    // The close frame waits for the server's answer at most briefly, then the socket is shut; an
    // outstanding read ends with the close either way.
    platform::Runtime::spawn(executor,
                             [connection]() -> platform::Async<void> { co_await connection->close(); });
}

} // namespace

URLSessionWatchDirectSocket::URLSessionWatchDirectSocket(platform::WebSocketOptions options)
    : options_(std::move(options)) {
    // Replaces whatever handshake timeout the caller's options carried.
    options_.handshakeTimeout = handshakeLimit;
}

URLSessionWatchDirectSocket::~URLSessionWatchDirectSocket() {
    close();
}

platform::Async<void> URLSessionWatchDirectSocket::open(const platform::Url& url) {
    domain::TestNetworkIsolation::assertAllowed(url);
    {
        std::lock_guard guard(lock_);
        // Checked before dialling so that a closed socket makes no connection, and again after the
        // await because close may run meanwhile.
        if (closed_)
            throw SocketIOLiteError(SocketIOLiteError::Code::closed);
    }
    const platform::Url target = url;
    auto executor = co_await boost::asio::this_coro::executor;
    std::shared_ptr<platform::WebSocketConnection> connection =
        co_await platform::WebSocketConnection::connect(target, options_);
    {
        std::lock_guard guard(lock_);
        if (!closed_) {
            connection_ = connection;
            executor_ = executor;
            co_return;
        }
    }
    // Closed while the handshake ran: the new connection goes at once.
    closeLater(executor, connection);
    throw SocketIOLiteError(SocketIOLiteError::Code::closed);
}

platform::Async<void> URLSessionWatchDirectSocket::send(std::string text) {
    std::shared_ptr<platform::WebSocketConnection> connection;
    {
        std::lock_guard guard(lock_);
        // The copy keeps the connection alive through the write even if close empties the member.
        connection = connection_;
    }
    if (!connection)
        throw SocketIOLiteError(SocketIOLiteError::Code::closed);
    co_await connection->write(std::move(text));
}

platform::Async<std::string> URLSessionWatchDirectSocket::receive() {
    std::shared_ptr<platform::WebSocketConnection> connection;
    {
        std::lock_guard guard(lock_);
        connection = connection_;
    }
    if (!connection)
        throw SocketIOLiteError(SocketIOLiteError::Code::closed);
    co_return co_await connection->read();
}

void URLSessionWatchDirectSocket::close() {
    std::shared_ptr<platform::WebSocketConnection> connection;
    std::optional<platform::Executor> executor;
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        // A second close finds no connection and spawns nothing, so the destructor can call it
        // again.
        connection = std::move(connection_);
        connection_.reset();
        executor = executor_;
    }
    if (connection && executor)
        closeLater(*executor, std::move(connection));
}

} // namespace zentrova::watchdirect
