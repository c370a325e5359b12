#include "kit/Auth/PairingCodeClient.hpp"

#include "kit/Auth/DeviceRevocation.hpp"
#include "kit/Auth/LoginRequests.hpp"
#include "kit/Auth/PairingCodeError.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "platform/Json.hpp"
#include "platform/http/URLError.hpp"

#include <cmath>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::kit {

using platform::Async;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::URLError;
using Code = PairingCodeError::Code;

namespace {

std::int64_t milliseconds(double seconds) {
    return static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}

/// The "http" event of one exchange: its status, or the transport failure.
void recordExchange(PeltoDiagnostics& diagnostics, const platform::Url& url, std::optional<int> status,
                    const std::exception_ptr& failure, double seconds) {
    auto event = PeltoDiagnosticEvent::make("http");
    event.method = "POST";
    event.path = PeltoDiagnostics::redactedPath(url);
    event.statusCode = status;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const URLError& e) {
            event.errorCode = e.rawCode();
            event.errorDomain = std::string(URLError::domain);
            event.rawReason = PeltoDiagnostics::redactedReason(e.what());
        } catch (const std::exception& e) {
            event.rawReason = PeltoDiagnostics::redactedReason(e.what());
        } catch (...) {
            event.rawReason = "unknown error";
        }
    }
    event.durationMilliseconds = milliseconds(seconds);
    diagnostics.record(std::move(event));
}

/// {"error", "reason"}, both optional texts; nothing when the body is not that shape.
struct ErrorResponse {
    std::optional<std::string> error;
    std::optional<std::string> reason;
};

std::optional<ErrorResponse> decodeErrorResponse(std::string_view body) {
    try {
        auto json = platform::json::parse(body);
        platform::json::requireObject(json, "error answer");
        return ErrorResponse{platform::json::optionalString(json, "error"),
                             platform::json::optionalString(json, "reason")};
    } catch (const platform::JsonError&) {
        return std::nullopt;
    }
}

/// The key of a 2xx answer; throws PairingCodeError(invalidPublicKey) or the decoder's error.
platform::Bytes decodedKey(std::string_view body) {
    auto json = platform::json::parse(body);
    platform::json::requireObject(json, "resolution");
    auto key = Base64Coding::decode(platform::json::requiredString(json, "publicKey"), Base64Variant::base64);
    if (key.size() != 32)
        throw PairingCodeError(Code::invalidPublicKey);
    return key;
}

} // namespace

PairingCodeClient::PairingCodeClient(Credentials c, std::shared_ptr<platform::HttpSession> s,
                                     PeltoDiagnostics& d)
    : credentials(std::move(c))
    , session(std::move(s))
    , diagnostics(&d) {
    diagnostics->setServerURL(credentials.serverURL);
}

Async<PairingCodeResolution> PairingCodeClient::resolve(std::string typed) const {
    diagnostics->recordPairing("resolve.started");
    const std::string code = LoginRequests::trimmed(typed);
    if (!LoginRequests::isPairingCode(code))
        throw PairingCodeError(Code::invalidCode);
    auto url = LoginRequests::url(credentials.serverURL, resolvePath);
    if (!url)
        throw PairingCodeError(Code::invalidURL);

    HttpRequest request(*url, "POST");
    request.timeoutInterval = requestTimeout;
    request.headers.set("Authorization", "Bearer " + credentials.token);
    request.headers.set("X-Pelto-Client", std::string(clientHeader));
    request.headers.set("Content-Type", "application/json");
    platform::OrderedJson body = platform::OrderedJson::object();
    body["code"] = code;
    request.body = platform::json::writeCompact(body, platform::SlashEscaping::escaped);

    const auto started = std::chrono::steady_clock::now();
    HttpResponse response;
    std::exception_ptr thrown;
    try {
        response = co_await session->data(request);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown) {
        recordExchange(*diagnostics, *url, std::nullopt, thrown, LoginRequests::secondsSince(started));
        if (LoginRequests::isCancellation(thrown))
            throw platform::CancellationError();
        diagnostics->recordPairing("resolve.failed", thrown);
        try {
            std::rethrow_exception(thrown);
        } catch (const URLError& e) {
            throw PairingCodeError::network(e.rawCode());
        } catch (...) {
            throw PairingCodeError::network(static_cast<int>(URLError::Code::unknown));
        }
    }
    if (response.status < 100) {
        auto failure = PairingCodeError(Code::invalidResponse);
        diagnostics->recordPairing("resolve.failed", std::make_exception_ptr(failure));
        throw failure;
    }

    recordExchange(*diagnostics, *url, response.status, nullptr, LoginRequests::secondsSince(started));
    auto answered = PeltoDiagnosticEvent::make("pairing.resolve.response");
    answered.path = std::string(resolvePath);
    answered.statusCode = response.status;
    diagnostics->record(std::move(answered));

    if (response.status >= 200 && response.status <= 299) {
        std::exception_ptr failure;
        platform::Bytes key;
        try {
            key = decodedKey(response.body);
        } catch (const PairingCodeError&) {
            failure = std::current_exception();
        } catch (const std::exception& e) {
            failure = std::make_exception_ptr(PairingCodeError::decoding(e.what()));
        }
        if (failure) {
            diagnostics->recordPairing("resolve.failed", failure);
            std::rethrow_exception(failure);
        }
        diagnostics->recordPairing("resolve.succeeded");
        co_return PairingCodeResolution{code, std::move(key)};
    }

    if (DeviceRevocation::report(response.status, response.body, request, credentials.serverURL))
        throw PairingCodeError::http(401, std::string("device_revoked"));
    auto errorBody = decodeErrorResponse(response.body);
    if (response.status == 401) {
        diagnostics->recordPairing("resolve.unauthorized");
        throw PairingCodeError(Code::unauthorized);
    }
    if (response.status == 429) {
        diagnostics->recordPairing("resolve.rate-limited");
        throw PairingCodeError(Code::tooManyAttempts);
    }
    PairingCodeError rejected =
        response.status == 404 || response.status == 410
            ? PairingCodeError(errorBody && errorBody->reason == "expired" ? Code::expired
                                                                           : Code::invalidCode)
            : PairingCodeError::http(response.status, errorBody ? errorBody->error : std::nullopt);
    diagnostics->recordPairing("resolve.rejected", std::make_exception_ptr(rejected));
    throw rejected;
}

} // namespace zentrova::kit
