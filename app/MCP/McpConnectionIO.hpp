#pragma once
// What the two MCP listeners share: the accept loop, the bounded close of the acceptor, and the reads
// and writes of one connection, each bounded by a time-out on a timer, so a slow or silent caller
// ties up only its own coroutine and never a thread. Included only by the listeners' sources.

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

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace zentrova::app::mcp {

struct McpConnectionIO {
    /// Accepts on `listener->acceptor` until it is closed. Each connection runs on a strand of its
    /// own, holding one of `listener->slots`' places (taken before the accept, so the loop always
    /// holds the place of the next connection) until `listener->serve(socket)` ends, and counted in
    /// `listener->served` meanwhile. With every
    /// place taken the loop waits on `listener->room` (a timer on the listener's strand that never
    /// expires, cancelled when a place frees) and accepts nothing meanwhile, so callers wait in the
    /// listen queue and no accepted connection is cut short. An accept error other than the close
    /// (out of descriptors and the like) waits 50 ms instead of spinning.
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
            if (!listener->slots.take(wake)) {
                // The wake is posted to this strand, so it cannot come before the wait is armed.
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
            auto connection = std::make_shared<Socket>(std::move(socket));
            auto executor = connection->get_executor();
            ++listener->served;
            asio::co_spawn(executor, listener->serve(connection), [listener](std::exception_ptr) {
                --listener->served;
                listener->slots.release();
            });
        }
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

    /// The bytes of one read into `buffer`; 0 at the end of the stream, on an error or when nothing
    /// arrived within `timeout`.
    template <typename Socket>
    static platform::Async<std::size_t> readChunk(Socket& socket, std::vector<char>& buffer,
                                                  std::chrono::steady_clock::duration timeout) {
        using namespace boost::asio::experimental::awaitable_operators;
        namespace asio = boost::asio;
        asio::steady_timer timer(socket.get_executor(), timeout);
        auto outcome =
            co_await (socket.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable)) ||
                      timer.async_wait(asio::as_tuple(asio::use_awaitable)));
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
