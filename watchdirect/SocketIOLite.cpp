/*
 * Makes one remote call over a Socket.IO WebSocket connection and returns the text of its
 * acknowledgement. rpcCall derives the socket URL, runs the exchange under a deadline and closes
 * the socket whatever the outcome. The exchange is driven by incoming frames: the open packet is
 * answered with the credentials, the connect confirmation with the call, and the matching
 * acknowledgement ends it. A wrapper around the exchange turns cancellation into a socket close,
 * so a pending receive cannot hold up the deadline. Failures found here are thrown as
 * SocketIOLiteError.
 */
#include "watchdirect/SocketIOLite.hpp"

#include "platform/Json.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/Deadline.hpp"
#include "watchdirect/WatchDirectGrant.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cmath>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::watchdirect {

namespace {

namespace asio = boost::asio;
using platform::Json;

const char* socketErrorText(SocketIOLiteError::Code code) {
    switch (code) {
    case SocketIOLiteError::Code::connectRejected:
        return "the relay refused the realtime connection";
    case SocketIOLiteError::Code::rpc:
        return "the remote call failed";
    case SocketIOLiteError::Code::invalidURL:
        return "no realtime URL for the server URL";
    case SocketIOLiteError::Code::timeout:
        return "the remote call timed out";
    case SocketIOLiteError::Code::closed:
        return "the realtime connection closed";
    case SocketIOLiteError::Code::malformed:
        return "the acknowledgement does not read";
    }
    return "realtime call failed";
}

/// Runs `operation`; a cancellation that reaches it closes the socket first, so that a receive that
/// waits on the network fails instead of holding the call.
template <typename Handler>
struct ClosingState {
    // Optional so that the handler can be moved out and its remains destroyed before it is
    // invoked.
    std::optional<Handler> handler;
    // The operation listens to this signal instead of the caller's slot, which leaves room to
    // close the socket before cancellation is passed on.
    asio::cancellation_signal signal;
};

struct ClosingInitiation {
    std::shared_ptr<WatchDirectSocket> socket;
    platform::Async<std::string> operation;

