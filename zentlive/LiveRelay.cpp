/*
 * Builds the relay's WebSocket URL and runs one connection to it, turning what the socket does
 * into a stream of events. A spawned task connects, publishes the socket and then loops over
 * incoming messages, while `send` and `close` may be called before the connect has ended. They
 * meet in a shared Link, whose lock guards the socket, the finished flag and a close asked for
 * early. The events end once, whichever of the task, `close` or the destructor comes first.
 */
#include "zentlive/LiveRelay.hpp"

#include "domain/TestNetworkIsolation.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/text/CharacterCategory.hpp"
#include "platform/text/Text.hpp"
#include "platform/websocket/WebSocketConnection.hpp"

namespace zentrova::zentlive {

using platform::Async;
using platform::Bytes;

namespace {

/// 22 characters, each a letter or a number by its Unicode properties, "-" or "_".
bool liveRelayStreamIDAcceptable(std::string_view id) {
    if (!platform::text::isValidUTF8(id))
        return false;
    // The length is counted in code points, not bytes, so the text must be valid UTF-8 before it
    // is split.
    const std::u32string points = platform::text::codePoints(id);
    if (points.size() != 22)
        return false;
    for (char32_t c : points)
        if (c != U'-' && c != U'_' && !platform::text::isLetter(c) && !platform::text::isNumber(c))
            return false;
    return true;
}

// Percent-encodes byte by byte: "a b" becomes "a%20b", and a two-byte UTF-8 letter becomes two
// escapes. The bytes are read as unsigned so that the shift gives an index from 0 to 15.
std::string liveRelayQueryValue(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

std::optional<platform::Url> LiveRelayURL::make(std::string_view serverURL, std::string_view streamID,
                                                std::string_view role) {
    if (!liveRelayStreamIDAcceptable(streamID))
        return std::nullopt;
    auto url = platform::Url::parse(serverURL);
    if (!url)
        return std::nullopt;
    // The scheme as written: only exactly "http" becomes "ws" ("HTTP" does not).
    const auto colon = serverURL.find(':');
    const std::string_view written =
        colon == std::string_view::npos ? std::string_view{} : serverURL.substr(0, colon);
    url->scheme = written == "http" ? "ws" : "wss";
    std::string path = url->path;
    // The prefix starts with a slash, so one at the end of the server's path is dropped: "/base/"
    // leads to "/base/v1/zent-stream/" and the id.
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    url->path = path + std::string(pathPrefix) + std::string(streamID);
    // Assigned, not appended: a query in the server URL is lost. The fragment goes too, as
    // WebSocket URLs may not have one.
    url->query = "role=" + liveRelayQueryValue(role);
    url->fragment.clear();
    if (!url->hasHost())
        return std::nullopt;
    return url;
}

// State shared by the relay object and its connect task. The task holds it by shared pointer, so
// it stays valid when the relay is destroyed first.
struct URLSessionLiveRelay::Link {
    platform::AsyncChannel<LiveRelayEvent> events;
    std::mutex lock;
    bool finished = false;
    std::shared_ptr<platform::WebSocketConnection> socket;
    // The code and reason of a `close` that came before there was a socket; the connect task
    // carries it out.
    std::optional<std::pair<int, std::string>> closeAsked;
    platform::OneShotEvent settled; // the connect ended, either way
    platform::TaskHandle task;

    /// Ends the events once, with `last` when given.
    void finish(std::optional<LiveRelayEvent> last) {
        {
            std::lock_guard guard(lock);
            if (finished)
                return;
            // Only the first caller gets past this flag. The receive loop checks it under the same
            // lock before sending a message, so no message can follow the last event.
            finished = true;
        }
        if (last)
            events.send(std::move(*last));
        events.finish();
    }
};

URLSessionLiveRelay::URLSessionLiveRelay(platform::Executor executor)
    : executor_(std::move(executor))
    , link_(std::make_shared<Link>()) {
    link_->events = events_;
}

URLSessionLiveRelay::~URLSessionLiveRelay() {
    // Nobody reads any more: the socket goes, which ends the receive loop.
    std::shared_ptr<platform::WebSocketConnection> socket;
    {
        std::lock_guard guard(link_->lock);
        socket = link_->socket;
    }
    // Cancelling covers a connect still in progress; the abort below covers a socket that is
    // already open.
    link_->task.cancel();
    if (socket)
        socket->abort();
    link_->finish(std::nullopt);
}

std::shared_ptr<URLSessionLiveRelay> URLSessionLiveRelay::open(const platform::Executor& executor,
                                                               const platform::Url& url,
                                                               const std::string& bearerToken) {
    // Construction and start are separate steps because `weak_from_this` in `start` works only
    // once a shared pointer owns the object.
    std::shared_ptr<URLSessionLiveRelay> relay(new URLSessionLiveRelay(executor));
    relay->start(url, bearerToken);
    return relay;
}

LiveRelayDial URLSessionLiveRelay::dialler() {
    return [](const platform::Url& url, const std::string& token, const platform::Executor& executor) {
        return std::static_pointer_cast<LiveRelayConnection>(open(executor, url, token));
    };
}

void URLSessionLiveRelay::start(const platform::Url& url, const std::string& bearerToken) {
    domain::TestNetworkIsolation::assertAllowed(url);
    platform::WebSocketOptions options;
    options.headers = {{"Authorization", "Bearer " + bearerToken}};
    options.handshakeTimeout = std::chrono::seconds(60);
    options.maxMessageBytes = 65536;
    options.permessageDeflate = false; // frames are ciphertext
    // The task holds the relay weakly. A strong pointer would keep it alive for as long as the
    // loop runs, and its destructor could not end the connection.
    std::weak_ptr<URLSessionLiveRelay> weak = weak_from_this();
    auto link = link_;
    link->task = platform::Runtime::spawn(executor_, [link, weak, url, options]() -> Async<void> {
        std::shared_ptr<platform::WebSocketConnection> socket;
        std::optional<LiveRelayEvent> failure;
        try {
            socket = co_await platform::WebSocketConnection::connect(url, options);
        } catch (const platform::WebSocketError& e) {
            // A status other than 0 means the server answered the upgrade with a refusal.
            // Otherwise 1006 is reported, the WebSocket code for a connection lost without a close
            // frame.
            failure =
                e.httpStatus != 0 ? LiveRelayEvent::rejected(e.httpStatus) : LiveRelayEvent::closed(1006, "");
        } catch (const platform::CancellationError&) {
            failure = LiveRelayEvent::closed(1006, "");
        } catch (const std::exception&) {
            failure = LiveRelayEvent::closed(1006, "");
        }
        if (!socket) {
            // The events end before waiting senders are woken; those then find no socket and
            // throw.
            link->finish(std::move(failure));
            link->settled.set();
            co_return;
        }
        std::optional<std::pair<int, std::string>> closeAsked;
        {
            // Publishing the socket and reading the early close happen under one lock. `close`
            // therefore either sees the socket or leaves its request in time to be read here, and
            // none is lost.
            std::lock_guard guard(link->lock);
            link->socket = socket;
            closeAsked = link->closeAsked;
        }
        link->settled.set();
        // The `close` that left this request has already ended the events, so the task only closes
        // the socket.
        if (closeAsked) {
            co_await socket->closeWith(closeAsked->first, closeAsked->second);
            co_return;
        }
        for (;;) {
            if (weak.expired()) {
                socket->abort();
                co_return;
            }
            platform::WebSocketMessage message;
            try {
                message = co_await socket->readMessage();
            } catch (...) {
                // A failed read is the normal end of the loop. If `close` or the destructor has
                // already finished the events, this event is dropped.
                auto status = socket->closeStatus().value_or(platform::WebSocketCloseStatus{});
                link->finish(LiveRelayEvent::closed(status.code, std::move(status.reason)));
                co_return;
            }
            if (message.binary) {
                std::lock_guard guard(link->lock);
                if (!link->finished)
                    link->events.send(
                        LiveRelayEvent::message(Bytes(message.data.begin(), message.data.end())));
                continue;
            }
            // Only binary messages are frames: a text message ends the connection without an event.
            link->finish(std::nullopt);
            co_await socket->closeWith(1003, "binary-only");
            co_return;
        }
    });
}

Async<void> URLSessionLiveRelay::send(Bytes bytes) {
    auto link = link_;
    // A send made during the connect waits for its outcome instead of failing. From here on only
    // the local `link` is used, not the relay object.
    co_await link->settled.wait();
    std::shared_ptr<platform::WebSocketConnection> socket;
    {
        std::lock_guard guard(link->lock);
        socket = link->socket;
    }
    if (!socket)
        throw platform::WebSocketError(platform::WebSocketError::Code::closed, "relay connection closed");
    co_await socket->writeBinary(std::string(bytes.begin(), bytes.end()));
}

void URLSessionLiveRelay::close(int code, std::string reason) {
    auto link = link_;
    // The events end first, so the `closed` event that the receive loop produces afterwards does
    // not reach the reader.
    link->finish(std::nullopt);
    std::shared_ptr<platform::WebSocketConnection> socket;
    {
        std::lock_guard guard(link->lock);
        socket = link->socket;
        // A second `close` before the connect is through replaces the code and reason of the
        // first.
        if (!socket)
            link->closeAsked = std::pair{code, reason};
    }
    if (!socket)
        return; // the connect task sends the close as soon as it is through
    // `close` returns without waiting for the closing handshake. The task owns copies of all it
    // needs, so the relay may be gone by then.
    platform::Runtime::spawn(
        executor_, [socket, code, reason]() -> Async<void> { co_await socket->closeWith(code, reason); });
}

} // namespace zentrova::zentlive
