#pragma once
// A Socket.IO 5 client on the default namespace over Engine.IO 4, WebSocket transport only: the
// manager of one connection and its namespace socket in one object. Handlers and acknowledgement
// callbacks run on the client's serial callback executor; every other operation may be called from
// any thread. Reconnects on its own after a lost connection, never after `disconnect()`.

#include "platform/JsonFwd.hpp"
#include "platform/Url.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/websocket/WebSocketConnection.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace zentrova::platform {

enum class SocketIOStatus { notConnected, disconnected, connecting, connected };

/// Events of the client itself. Their arguments: connect [], disconnect [reason], error [data],
/// reconnect [reason] when a reconnection begins, reconnectAttempt [attempt number] before each try.
enum class SocketIOClientEvent { connect, disconnect, error, reconnect, reconnectAttempt };

struct SocketIOOptions {
    /// The Engine.IO path on the server (a trailing "/" is added on the wire).
    std::string path = "/socket.io";
    bool reconnects = true;
    std::chrono::milliseconds reconnectWait{1000};
    std::chrono::milliseconds reconnectWaitMax{5000};
    /// Negative: unlimited.
    int reconnectAttempts = -1;
    /// Limit of the Engine.IO open packet and of the namespace's answer to CONNECT.
    std::chrono::milliseconds openTimeout{20'000};
    WebSocketOptions webSocket;
    /// Where handlers run; empty for a new private strand on the shared pool.
    Executor callbackExecutor;
};

class SocketIOClient {
public:
    /// `args` is the JSON array of the event's arguments.
    using Handler = std::function<void(const Json& args)>;
    /// Called exactly once: with the server's argument list, or with `timedOut` true (and an empty
    /// list) when no answer came within the limit or the connection went away first.
    using AckCallback = std::function<void(bool timedOut, const Json& args)>;

    SocketIOClient() = default;
    SocketIOClient(const SocketIOClient&) = delete;
    SocketIOClient& operator=(const SocketIOClient&) = delete;
    virtual ~SocketIOClient() = default;

    virtual void onClientEvent(SocketIOClientEvent event, Handler handler) = 0;
    /// A named server event ("update", "error", ...).
    virtual void on(const std::string& event, Handler handler) = 0;
    /// Opens the connection; `payload` (an object) is the namespace CONNECT payload, reused on every
    /// reconnection. No effect while connected or connecting.
    virtual void connect(const Json& payload) = 0;
    virtual SocketIOStatus status() const = 0;
    /// Sends an event with `args` (a JSON array); dropped when not connected.
    virtual void emit(const std::string& event, const Json& args) = 0;
    /// Sends an event that the server acknowledges; a limit of zero or less times out at once, and so
    /// does an emit while not connected.
    virtual void emitWithAck(const std::string& event, const Json& args, std::chrono::milliseconds timeout,
                             AckCallback callback) = 0;
    /// Removes every handler (acknowledgement callbacks still run).
    virtual void removeAllHandlers() = 0;
    /// Sends DISCONNECT, closes the connection, times out pending acknowledgements and stops
    /// reconnecting for good.
    virtual void disconnect() = 0;
    /// The executor handlers run on.
    virtual Executor callbackExecutor() const = 0;
};

using SocketIOClientFactory =
    std::function<std::shared_ptr<SocketIOClient>(const Url& url, const SocketIOOptions& options)>;

/// The client over a real WebSocket connection.
std::shared_ptr<SocketIOClient> makeSystemSocketIOClient(const Url& url, const SocketIOOptions& options);

} // namespace zentrova::platform
