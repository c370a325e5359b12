/*
 * Opens WebSocket connections over plain TCP or TLS and wraps the resulting stream in one class
 * template that reads, writes and closes. Connecting resolves the host, connects, does the TLS
 * handshake where needed, applies the options and then sends the upgrade request; each failing
 * step throws an error naming it. On an open connection, writes and the close frame pass through a
 * turn held by one coroutine at a time, while reads do not take it. A shared closed flag ends
 * further use after a failure, a close or an abort. Callers are expected to run on the
 * connection's executor.
 */
#include "platform/websocket/WebSocketConnection.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>

#include <atomic>

namespace zentrova::platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

bool isCancelled(const boost::system::error_code& ec) {
    return ec == asio::error::operation_aborted;
}

/// Each failure of the opening steps becomes the error of its step; a cancelled task ends with
/// CancellationError.
[[noreturn]] void fail(WebSocketError::Code code, const std::string& step,
                       const boost::system::error_code& ec, bool timedOut = false, int httpStatus = 0) {
    // A timeout is reported as an error of its step even if it arrives as an aborted operation;
    // other aborts mean the task was cancelled.
    if (isCancelled(ec) && !timedOut)
        throw CancellationError();
    throw WebSocketError(code, step + ": " + (timedOut ? std::string("timed out") : ec.message()),
                         httpStatus);
}

/// The status of an upgrade answer that was read but is not 101; 0 when none was read.
int refusedStatus(const websocket::response_type& response) {
    const int status = static_cast<int>(response.result_int());
    return status == 101 ? 0 : status;
}

// One implementation serves both stream types, because beast::get_lowest_layer reaches the TCP
// stream through either stack.
template <typename Stream>
class Connection final : public WebSocketConnection {
public:
    // The remaining arguments build the stream: an executor for plain TCP, an executor and a TLS
    // context for TLS. The turn timer is set to the furthest time point, so in practice it
    // completes only when cancelled and works as a wake-up signal.
    template <typename... Args>
    explicit Connection(Executor executor, Args&&... args)
        : executor_(executor)
        , ws_(std::forward<Args>(args)...)
        , writeTurn_(executor, asio::steady_timer::time_point::max()) {}

    Stream& stream() { return ws_; }

    Async<std::string> read() override {
        auto message = co_await readMessage();
        co_return std::move(message.data);
    }

