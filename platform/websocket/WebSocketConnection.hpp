#pragma once
// A client WebSocket connection (ws:// and wss://) carrying text and binary messages: TLS with the system's
// trust store and host-name verification, permessage-deflate when the server agrees. Operations run
// on the calling coroutine's executor; at most one read may be outstanding at a time, while writes
// and the close frame queue up and leave in order.
// The transport library stays inside the .cpp file.

#include "platform/Error.hpp"
#include "platform/Url.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::platform {

class WebSocketError : public Error {
public:
    enum class Code {
        invalidURL,      ///< not ws:// or wss:// with a host
        connectFailed,   ///< name resolution or TCP connect failed
        tlsFailed,       ///< TLS handshake or certificate verification failed
        handshakeFailed, ///< the HTTP upgrade was refused or did not finish in time
        closed,          ///< the connection is closed (by either side, or aborted)
        messageTooLarge, ///< a message exceeded the read limit
    };
    WebSocketError(Code c, const std::string& detail, int status = 0)
        : Error(detail)
        , code(c)
        , httpStatus(status) {}
    Code code;
    /// The HTTP status with which the server refused the upgrade (handshakeFailed); 0 otherwise.
    int httpStatus = 0;
};

/// One received message: its bytes, and whether it came as a binary message rather than text.
struct WebSocketMessage {
    std::string data;
    bool binary = false;
};

/// How a connection ended, as far as its reads saw: the peer's close frame (code and reason), or
/// 1006 without a reason when the connection went without one, 1009 after a message over the limit.
struct WebSocketCloseStatus {
    int code = 1006;
    std::string reason;
};

struct WebSocketOptions {
    /// Extra request headers of the upgrade, in order.
    std::vector<std::pair<std::string, std::string>> headers;
    bool permessageDeflate = true;
    /// Limit of name resolution, TCP connect, TLS handshake and upgrade together.
    std::chrono::milliseconds handshakeTimeout{20'000};
    /// A PEM file of extra trusted certificates (tests with their own authority); the system store
    /// is used in any case.
    std::optional<std::string> extraTrustedCertificates;
    std::size_t maxMessageBytes = 16 * 1024 * 1024;
};

class WebSocketConnection {
public:
    WebSocketConnection() = default;
    WebSocketConnection(const WebSocketConnection&) = delete;
    WebSocketConnection& operator=(const WebSocketConnection&) = delete;
    virtual ~WebSocketConnection() = default;

    /// Opens a connection to `url` (its path and query are the request target). Throws
    /// WebSocketError; CancellationError when the calling task is cancelled.
    static Async<std::unique_ptr<WebSocketConnection>> connect(const Url& url, WebSocketOptions options);

    /// The next text (or binary, as bytes in a string) message. Throws WebSocketError(closed) once
    /// the connection has closed.
    virtual Async<std::string> read() = 0;
    /// Sends one text message after the writes before it; throws WebSocketError(closed) when the
    /// connection is gone.
    virtual Async<void> write(std::string text) = 0;
    /// Sends a close frame and waits briefly for the server's; never throws.
    virtual Async<void> close() = 0;

    /// The next message, told apart as text or binary. Throws as `read`.
    virtual Async<WebSocketMessage> readMessage() = 0;
    /// Sends one binary message after the writes before it; throws as `write`.
    virtual Async<void> writeBinary(std::string bytes) = 0;
    /// As `close`, with this close code and reason (at most 123 bytes of it are sent).
    virtual Async<void> closeWith(int code, std::string reason) = 0;
    /// How the connection ended, once a read has failed because it did; nothing before.
    virtual std::optional<WebSocketCloseStatus> closeStatus() const = 0;
    /// Drops the connection at once: outstanding operations end with WebSocketError(closed).
    /// Callable from any thread.
    virtual void abort() = 0;
    /// Whether permessage-deflate was agreed.
    virtual bool isCompressed() const = 0;
};

} // namespace zentrova::platform
