/*
 * Checks the relay client against a small websocket server on the loopback address. Client and
 * peer share one MainQueue and advance as the test runs it, either to collect events or to wait
 * for a condition. The peer records the request, then refuses it or upgrades and hands the stream
 * to the test's script. The stream address is checked on its own, without a connection.
 */
#include "zentlive/LiveRelay.hpp"

#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

using namespace zentrova::zentlive;
using zentrova::platform::Async;
using Bytes = std::vector<std::uint8_t>;
using zentrova::platform::MainQueue;
using zentrova::platform::Runtime;
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Ev = LiveRelayEvent;

namespace {

// A well-formed id; one character more or fewer is refused, as the address cases show.
const char* const liveRelayTestID = "AAAAAAAAAAAAAAAAAAAAAA";

using LiveRelayPeerStream = beast::websocket::stream<beast::tcp_stream>;

/// A loopback relay side for one connection: checks the bearer token, refuses with `refuseWith`, or
/// runs `script` after the upgrade.
struct LiveRelayTestPeer {
    // Port 0 lets the system pick a free port, which url() reads back; the acceptor is bound
    // before the body runs, so the address is valid at once. The coroutine keeps this pointer, so
    // the peer must stay in place and alive while the queue runs.
    LiveRelayTestPeer(MainQueue& queue, std::function<Async<void>(LiveRelayPeerStream&)> script,
                      int refuseWith = 0)
        : acceptor(queue.executor(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        Runtime::spawn(queue.executor(), [this, script = std::move(script), refuseWith]() -> Async<void> {
            auto socket = co_await acceptor.async_accept(asio::use_awaitable);
            beast::flat_buffer buffer;
            beast::http::request<beast::http::string_body> request;
            // The request is read as plain HTTP first, so that its path and token can be recorded
            // and it can be refused before any upgrade.
            co_await beast::http::async_read(socket, buffer, request, asio::use_awaitable);
            target = std::string(request.target());
            authorization = std::string(request[beast::http::field::authorization]);
            if (refuseWith != 0) {
                beast::http::response<beast::http::string_body> refusal{
                    static_cast<beast::http::status>(refuseWith), request.version()};
                // Sets a Content-Length of 0, so the client can tell that the response is
                // complete.
                refusal.prepare_payload();
                co_await beast::http::async_write(socket, refusal, asio::use_awaitable);
                co_return;
            }
            // Kept as a member so that a test can read the close reason after the script ends. It
            // is empty until the upgrade, so tests look for it before they use it.
            peer.emplace(std::move(socket));
            // The handshake needs the request passed in, because its bytes have already been taken
            // off the socket.
            co_await peer->async_accept(request, asio::use_awaitable);
            co_await script(*peer);
        });
    }

    zentrova::platform::Url url() const {
        return *LiveRelayURL::make("http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()),
                                   liveRelayTestID, "phone");
    }

    tcp::acceptor acceptor;
    std::optional<LiveRelayPeerStream> peer;
    std::string target;
    std::string authorization;
};

// Data is held by reference during the write, so callers must await this at once; a temporary
// string then lives long enough. The binary flag stays set on the stream, hence it is set for each
// message.
Async<void> liveRelayPeerSend(LiveRelayPeerStream& ws, const std::string& data, bool binary) {
    ws.binary(binary);
    co_await ws.async_write(asio::buffer(data), asio::use_awaitable);
}

// Beast handles a close frame only while a read is under way, so this loop is what answers the
// client's close and records its reason. It ends on the first error, and a close counts as one.
Async<void> liveRelayPeerDrain(LiveRelayPeerStream& ws) {
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    while (!ec) {
        buffer.clear();
        co_await ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
    }
}

// Runs until the event channel ends. The relay must therefore be closed, refused or failing by
// then, since one that stays open would keep this waiting.
std::vector<Ev> liveRelayAllEvents(MainQueue& queue, const std::shared_ptr<URLSessionLiveRelay>& relay) {
    std::vector<Ev> events;
    zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
        auto channel = relay->events();
        while (auto event = co_await channel.next())
            events.push_back(std::move(*event));
    });
    return events;
}

} // namespace

