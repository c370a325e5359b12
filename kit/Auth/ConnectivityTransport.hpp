#pragma once
// How the server connectivity check sends its probes: one GET, the whole answer back. The relay's
// HTTP session implements it in the application; tests answer with scripted responses.

#include "platform/Error.hpp"
#include "platform/Url.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::kit {

class ConnectivityTransport {
public:
    struct Request {
        platform::Url url;
        std::string method = "GET";
        /// Header fields in the order they are sent.
        std::vector<std::pair<std::string, std::string>> headers;
        /// The longest time the request may go without progress.
        std::chrono::duration<double> timeout{60};
    };

    struct Response {
        int status = 0;
        std::string body;
    };

    /// The request failed to load (no connection, time-out, host not found, TLS failure, ...), with
    /// the platform's URL-loading error code.
    class LoadingError : public Error {
    public:
        explicit LoadingError(int code, const std::string& detail = {});
        int code;
    };

    ConnectivityTransport() = default;
    ConnectivityTransport(const ConnectivityTransport&) = delete;
    ConnectivityTransport& operator=(const ConnectivityTransport&) = delete;
    virtual ~ConnectivityTransport() = default;

    /// Sends `request` and waits for the complete body. Nothing when the answer is not an HTTP
    /// response. Throws LoadingError for a failed load; other errors (a cancelled task) pass through.
    virtual platform::Async<std::optional<Response>> send(Request request) = 0;
};

} // namespace zentrova::kit
