#pragma once
// How a finished control request reaches the daemon's loopback control server: a small interface so
// that the control client and its callers can be tested without a network.

#include "platform/http/HttpRequest.hpp"
#include "platform/runtime/Async.hpp"

#include <string>

namespace zentrova::app {

struct DaemonControlReply {
    /// The HTTP status; 0 when the answer was not HTTP.
    int status = 0;
    /// The body exactly as received.
    std::string body;
    friend bool operator==(const DaemonControlReply&, const DaemonControlReply&) = default;
};

class DaemonControlTransport {
public:
    DaemonControlTransport() = default;
    DaemonControlTransport(const DaemonControlTransport&) = delete;
    DaemonControlTransport& operator=(const DaemonControlTransport&) = delete;
    virtual ~DaemonControlTransport() = default;

    /// Sends `request` and returns whatever status came back. Throws platform::URLError when the
    /// transfer fails (refused connection, time-out), CancellationError when the caller is cancelled.
    /// Callable from any executor, concurrently.
    virtual platform::Async<DaemonControlReply> send(platform::HttpRequest request) = 0;
};

} // namespace zentrova::app