    Async<WebSocketMessage> readMessage() override {
        if (closed_)
            throw WebSocketError(WebSocketError::Code::closed, "connection closed");
        // Each call has its own buffer, and async_read completes with a whole message, so nothing
        // carries over to the next call.
        beast::flat_buffer buffer;
        boost::system::error_code ec;
        co_await ws_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            // Any read error is final: later reads and sends throw at once, and closeWith returns
            // without sending a frame.
            closed_ = true;
            // The status takes the peer's code and reason if it sent a close, or too_big if the
            // message passed the size limit. On other errors it keeps its defaults. It is stored
            // before the throw, so a caller that catches the error can ask for it.
            WebSocketCloseStatus status;
            if (ec == websocket::error::closed) {
                status.code = ws_.reason().code;
                status.reason = std::string(ws_.reason().reason.c_str());
            } else if (ec == websocket::error::message_too_big) {
                status.code = websocket::close_code::too_big;
            }
            closeStatus_ = std::move(status);
            if (ec == websocket::error::message_too_big)
                throw WebSocketError(WebSocketError::Code::messageTooLarge, "message too large");
            throw WebSocketError(WebSocketError::Code::closed, ec == websocket::error::closed
                                                                   ? std::string("closed by server")
                                                                   : ec.message());
        }
        co_return WebSocketMessage{beast::buffers_to_string(buffer.data()), ws_.got_binary()};
    }

    std::optional<WebSocketCloseStatus> closeStatus() const override { return closeStatus_; }

    Async<void> write(std::string text) override { return send(std::move(text), false); }

    Async<void> writeBinary(std::string bytes) override { return send(std::move(bytes), true); }

    // The text is taken by value and so lives in the coroutine frame, which the buffer given to
    // async_write points into until the write ends.
    Async<void> send(std::string text, bool binary) {
        if (closed_)
            throw WebSocketError(WebSocketError::Code::closed, "connection closed");
        co_await takeWriteTurn();
        boost::system::error_code ec;
        // Checked a second time because the connection may have closed while this call waited. The
        // turn is given back before throwing, or the next writer would wait for good.
        if (closed_) {
            releaseWriteTurn();
            throw WebSocketError(WebSocketError::Code::closed, "connection closed");
        }
        // The text or binary mode is a setting of the stream, so it is changed only while holding
        // the turn; otherwise it could alter another caller's message.
        ws_.binary(binary);
        co_await ws_.async_write(asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
        // Released before the error check, so a failed write also lets the waiting callers go on
        // and find the connection closed.
        releaseWriteTurn();
        if (ec) {
            closed_ = true;
            throw WebSocketError(WebSocketError::Code::closed, ec.message());
        }
    }

    Async<void> close() override { return closeWith(websocket::close_code::normal, {}); }

    Async<void> closeWith(int code, std::string reason) override {
        // Only the call that turns the flag from false to true sends the close frame; later ones
        // return at once. Writers still waiting for the turn will see the flag and throw.
        if (closed_.exchange(true))
            co_return;
        // A close frame carries at most 123 bytes of reason.
        if (reason.size() > 123)
            reason.resize(123);
        // The close has two seconds; then the socket is shut, which also ends a write still waiting for
        // the peer and so frees the turn. A timer of our own, because the stream's own time limit may not
        // be set while a read and a write are both under way.
        asio::steady_timer deadline(executor_, std::chrono::seconds(2));
        // The handler may already be queued when the connection is destroyed, so it holds its own
        // copy of the alive flag and looks at it before touching the stream.
        deadline.async_wait([this, alive = alive_](const boost::system::error_code& ec) {
            if (!ec && *alive)
                beast::get_lowest_layer(ws_).close();
        });
        co_await takeWriteTurn();
        boost::system::error_code ec;
        websocket::close_reason why;
        why.code = static_cast<std::uint16_t>(code);
        why.reason = beast::string_view(reason);
        // The error is dropped, since the socket is shut below whether or not the peer answered
        // the close.
        co_await ws_.async_close(why, asio::redirect_error(asio::use_awaitable, ec));
        releaseWriteTurn();
        deadline.cancel();
        beast::get_lowest_layer(ws_).close();
    }

    void abort() override {
        closed_ = true;
        // The flag above takes effect immediately, but the socket is closed on the executor, where
        // the stream's other operations run. Closing it ends a read or write under way, without a
        // close frame.
        asio::dispatch(executor_, [this, alive = alive_] {
            if (*alive)
                beast::get_lowest_layer(ws_).close();
        });
    }

    bool isCompressed() const override { return compressed_; }

    void setCompressed(bool value) { compressed_ = value; }

    // Handlers still queued hold the same flag and become no-ops from here on.
    ~Connection() override { *alive_ = false; }

private:
    // Frames leave one at a time: a write (or the close frame) that finds another under way waits for
    // its turn, in the order the callers came. Callers share the connection's executor.
    Async<void> takeWriteTurn() {
        // Releasing the turn cancels the timer and so wakes all the waiters. The first to resume
        // finds the turn free and takes it; the others see it taken and wait again, hence a loop
        // and not a single test.
        while (writing_) {
            boost::system::error_code ec;
            co_await writeTurn_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        // Nothing suspends between the last test of the flag and this line, so two coroutines on
        // the same serial executor cannot both take the turn.
        writing_ = true;
    }
    void releaseWriteTurn() {
        writing_ = false;
        writeTurn_.cancel();
    }

    Executor executor_;
    Stream ws_;
    asio::steady_timer writeTurn_;
    bool writing_ = false;
    // Set before a close or abort touches the socket, so new calls are refused while the shutdown
    // is still going on.
    std::atomic<bool> closed_{false};
    bool compressed_ = false;
    std::optional<WebSocketCloseStatus> closeStatus_;
    // Shared with the handlers of closeWith and abort, which may run after the connection is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Must run before the upgrade handshake, because the decorator, the compression offer and the
// handshake limit all act during it.
template <typename Stream>
void configure(Stream& ws, const WebSocketOptions& options) {
    websocket::stream_base::timeout timeouts;
    timeouts.handshake_timeout = options.handshakeTimeout;
    // With no idle limit and no pings, a silent connection stays open until a side closes it or
    // the network reports an error.
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws.set_option(timeouts);
    if (options.permessageDeflate) {
        websocket::permessage_deflate deflate;
        // This only offers compression; whether it is in use depends on the server's answer, which
        // connect checks afterwards.
        deflate.client_enable = true;
        ws.set_option(deflate);
    }
    // A larger message makes the read fail with message_too_big, the case readMessage reports as
    // messageTooLarge.
    ws.read_message_max(options.maxMessageBytes);
    // Copied because the stream keeps the decorator, which should not refer back to the caller's
    // options.
    auto headers = options.headers;
    ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
        request.set(beast::http::field::user_agent, "Zentrova");
        // Applied after the default user agent, and set replaces a field, so a caller's header of
        // the same name wins.
        for (const auto& [name, value] : headers)
            request.set(name, value);
    }));
}

std::string hostHeader(const Url& url) {
    // A colon in the host marks an IPv6 literal, which needs brackets to keep it apart from the
    // port: host ::1 with port 8080 gives [::1]:8080. The port is added only when the URL names
    // one.
    std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    if (url.port)
        host += ":" + std::to_string(*url.port);
    return host;
}

