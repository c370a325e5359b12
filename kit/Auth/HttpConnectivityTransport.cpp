/*
 * Sends one probe as an HTTP exchange and translates its outcome into the terms of the
 * connectivity check: a response, nothing, or a LoadingError.
 */
#include "kit/Auth/HttpConnectivityTransport.hpp"

#include "kit/API/PeltoAPI.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/http/URLError.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::kit {

HttpConnectivityTransport::HttpConnectivityTransport(std::shared_ptr<platform::HttpSession> session)
    : session_(std::move(session)) {}

platform::Async<std::optional<ConnectivityTransport::Response>>
HttpConnectivityTransport::send(Request request) {
    auto http = PeltoAPI::exchangeRequest(request.method, request.url, request.timeout);
    // Set after the request is built, so a probe's own header is applied on top of what
    // exchangeRequest prepared.
    for (const auto& [name, value] : request.headers)
        http.headers.set(name, value);
    platform::HttpResponse response;
    // Only URLError is translated; a cancellation or any other exception passes through unchanged.
    try {
        response = co_await PeltoAPI::exchange(std::move(http), session_);
    } catch (const platform::URLError& e) {
        throw LoadingError(e.rawCode(), e.detail);
    }
    // A status below 100, such as 0, is no HTTP answer and is returned as nothing.
    if (response.status < 100)
        co_return std::nullopt;
    co_return Response{response.status, std::move(response.body)};
}

} // namespace zentrova::kit
