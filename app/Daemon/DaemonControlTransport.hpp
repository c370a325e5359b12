#pragma once
// How a finished control request reaches the daemon's loopback control server: a small interface so
// the control client and its callers can be tested without a network, with its request and reply.

#include "platform/Error.hpp"
#include "platform/Url.hpp"
#include "platform/runtime/Async.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::app {

struct DaemonControlRequest {
    std::string method = "POST";
    platform::Url url;
    /// Header fields in the order they are sent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    /// The whole request must be answered within this time.
    double timeoutSeconds = 1;

    /// The value of the header named `name` (case-insensitive), if set.
    std::optional<std::string> header(std::string_view name) const;
    /// Sets `name` to `value`, replacing an earlier value.
    void setHeader(const std::string& name, const std::string& value);
};

struct DaemonControlReply {
    /// The HTTP status; 0 when the answer was not HTTP.
    int status = 0;
    /// The body exactly as received.
    std::string body;
    friend bool operator==(const DaemonControlReply&, const DaemonControlReply&) = default;
};

/// A request that was sent, or attempted, and failed: refused connection, time-out, cancellation.
class DaemonControlTransportError : public Error {
public:
    /// The URL-loading error codes that diagnostics carry.
    static constexpr int timedOut = -1001;
    static constexpr int cannotConnectToHost = -1004;
    static constexpr int networkConnectionLost = -1005;
    static constexpr int cancelled = -999;
    static constexpr int unknown = -1;

    DaemonControlTransportError(int code, const std::string& detail);
    int code;
};

class DaemonControlTransport {
public:
    DaemonControlTransport() = default;
    DaemonControlTransport(const DaemonControlTransport&) = delete;
    DaemonControlTransport& operator=(const DaemonControlTransport&) = delete;
    virtual ~DaemonControlTransport() = default;

    /// Sends `request` and returns whatever status came back. Throws DaemonControlTransportError when
    /// the transfer fails. Callable from any executor, concurrently.
    virtual platform::Async<DaemonControlReply> send(DaemonControlRequest request) = 0;
};

} // namespace zentrova::app