TEST(LiveRelayURLTest, MakesTheStreamURL) {
    struct Case {
        const char* server;
        const char* id;
        std::optional<std::string> url;
    };
    const std::string id = liveRelayTestID;
    const Case cases[] = {
        {"https://relay.example/api/", liveRelayTestID,
         "wss://relay.example/api/v1/zent-stream/" + id + "?role=phone"},
        {"http://127.0.0.1:8080", liveRelayTestID,
         "ws://127.0.0.1:8080/v1/zent-stream/" + id + "?role=phone"},
        {"HTTP://relay.example", liveRelayTestID, "wss://relay.example/v1/zent-stream/" + id + "?role=phone"},
        {"ftp://relay.example/x?a=1&b=2", liveRelayTestID,
         "wss://relay.example/x/v1/zent-stream/" + id + "?role=phone"},
        {"https://relay.example", "AAAAAAAAAAAAAAAAAAAAA", std::nullopt},
        {"https://relay.example", "AAAAAAAAAAAAAAAAAAAAAAA", std::nullopt},
        {"https://relay.example", "AAAAAAAAAAAAAAAAAAAAA+", std::nullopt},
        {"https://relay.example", "AAAAAAAAAAAAAAAAAAAAA/", std::nullopt},
        {"https://relay.example", "AAAAAAAAAAAAAAAAAAAAA=", std::nullopt},
        {"https://relay.example", "-_AAAAAAAAAAAAAAAAAAAé",
         "wss://relay.example/v1/zent-stream/-_AAAAAAAAAAAAAAAAAAAé?role=phone"},
        {"not a url", liveRelayTestID, std::nullopt},
    };
    for (const auto& c : cases) {
        auto url = LiveRelayURL::make(c.server, c.id, "phone");
        EXPECT_EQ(url ? std::optional<std::string>(url->string()) : std::nullopt, c.url)
            << c.server << " " << c.id;
    }
    // A space in the role becomes %20, not a plus sign.
    EXPECT_EQ(LiveRelayURL::make("http://h", liveRelayTestID, "a b")->query, "role=a%20b");
}

TEST(LiveRelayTest, BinaryMessagesInOrderThenThePeersClose) {
    MainQueue queue;
    std::string peerGot;
    LiveRelayTestPeer server(queue, [&](LiveRelayPeerStream& ws) -> Async<void> {
        co_await liveRelayPeerSend(ws, std::string("\x01\x02", 2), true);
        co_await liveRelayPeerSend(ws, "second", true);
        beast::flat_buffer buffer;
        co_await ws.async_read(buffer, asio::use_awaitable);
        peerGot = beast::buffers_to_string(buffer.data());
        // Codes from 4000 to 4999 are left to applications; code and reason must both reach the
        // closed event unchanged.
        beast::websocket::close_reason why;
        why.code = 4213;
        why.reason = "superseded";
        co_await ws.async_close(why, asio::use_awaitable);
    });
    auto relay = URLSessionLiveRelay::open(queue.executor(), server.url(), "tok");
    // The peer's messages can arrive during this run, before anything reads the events. They must
    // be kept, in order, for the reader below.
    zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
        Bytes frame{9, 8, 7};
        co_await relay->send(std::move(frame));
    });
    auto events = liveRelayAllEvents(queue, relay);
    EXPECT_EQ(server.target, std::string("/v1/zent-stream/") + liveRelayTestID + "?role=phone");
    EXPECT_EQ(server.authorization, "Bearer tok");
    // Set before the peer closes, so it is ready once the events have ended.
    EXPECT_EQ(peerGot, "\x09\x08\x07");
    EXPECT_EQ(events,
              (std::vector<Ev>{Ev::message(Bytes{1, 2}), Ev::message(Bytes{'s', 'e', 'c', 'o', 'n', 'd'}),
                               Ev::closed(4213, "superseded")}));
}

TEST(LiveRelayTest, TextFirstRefusedUpgradeAndOurOwnClose) {
    {
        MainQueue queue;
        LiveRelayTestPeer server(queue, [&](LiveRelayPeerStream& ws) -> Async<void> {
            co_await liveRelayPeerSend(ws, "hello", false);
            co_await liveRelayPeerDrain(ws);
        });
        auto relay = URLSessionLiveRelay::open(queue.executor(), server.url(), "tok");
        // The text message yields no event, and neither does the close that the relay itself
        // starts.
        EXPECT_TRUE(liveRelayAllEvents(queue, relay).empty());
        // The events can end before the close frame reaches the peer, so the queue runs on until
        // the peer has a code.
        ASSERT_TRUE(queue.runUntil([&] { return server.peer && server.peer->reason().code != 0; }));
        // 1003 is the websocket code for a kind of data that is not accepted.
        EXPECT_EQ(server.peer->reason().code, 1003);
        EXPECT_EQ(std::string(server.peer->reason().reason.c_str()), "binary-only");
    }
    {
        MainQueue queue;
        // The script can be empty because a refusal returns before it would run.
        LiveRelayTestPeer server(queue, {}, 403);
        auto relay = URLSessionLiveRelay::open(queue.executor(), server.url(), "tok");
        EXPECT_EQ(liveRelayAllEvents(queue, relay), (std::vector<Ev>{Ev::rejected(403)}));
    }
    {
        MainQueue queue;
        LiveRelayTestPeer server(
            queue, [&](LiveRelayPeerStream& ws) -> Async<void> { co_await liveRelayPeerDrain(ws); });
        auto relay = URLSessionLiveRelay::open(queue.executor(), server.url(), "tok");
        zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
            Bytes frame{1};
            co_await relay->send(std::move(frame));
        });
        relay->close(4201, "auth-failed");
        // The first close wins: the peer must see 4201 and its reason, not this one.
        relay->close(1000, "bye");
        EXPECT_TRUE(liveRelayAllEvents(queue, relay).empty());
        ASSERT_TRUE(queue.runUntil([&] { return server.peer && server.peer->reason().code != 0; }));
        EXPECT_EQ(server.peer->reason().code, 4201);
        EXPECT_EQ(std::string(server.peer->reason().reason.c_str()), "auth-failed");
    }
}