std::string target(const Url& url) {
    // A request target may not be empty, so an empty path becomes a slash. Path /chat with query
    // a=1 gives /chat?a=1.
    std::string out = url.path.empty() ? "/" : url.path;
    if (!url.query.empty())
        out += "?" + url.query;
    return out;
}

/// Whether the server's upgrade answer agreed to permessage-deflate.
bool agreedDeflate(const websocket::response_type& response) {
    // A missing header reads as an empty string, in which the search finds nothing, so the answer
    // is false.
    auto extensions = response[beast::http::field::sec_websocket_extensions];
    return extensions.find("permessage-deflate") != beast::string_view::npos;
}

} // namespace

Async<std::unique_ptr<WebSocketConnection>> WebSocketConnection::connect(const Url& url,
                                                                         WebSocketOptions options) {
    // The http and https schemes are accepted as equals of ws and wss; other schemes are refused
    // before any network use.
    bool secure = url.scheme == "wss" || url.scheme == "https";
    bool plain = url.scheme == "ws" || url.scheme == "http";
    if ((!secure && !plain) || !url.hasHost())
        throw WebSocketError(WebSocketError::Code::invalidURL, "not a WebSocket URL: " + url.string());
    auto executor = co_await asio::this_coro::executor;
    auto port = url.effectivePort().value_or(secure ? 443 : 80);

    boost::system::error_code ec;
    tcp::resolver resolver(executor);
    auto endpoints = co_await resolver.async_resolve(url.host, std::to_string(port),
                                                     asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        fail(WebSocketError::Code::connectFailed, "resolve " + url.host, ec);

    websocket::response_type response;
    if (!secure) {
        // The executor is passed twice: the first is kept by the connection, the second builds the
        // stream.
        auto connection = std::make_unique<Connection<PlainStream>>(executor, executor);
        auto& ws = connection->stream();
        auto& lowest = beast::get_lowest_layer(ws);
        lowest.expires_after(options.handshakeTimeout);
        co_await lowest.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            fail(WebSocketError::Code::connectFailed, "connect", ec, ec == beast::error::timeout);
        // The TCP timer is switched off because the WebSocket layer has its own timeouts, set next
        // by configure. Left running, it would cut off the open connection.
        lowest.expires_never();
        configure(ws, options);
        co_await ws.async_handshake(response, hostHeader(url), target(url),
                                    asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            fail(WebSocketError::Code::handshakeFailed, "upgrade", ec, ec == beast::error::timeout,
                 refusedStatus(response));
        // Compression counts as on only if it was both offered and accepted.
        connection->setCompressed(options.permessageDeflate && agreedDeflate(response));
        co_return connection;
    }

    ssl::context context(ssl::context::tls_client);
    context.set_default_verify_paths();
    // The extra file adds to the system's trusted certificates and does not replace them. Without
    // one, ec is still clear from the resolve step, so the check below passes.
    if (options.extraTrustedCertificates)
        context.load_verify_file(*options.extraTrustedCertificates, ec);
    if (ec)
        throw WebSocketError(WebSocketError::Code::tlsFailed, "trusted certificates: " + ec.message());
    context.set_verify_mode(ssl::verify_peer);
    auto connection = std::make_unique<Connection<TlsStream>>(executor, executor, context);
    auto& ws = connection->stream();
    auto& tls = ws.next_layer();
    // Peer verification alone accepts a valid certificate for any host; this also requires it to
    // match the host in the URL.
    tls.set_verify_callback(ssl::host_name_verification(url.host));
    // Server name indication for names; an address literal is verified but not sent as SNI.
    boost::system::error_code addressError;
    // The parse serves only to tell names from addresses: an error here means the host is a name.
    asio::ip::make_address(url.host, addressError);
    if (addressError && !SSL_set_tlsext_host_name(tls.native_handle(), url.host.c_str()))
        throw WebSocketError(WebSocketError::Code::tlsFailed, "server name indication failed");
    auto& lowest = beast::get_lowest_layer(ws);
    // One deadline covers both the TCP connect and the TLS handshake. With a limit of 10 seconds,
    // a connect that takes 4 leaves 6 for TLS; the upgrade then gets a limit of its own from
    // configure.
    lowest.expires_after(options.handshakeTimeout);
    co_await lowest.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        fail(WebSocketError::Code::connectFailed, "connect", ec, ec == beast::error::timeout);
    // Certificate and host name checks happen inside this step, so a rejected certificate is
    // reported as tlsFailed.
    co_await tls.async_handshake(ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        fail(WebSocketError::Code::tlsFailed, "TLS handshake", ec, ec == beast::error::timeout);
    lowest.expires_never();
    configure(ws, options);
    co_await ws.async_handshake(response, hostHeader(url), target(url),
                                asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        fail(WebSocketError::Code::handshakeFailed, "upgrade", ec, ec == beast::error::timeout,
             refusedStatus(response));
    connection->setCompressed(options.permessageDeflate && agreedDeflate(response));
    co_return connection;
}

} // namespace zentrova::platform
