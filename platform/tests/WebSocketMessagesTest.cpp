// Binary messages, close codes with reasons and refused upgrades, against a peer in this process.

#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/websocket/WebSocketConnection.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <functional>

using namespace zentrova::platform;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bws = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

using WsPeerStream = bws::stream<beast::tcp_stream>;

/// A loopback listener whose one connection runs `script` after the upgrade, or answers the upgrade
/// with `refuseWith` when it is not 0.
struct WsScriptedPeer {
    // The acceptor is bound before the coroutine is spawned, so url() is usable as soon as the
    // constructor returns, on a port the system picked. The coroutine captures this, so the peer
    // must stay in place while the queue can still run it.
    WsScriptedPeer(MainQueue& queue, std::function<Async<void>(WsPeerStream&)> script, int refuseWith = 0)
        : acceptor(queue.executor(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        Runtime::spawn(queue.executor(), [this, script = std::move(script), refuseWith]() -> Async<void> {
            auto socket = co_await acceptor.async_accept(asio::use_awaitable);
            beast::flat_buffer buffer;
            beast::http::request<beast::http::string_body> request;
            // The upgrade request is read by hand so that it can be answered with a plain HTTP
            // status instead of being accepted.
            co_await beast::http::async_read(socket, buffer, request, asio::use_awaitable);
            if (refuseWith != 0) {
                beast::http::response<beast::http::string_body> refusal{
                    static_cast<beast::http::status>(refuseWith), request.version()};
                refusal.body() = "no";
                // Sets Content-Length from the body, 2 for "no", so it must follow the body's
                // assignment.
                refusal.prepare_payload();
                co_await beast::http::async_write(socket, refusal, asio::use_awaitable);
                co_return;
            }
            // The stream lives in the member, not in the coroutine, so the connection stays open
            // after the script returns.
            peer.emplace(std::move(socket));
            // The request has already been taken off the socket, so it is handed over here; a
            // plain accept would wait for a second one.
            co_await peer->async_accept(request, asio::use_awaitable);
            co_await script(*peer);
        });
    }

    Url url() const {
        return *Url::parse("ws://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/s");
    }

    tcp::acceptor acceptor;
    std::optional<WsPeerStream> peer;
};

// Compression is off, so payloads travel at their own size. The limit of 65536 bytes is the one
// the oversized message exceeds by a single byte.
WebSocketOptions wsTestOptions() {
    WebSocketOptions options;
    options.permessageDeflate = false;
    options.maxMessageBytes = 65536;
    options.handshakeTimeout = std::chrono::seconds(5);
    return options;
}

} // namespace

TEST(WebSocketMessagesTest, BinaryAndTextAreToldApartAndThePeersCloseIsKept) {
    MainQueue queue;
    std::string peerGot;
    bool peerGotBinary = false;
    WsScriptedPeer server(queue, [&](WsPeerStream& ws) -> Async<void> {
        ws.binary(true);
        // The length is given because the data starts with a zero byte, which would end a C string
        // at once. The temporary string lives until the whole co_await expression is done, so the
        // buffer stays valid during the write.
        co_await ws.async_write(asio::buffer(std::string("\x00\x01\x02", 3)), asio::use_awaitable);
        ws.text(true);
        co_await ws.async_write(asio::buffer(std::string("hi")), asio::use_awaitable);
        beast::flat_buffer buffer;
        co_await ws.async_read(buffer, asio::use_awaitable);
        peerGot = beast::buffers_to_string(buffer.data());
        // got_binary describes the message just read, so it is asked before anything else is read.
        peerGotBinary = ws.got_binary();
        bws::close_reason why;
        // Codes from 4000 to 4999 are left to applications by the WebSocket standard, so the
        // client has to pass this one on unchanged.
        why.code = 4213;
        why.reason = "superseded";
        co_await ws.async_close(why, asio::use_awaitable);
    });
    std::vector<WebSocketMessage> got;
    std::optional<WebSocketError::Code> end;
    std::optional<WebSocketCloseStatus> status;
    runToCompletion(queue, [&]() -> Async<void> {
        auto connection = co_await WebSocketConnection::connect(server.url(), wsTestOptions());
        EXPECT_FALSE(connection->closeStatus());
        got.push_back(co_await connection->readMessage());
        got.push_back(co_await connection->readMessage());
        // The peer's script waits for this message before it closes; without it the next
        // readMessage would have nothing to end it.
        co_await connection->writeBinary(std::string("\xff\x00", 2));
        try {
            (void)co_await connection->readMessage();
        } catch (const WebSocketError& e) {
            end = e.code;
        }
        // Read after the failure: the exception gives only the general code, while the peer's own
        // code and reason stay available on the connection.
        status = connection->closeStatus();
    });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].data, std::string("\x00\x01\x02", 3));
    EXPECT_TRUE(got[0].binary);
    EXPECT_EQ(got[1].data, "hi");
    EXPECT_FALSE(got[1].binary);
    EXPECT_EQ(peerGot, std::string("\xff\x00", 2));
    EXPECT_TRUE(peerGotBinary);
    EXPECT_EQ(end, WebSocketError::Code::closed);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 4213);
    EXPECT_EQ(status->reason, "superseded");
}

