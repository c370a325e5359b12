#pragma once
// What the two MCP listeners share: the accept loop with its connection and reading places, the
// bounded close of the acceptor, and the reads and writes of one connection: the reads bounded by the
// deadline of the request being read, each write by a time-out, both on timers, so a slow or silent
// caller ties up only its own coroutine and never a thread. Included only by the listeners' sources.

#include "app/MCP/McpConnectionSlots.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Runtime.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::app::mcp {

/// One accepted connection: its socket, and the deadline by which the request being read must be
/// whole. Closing a reader to make room moves the deadline to the past, on the connection's strand.
template <typename Socket>
struct McpConnection {
    explicit McpConnection(Socket s)
        : socket(std::move(s))
        , deadline(socket.get_executor()) {}
    Socket socket;
    boost::asio::steady_timer deadline;
    /// Its place among the readers; 0 while it reads nothing. Touched only by its own coroutine.
    McpConnectionSlots::Reader reader = 0;
    /// Closed to make room: the connection reads nothing more.
    std::atomic<bool> evicted{false};
};

struct McpConnectionIO {
    using Clock = std::chrono::steady_clock;

    /// Accepts on `listener->acceptor` until it is closed. Each connection runs on a strand of its
    /// own, holding one of `listener->slots`' places (taken before the accept, so the loop always
    /// holds the place of the next connection) until `listener->serve(connection)` ends, and counted
    /// in `listener->served` meanwhile. It starts as a reader (`startReading`, which closes the oldest
    /// reader past the grace when every reading place is taken); `serve` finishes reading once its
    /// request is whole. With every place taken, or every reading place taken by readers still within
    /// the grace, the loop waits on `listener->room` (a timer on the listener's strand, cancelled when
    /// a place frees, and set to when the oldest reader reaches the grace) and accepts nothing
    /// meanwhile, so callers wait in the listen queue. An accept error other than the close (out of
    /// descriptors and the like) waits 50 ms instead of spinning.
    template <typename Listener>
    static platform::Async<void> acceptLoop(std::shared_ptr<Listener> listener) {
        namespace asio = boost::asio;
        using Socket = typename decltype(listener->acceptor)::protocol_type::socket;
        std::weak_ptr<Listener> weak = listener;
        const McpConnectionSlots::Waker wake = [weak] {
            if (auto alive = weak.lock())
                asio::post(alive->strand, [alive] { alive->room.cancel(); });
        };
        for (;;) {
            if (!listener->acceptor.is_open())
                co_return;
            // The wake is posted to this strand, so it cannot come before the wait is armed.
            if (auto retry = listener->slots.readingRoom(Clock::now(), wake)) {
                listener->room.expires_at(*retry);
                co_await listener->room.async_wait(asio::as_tuple(asio::use_awaitable));
                continue;
            }
            if (!listener->slots.take(wake)) {
                listener->room.expires_at(Clock::time_point::max());
                co_await listener->room.async_wait(asio::as_tuple(asio::use_awaitable));
                continue;
            }
            auto [error, socket] = co_await listener->acceptor.async_accept(
                platform::Runtime::makeStrand(), asio::as_tuple(asio::use_awaitable));
            if (error) {
                listener->slots.release();
                if (error == asio::error::operation_aborted || !listener->acceptor.is_open())
                    co_return;
                asio::steady_timer pause(listener->strand, std::chrono::milliseconds(50));
                co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
                continue;
            }
            auto connection = std::make_shared<McpConnection<Socket>>(std::move(socket));
            startReading(listener->slots, connection);
            auto executor = connection->socket.get_executor();
            ++listener->served;
            asio::co_spawn(executor, listener->serve(connection), [listener, connection](std::exception_ptr) {
                listener->slots.finishReading(std::exchange(connection->reader, 0));
                --listener->served;
                listener->slots.release();
            });
        }
    }

    /// Makes `connection` a reader of `slots`, closable to make room; does nothing for one that is
    /// already reading.
    template <typename Socket>
    static void startReading(McpConnectionSlots& slots,
                             const std::shared_ptr<McpConnection<Socket>>& connection) {
        if (connection->reader != 0)
            return;
        std::weak_ptr<McpConnection<Socket>> weak = connection;
        connection->reader = slots.startReading(Clock::now(), [weak] {
            auto alive = weak.lock();
            if (!alive)
                return;
            alive->evicted = true;
            boost::asio::post(alive->socket.get_executor(),
                              [alive] { alive->deadline.expires_at(Clock::now()); });
        });
    }

    /// `connection` has its request (or gives up on it): its reading place frees.
    template <typename Socket>
    static void finishReading(McpConnectionSlots& slots, McpConnection<Socket>& connection) {
        slots.finishReading(std::exchange(connection.reader, 0));
    }

    /// Closes `listener->acceptor` on its strand and waits for it, bounded, so that a stop at process
    /// exit after the pools are gone cannot hang; the accept loop then ends, also one waiting for room.
    template <typename Listener>
    static void closeAcceptor(const std::shared_ptr<Listener>& listener) {
        platform::Runtime::assertMayBlock("the MCP server's stop");
        auto closed = std::make_shared<std::promise<void>>();
        auto done = closed->get_future();
        boost::asio::post(listener->strand, [listener, closed] {
            boost::system::error_code ignored;
            listener->acceptor.close(ignored);
            listener->room.cancel();
            closed->set_value();
        });
        done.wait_for(std::chrono::seconds(2));
    }

    /// The bytes of one read into `buffer`; 0 at the end of the stream, on an error, once the
    /// connection's deadline has passed or once it was closed to make room.
    template <typename Socket>
    static platform::Async<std::size_t> readChunk(McpConnection<Socket>& connection,
                                                  std::vector<char>& buffer) {
        using namespace boost::asio::experimental::awaitable_operators;
        namespace asio = boost::asio;
        if (connection.evicted || connection.deadline.expiry() <= Clock::now())
            co_return 0;
        auto outcome = co_await (
            connection.socket.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable)) ||
            connection.deadline.async_wait(asio::as_tuple(asio::use_awaitable)));
        if (outcome.index() != 0)
            co_return 0;
        auto [error, count] = std::get<0>(outcome);
        co_return error ? 0 : count;
    }

    /// True when every byte was written within `timeout`.
    template <typename Socket>
    static platform::Async<bool> writeAll(Socket& socket, const std::string& bytes,
                                          std::chrono::steady_clock::duration timeout) {
        using namespace boost::asio::experimental::awaitable_operators;
        namespace asio = boost::asio;
        if (bytes.empty())
            co_return true;
        asio::steady_timer timer(socket.get_executor(), timeout);
        auto outcome =
            co_await (asio::async_write(socket, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable)) ||
                      timer.async_wait(asio::as_tuple(asio::use_awaitable)));
        if (outcome.index() != 0)
            co_return false;
        auto [error, count] = std::get<0>(outcome);
        co_return !error && count == bytes.size();
    }
};

} // namespace zentrova::app::mcp
