// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/Usage/LiteLLMPriceFetcher.hpp"

#include "app/Usage/UsagePriceFetchError.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/http/URLError.hpp"

namespace zentrova::app {

LiteLLMPriceFetcher::LiteLLMPriceFetcher(platform::Url url, std::chrono::milliseconds timeout,
                                         std::shared_ptr<platform::HttpSession> session)
    : url_(std::move(url))
    , timeout_(timeout)
    , session_(std::move(session)) {}

platform::Async<std::string> LiteLLMPriceFetcher::fetchLiteLLM() const {
    auto request = kit::PeltoAPI::exchangeRequest("GET", url_, std::chrono::duration<double>(timeout_));
    request.headers.set("Accept", "application/json");
    // A list larger than this is not a price list; its body is never held whole.
    request.maxResponseBytes = maxBodyBytes;
    // Stays empty when exchange throws, so it may be read only after tooLarge has been ruled out.
    std::optional<platform::HttpResponse> response;
    bool tooLarge = false;
    try {
        response = co_await kit::PeltoAPI::exchange(std::move(request), session_);
    } catch (const platform::URLError& error) {
        // Only the over-length error is absorbed here and reported below like a bad answer. Other
        // transport errors reach the caller unchanged.
        if (error.code != platform::URLError::Code::dataLengthExceedsMaximum)
            throw;
        tooLarge = true;
    }
    // tooLarge must be tested first, because the later terms dereference response. An empty body
    // fails even with status 200. A body of exactly 16,777,216 bytes passes, and one byte more
    // fails.
    if (tooLarge || response->status < 200 || response->status > 299 || response->body.empty() ||
        response->body.size() > maxBodyBytes)
        throw UsagePriceFetchError();
    co_return std::move(response->body);
}

} // namespace zentrova::app