TEST(WebSocketMessagesTest, CloseWithACodeAndAnOversizedMessageEndTheConnection) {
    MainQueue queue;
    std::optional<bws::close_reason> peerSaw;
    WsScriptedPeer closing(queue, [&](WsPeerStream& ws) -> Async<void> {
        beast::flat_buffer buffer;
        boost::system::error_code ec;
        // The client's close ends this read with an error. Redirecting it into ec keeps the
        // coroutine from throwing, so the reason can still be recorded.
        co_await ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
        peerSaw = ws.reason();
    });
    runToCompletion(queue, [&]() -> Async<void> {
        auto connection = co_await WebSocketConnection::connect(closing.url(), wsTestOptions());
        co_await connection->closeWith(4201, "auth-failed");
        co_await connection->closeWith(1000, "twice"); // the first close counts
    });
    // The client may be done before the peer's coroutine has resumed, so the queue is run until
    // the reason is stored.
    ASSERT_TRUE(queue.runUntil([&] { return peerSaw.has_value(); }));
    EXPECT_EQ(peerSaw->code, 4201);
    EXPECT_EQ(std::string(peerSaw->reason.c_str()), "auth-failed");

    WsScriptedPeer oversized(queue, [&](WsPeerStream& ws) -> Async<void> {
        ws.binary(true);
        boost::system::error_code ec;
        // 65537 is one byte over the client's limit of 65536, the smallest size that must be
        // refused.
        co_await ws.async_write(asio::buffer(std::string(65537, 'x')),
                                asio::redirect_error(asio::use_awaitable, ec));
        beast::flat_buffer buffer;
        co_await ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec)); // answers the close
    });
    std::optional<WebSocketError::Code> end;
    std::optional<WebSocketCloseStatus> status;
    runToCompletion(queue, [&]() -> Async<void> {
        auto connection = co_await WebSocketConnection::connect(oversized.url(), wsTestOptions());
        try {
            (void)co_await connection->readMessage();
        } catch (const WebSocketError& e) {
            end = e.code;
        }
        status = connection->closeStatus();
    });
    EXPECT_EQ(end, WebSocketError::Code::messageTooLarge);
    ASSERT_TRUE(status);
    // 1009 is the standard code for a message that is too big. The peer's script never starts a
    // close, so the status here comes from the client's own refusal.
    EXPECT_EQ(status->code, 1009);
}

TEST(WebSocketMessagesTest, ARefusedUpgradeCarriesItsStatus) {
    // Each status gets a new queue and peer, since a peer accepts just one connection.
    for (int refusal : {403, 429, 503}) {
        MainQueue queue;
        // The empty script is never called, because a refusing peer returns before the upgrade.
        WsScriptedPeer server(queue, {}, refusal);
        std::optional<WebSocketError> error;
        runToCompletion(queue, [&]() -> Async<void> {
            try {
                (void)co_await WebSocketConnection::connect(server.url(), wsTestOptions());
            } catch (const WebSocketError& e) {
                error = e;
            }
        });
        ASSERT_TRUE(error) << refusal;
        EXPECT_EQ(error->code, WebSocketError::Code::handshakeFailed);
        EXPECT_EQ(error->httpStatus, refusal);
    }
}