    template <typename Handler>
    void operator()(Handler handler) {
        // Slot and executor are read while the handler is intact; the move into the state below
        // leaves it unusable.
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto executor = asio::get_associated_executor(handler);
        auto state = std::make_shared<ClosingState<Handler>>();
        state->handler.emplace(std::move(handler));
        if (slot.is_connected()) {
            slot.assign([socket = socket, state](asio::cancellation_type type) {
                socket->close();
                state->signal.emit(type);
            });
        }
        asio::co_spawn(executor, std::move(operation),
                       asio::bind_cancellation_slot(state->signal.slot(), [state, executor,
                                                                           slot](std::exception_ptr error,
                                                                                 std::string result) mutable {
                           // Posting keeps the completion from running inside the emit above.
                           // There, clearing the slot would destroy the cancellation lambda while
                           // it is still executing.
                           asio::post(executor, [state, slot, error, result = std::move(result)]() mutable {
                               // The slot must be free before the handler resumes the caller,
                               // whose next operation may install its own cancellation there.
                               // Clearing also drops the lambda's hold on the socket and state.
                               slot.clear();
                               Handler done = std::move(*state->handler);
                               state->handler.reset();
                               std::move(done)(error, std::move(result));
                           });
                       }));
    }
};

/// A plain function, so that no temporary with captures lives inside the co_await expression (g++ 12
/// destroys such a temporary twice).
template <typename Token>
auto startClosing(std::shared_ptr<WatchDirectSocket> socket, platform::Async<std::string> operation,
                  Token token) {
    // With an exception_ptr as first argument, the awaiting coroutine sees a failure rethrown and
    // otherwise gets just the string.
    return asio::async_initiate<Token, void(std::exception_ptr, std::string)>(
        ClosingInitiation{std::move(socket), std::move(operation)}, token);
}

platform::Async<std::string> closingOnCancel(std::shared_ptr<WatchDirectSocket> socket,
                                             platform::Async<std::string> operation) {
    co_return co_await startClosing(std::move(socket), std::move(operation), asio::use_awaitable);
}

platform::Async<std::string> perform(std::shared_ptr<WatchDirectSocket> socket, platform::Url url,
                                     std::string token, std::string client, std::string method,
                                     std::string params) {
    // A call whose task was cancelled before it began must not open the socket its handler closed.
    co_await platform::throwIfCancelled();
    co_await socket->open(url);
    // Guards against sending the call twice: once it is set, a repeated open or connect packet
    // falls through and is ignored.
    bool emitted = false;
    const std::string ackPrefix = "43" + std::string(SocketIOLite::ackID);
    for (;;) {
        co_await platform::throwIfCancelled();
        std::string frame = co_await socket->receive();
        // Engine.IO heartbeat: a ping left without its pong makes the server drop the connection
        // while the call is still running.
        if (frame == "2") {
            co_await socket->send("3");
        } else if (frame.starts_with("0") && !emitted) {
            co_await socket->send(SocketIOLite::connectPacket(token, client));
        } else if (frame.starts_with("44")) {
            // Dropping the two type digits leaves JSON: 44{"message":"expired"} gives the detail
            // "expired".
            throw SocketIOLiteError(SocketIOLiteError::Code::connectRejected,
                                    SocketIOLite::message(std::string_view(frame).substr(2)));
        } else if (frame.starts_with("40") && !emitted) {
            // The call goes out only after the server has confirmed the connection with a 40
            // packet.
            co_await socket->send(SocketIOLite::eventPacket(method, params));
            emitted = true;
        } else if (frame == "1") {
            throw SocketIOLiteError(SocketIOLiteError::Code::closed);
        } else if (frame.starts_with(ackPrefix)) {
            // What follows the prefix is the JSON array of acknowledgement arguments.
            co_return SocketIOLite::parseAck(std::string_view(frame).substr(ackPrefix.size()));
        }
        // Anything else (late open or connect packets, disconnects, events, other ids) is not ours.
    }
}

} // namespace

// The base class is initialised first, so detail_ is still whole when the message is built and is
// moved away only afterwards.
SocketIOLiteError::SocketIOLiteError(Code c, std::string detail_)
    : Error(detail_.empty() ? std::string(socketErrorText(c))
                            : std::string(socketErrorText(c)) + ": " + detail_)
    , code(c)
    , detail(std::move(detail_)) {}

std::optional<platform::Url> SocketIOLite::engineURL(const platform::Url& serverURL) {
    platform::Url url = serverURL;
    if (url.scheme == "https" || url.scheme == "wss")
        url.scheme = "wss";
    else if (url.scheme == "http" || url.scheme == "ws")
        url.scheme = "ws";
    else
        return std::nullopt;
    // The check sees the rewritten ws or wss scheme, so the decision is about the connection that
    // will carry the token.
    if (!url.hasHost() || !WatchDirectTransportSecurity::protectsToken(url))
        return std::nullopt;
    // Makes base paths "/relay" and "/relay/" yield the same URL.
    if (url.path.ends_with('/'))
        url.path.pop_back();
    url.path += path;
    // Replaces any query of the server URL. It selects Engine.IO protocol 4 and goes straight to
    // WebSocket, without the polling phase.
    url.query = "EIO=4&transport=websocket";
    return platform::Url::parse(url.string());
}

std::string SocketIOLite::connectPacket(std::string_view token, std::string_view client) {
    const Json auth = {{"appState", "background"},
                       {"clientType", "user-scoped"},
                       {"peltoClient", std::string(client)},
                       {"token", std::string(token)}};
    std::string text;
    try {
        text = platform::json::writeCompact(auth, platform::SlashEscaping::escaped);
    } catch (const platform::JsonError&) {
        text = "{}";
    } catch (const Json::exception&) {
        // The packet then becomes 40{} and carries no token or client at all.
        text = "{}"; // text that is not UTF-8 cannot be written
    }
    return "40" + text;
}

