#pragma once
// Reads and writes of one MCP connection, each bounded by a time-out on a timer, so a slow or silent
// caller ties up only its own coroutine and never a thread. Included only by the listeners' sources.

#include "platform/runtime/Async.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace zentrova::app::mcp {

struct McpConnectionIO {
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
