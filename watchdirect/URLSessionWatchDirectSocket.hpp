#pragma once
// The production socket of the watch's remote calls: a text WebSocket with a short handshake limit
// (the watch gives up quickly when the relay is out of reach), a close that is safe from any thread
// at any moment, and the test-process network guard before it dials.

#include "platform/websocket/WebSocketConnection.hpp"
#include "watchdirect/WatchDirectSocket.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace zentrova::watchdirect {

class URLSessionWatchDirectSocket final : public WatchDirectSocket {
public:
    static constexpr std::chrono::seconds handshakeLimit{8};

    /// The options as the watch app chooses them, with the handshake limited to 8 seconds.
    explicit URLSessionWatchDirectSocket(platform::WebSocketOptions options);
    ~URLSessionWatchDirectSocket() override;

    /// Connects; fails with SocketIOLiteError(closed) once `close` has run (a socket serves one call).
    platform::Async<void> open(const platform::Url& url) override;
    /// SocketIOLiteError(closed) without an open connection; the connection's failures unchanged.
    platform::Async<void> send(std::string text) override;
    platform::Async<std::string> receive() override;
    /// Sends the close frame 1000 on the connection's executor; a read under way then fails.
    void close() override;

    const platform::WebSocketOptions& options() const { return options_; }

private:
    platform::WebSocketOptions options_;
    std::mutex lock_;
    std::shared_ptr<platform::WebSocketConnection> connection_;
    std::optional<platform::Executor> executor_;
    bool closed_ = false;
};

} // namespace zentrova::watchdirect