std::string SocketIOLite::eventPacket(std::string_view method, std::string_view params) {
    // params travels as a JSON string, not as a nested object, so its quotes are escaped. Unlike
    // in connectPacket, a write failure here is not caught and ends the call.
    const Json event =
        Json::array({"rpc-call", {{"method", std::string(method)}, {"params", std::string(params)}}});
    return "42" + std::string(ackID) + platform::json::writeCompact(event, platform::SlashEscaping::escaped);
}

std::string SocketIOLite::message(std::string_view payload) {
    auto root = platform::json::tryParse(payload);
    if (root && root->is_object()) {
        auto it = root->find("message");
        if (it != root->end() && it->is_string())
            return it->get<std::string>();
    }
    return "refused";
}

// [{"ok":true,"result":"x"}] returns "x", while [{"ok":false,"error":"denied"}] throws rpc with
// "denied". An empty array, or a first element that is no object, is malformed.
std::string SocketIOLite::parseAck(std::string_view payload) {
    auto root = platform::json::tryParse(payload);
    if (!root || !root->is_array() || root->empty() || !root->front().is_object())
        throw SocketIOLiteError(SocketIOLiteError::Code::malformed);
    const Json& answer = root->front();
    auto ok = answer.find("ok");
    auto result = answer.find("result");
    // A true ok without a string result does not count as success and goes on to the rpc error.
    if (ok != answer.end() && ok->is_boolean() && ok->get<bool>() && result != answer.end() &&
        result->is_string())
        return result->get<std::string>();
    auto error = answer.find("error");
    throw SocketIOLiteError(SocketIOLiteError::Code::rpc, error != answer.end() && error->is_string()
                                                              ? error->get<std::string>()
                                                              : "RPC call failed");
}

std::chrono::nanoseconds SocketIOLite::limit(double seconds) {
    // Infinity lands here too, so it means no time at all, not an endless wait.
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::chrono::nanoseconds(0);
    const double nanoseconds = seconds * 1e9;
    // Converting a double beyond the integer range is undefined, so large values are capped first.
    // 1.5 seconds passes and becomes 1500000000.
    if (nanoseconds >= static_cast<double>(std::chrono::nanoseconds::max().count()))
        return std::chrono::nanoseconds::max();
    return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(nanoseconds));
}

// serverURL and sleeper are held by reference and must outlive the awaited call; the other
// arguments are owned by the coroutine.
platform::Async<std::string> SocketIOLite::rpcCall(const platform::Url& serverURL, std::string token,
                                                   std::string method, std::string params, double timeout,
                                                   std::string client,
                                                   std::shared_ptr<WatchDirectSocket> socket,
                                                   platform::Sleeper& sleeper) {
    auto url = engineURL(serverURL);
    if (!url)
        throw SocketIOLiteError(SocketIOLiteError::Code::invalidURL);
    std::optional<std::string> result;
    std::exception_ptr failure;
    try {
        result = co_await platform::withDeadline(
            sleeper, limit(timeout),
            closingOnCancel(socket, perform(socket, *url, std::move(token), std::move(client),
                                            std::move(method), std::move(params))));
    } catch (...) {
        // The exception is kept instead of leaving at once, so success, failure and timeout all
        // pass through the same close.
        failure = std::current_exception();
    }
    // After a cancellation the wrapper has already closed the socket, so close must tolerate a
    // second call.
    socket->close();
    if (failure)
        std::rethrow_exception(failure);
    // No value and no exception means that the deadline passed first.
    if (!result)
        throw SocketIOLiteError(SocketIOLiteError::Code::timeout);
    co_return std::move(*result);
}

} // namespace zentrova::watchdirect
