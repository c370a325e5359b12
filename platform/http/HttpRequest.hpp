#pragma once
// One HTTP request as a session sends it: method, URL, header fields in wire order, an optional body
// and an optional idle time-out of its own.

#include "platform/Url.hpp"
#include "platform/http/HttpHeaders.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace zentrova::platform {

struct HttpRequest {
    HttpRequest() = default;
    explicit HttpRequest(Url u, std::string m = "GET")
        : method(std::move(m))
        , url(std::move(u)) {}

    std::string method = "GET";
    Url url;
    HttpHeaders headers;
    std::optional<std::string> body;
    /// The longest time without progress (no byte sent or received) before the transfer fails with
    /// timedOut; the session's own limit applies as well, the shorter one wins.
    std::optional<std::chrono::duration<double>> timeoutInterval;
    /// The longest answer body accepted: a longer one fails while it arrives with
    /// dataLengthExceedsMaximum, so the caller never holds more than this.
    std::optional<std::size_t> maxResponseBytes;
};

} // namespace zentrova::platform
