#include "app/MCP/McpHTTPServer.hpp"

#include "app/MCP/McpConnectionIO.hpp"
#include "app/MCP/McpSocket.hpp"
#include "platform/runtime/Runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <mutex>
#include <unistd.h>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using zentrova::platform::Async;

namespace zentrova::app::mcp {

namespace {

constexpr const char* jsonType = "application/json; charset=utf-8";

McpHTTPResponse json(int status, std::string body) {
    return McpHTTPResponse{status, std::move(body), jsonType, {}};
}

} // namespace

struct McpHTTPServer::State : std::enable_shared_from_this<McpHTTPServer::State> {
    State(Handler h, Options o)
        : handler(std::move(h))
        , options(o)
        , strand(platform::Runtime::makeStrand())
        , acceptor(strand)
        , room(strand, std::chrono::steady_clock::time_point::max())
        , slots(o.maxConnections,
                o.maxReading.value_or(McpConnectionSlots::readingCeilingFor(o.maxConnections)),
                o.readingGrace) {}

    Handler handler;
    Options options;
    platform::Executor strand;
    tcp::acceptor acceptor;
    /// Waited on by the accept loop while every place is taken.
    asio::steady_timer room;
    McpConnectionSlots slots;
    /// Connections being served (the place the accept loop holds for the next one not counted).
    std::atomic<std::size_t> served{0};
    std::atomic<std::uint16_t> port{0};
    std::atomic<bool> started{false};

    Async<void> serve(std::shared_ptr<McpConnection<tcp::socket>> connection);
};

Async<void> McpHTTPServer::State::serve(std::shared_ptr<McpConnection<tcp::socket>> connection) {
    auto self = shared_from_this();
    tcp::socket& socket = connection->socket;
    // Head and body together must arrive within the time-out.
    connection->deadline.expires_after(options.timeout);
    McpHTTPRequestParser parser;
    std::vector<char> buffer(McpHTTPRequestParser::readSize);
    std::optional<McpHTTPRequestRead> read;
    while (!read) {
        auto count = co_await McpConnectionIO::readChunk(*connection, buffer);
        if (count == 0)
            read = McpHTTPRequestParser::interrupted();
        else
            read = parser.feed(std::string_view(buffer.data(), count));
    }
    McpConnectionIO::finishReading(slots, *connection);
    McpHTTPResponse response;
    if (auto own = ownAnswer(*read)) {
        response = std::move(*own);
    } else {
        auto handling = handler(std::move(read->request));
        response = co_await std::move(handling);
    }
    auto bytes = McpHTTPRequestParser::write(response);
    co_await McpConnectionIO::writeAll(socket, bytes, options.timeout);
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

McpHTTPServer::McpHTTPServer(Handler handler)
    : McpHTTPServer(std::move(handler), Options{}) {}

McpHTTPServer::McpHTTPServer(Handler handler, Options options)
    : state_(std::make_shared<State>(std::move(handler), options)) {}

McpHTTPServer::~McpHTTPServer() {
    stop();
}

std::uint16_t McpHTTPServer::start(const std::string& host) {
    auto bound = McpSocket::bindTCP(host, 0);
    boost::system::error_code error;
    state_->acceptor.assign(tcp::v4(), bound.fd, error);
    if (error) {
        ::close(bound.fd);
        throw McpSocketError(McpSocketError::Code::listenFailed, error.value());
    }
    state_->port = bound.port;
    state_->started = true;
    auto state = state_;
    asio::co_spawn(state->strand, McpConnectionIO::acceptLoop(state), [](std::exception_ptr) {});
    return bound.port;
}

void McpHTTPServer::stop() {
    if (!state_->started.exchange(false))
        return;
    McpConnectionIO::closeAcceptor(state_);
}

std::uint16_t McpHTTPServer::port() const {
    return state_->port.load();
}

std::size_t McpHTTPServer::activeConnections() const {
    return state_->served.load();
}

std::optional<McpHTTPResponse> McpHTTPServer::ownAnswer(const McpHTTPRequestRead& read) {
    switch (read.kind) {
    case McpHTTPRequestRead::Kind::payloadTooLarge:
        return json(413, R"({"error":"request too large"})");
    case McpHTTPRequestRead::Kind::malformed:
        return json(400, R"({"error":"bad request"})");
    case McpHTTPRequestRead::Kind::request:
        break;
    }
    const auto& request = read.request;
    if (request.method == "GET" && request.path == "/healthz")
        return McpHTTPResponse{200, "ok", "text/plain; charset=utf-8", {}};
    if (request.path == "/mcp") {
        if (request.method == "POST")
            return std::nullopt;
        // Clients read a 404 here as a lost session; 405 tells them there is no event stream.
        auto answer = json(405, R"({"error":"method not allowed"})");
        answer.headers.emplace("Allow", "POST");
        return answer;
    }
    return json(404, R"({"error":"not found"})");
}

} // namespace zentrova::app::mcp
