/*
 * Builds single HTTP requests and sends them over a given session, turning what happens into a
 * response or an exception and a diagnostics record. A request from exchangeRequest can go
 * straight into exchange, which makes one attempt and leaves retries and the judgement of HTTP
 * error statuses to its caller. When a transfer throws, urlErrorCode reduces the exception to a
 * plain number.
 */
#include "kit/API/PeltoAPI.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::kit {

using platform::Async;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::URLError;

// An absent token or body leaves out its header as well, so a request without a JSON body has no
// Content-Type.
HttpRequest PeltoAPI::exchangeRequest(std::string method, platform::Url url,
                                      std::chrono::duration<double> timeout,
                                      std::optional<std::string> jsonBody,
                                      std::optional<std::string> bearerToken) {
    HttpRequest request(std::move(url), std::move(method));
    request.timeoutInterval = timeout;
    request.headers.set("X-Pelto-Client", std::string(clientHeader));
    if (bearerToken)
        request.headers.set("Authorization", "Bearer " + *bearerToken);
    if (jsonBody) {
        request.headers.set("Content-Type", "application/json");
        request.body = std::move(jsonBody);
    }
    return request;
}

// Diagnostics may be null, which turns recording off; the session is used unchecked and must be
// set.
Async<HttpResponse> PeltoAPI::exchange(HttpRequest request, std::shared_ptr<platform::HttpSession> session,
                                       PeltoDiagnostics* diagnostics) {
    // Method and URL are copied now because the request is moved into the session below, yet the
    // records still need them.
    const std::string method = request.method.empty() ? "GET" : request.method;
    const platform::Url url = request.url;
    const auto started = std::chrono::steady_clock::now();
    HttpResponse response;
    std::exception_ptr thrown;
    try {
        response = co_await session->data(std::move(request));
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown) {
        if (diagnostics)
            diagnostics->recordHTTP(method, url, std::nullopt, thrown,
                                    std::chrono::steady_clock::now() - started);
        // Transport errors that amount to a cancellation are unified into CancellationError, so
        // callers have one type to catch. The record above keeps the original exception.
        if (platform::isCancellation(thrown))
            throw platform::CancellationError();
        std::rethrow_exception(thrown);
    }
    // A status below 100 is returned to the caller without a record.
    if (diagnostics && response.status >= 100)
        diagnostics->recordHTTP(method, url, response.status, nullptr,
                                std::chrono::steady_clock::now() - started);
    co_return response;
}

// Null and exceptions other than URLError both give the code for unknown. Rethrowing is how the
// type inside an exception_ptr can be inspected.
int PeltoAPI::urlErrorCode(const std::exception_ptr& failure) {
    if (!failure)
        return static_cast<int>(URLError::Code::unknown);
    try {
        std::rethrow_exception(failure);
    } catch (const URLError& e) {
        return e.rawCode();
    } catch (...) {
        return static_cast<int>(URLError::Code::unknown);
    }
}

} // namespace zentrova::kit
