#include "kit/Auth/PairingCodeClient.hpp"

#include "kit/API/PeltoAPI.hpp"
#include "kit/Auth/LoginRequests.hpp"
#include "kit/Credentials/DeviceRevocation.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Wire/PairingCodeError.hpp"
#include "platform/Json.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::kit {

using platform::Async;
using platform::HttpResponse;
using Code = PairingCodeError::Code;

namespace {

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

static_assert(PairingCodeClient::clientHeader == PeltoAPI::clientHeader);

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

    platform::OrderedJson body = platform::OrderedJson::object();
    body["code"] = code;
    auto request = PeltoAPI::exchangeRequest(
        "POST", *url, requestTimeout, platform::json::writeCompact(body, platform::SlashEscaping::escaped),
        credentials.token);

    HttpResponse response;
    std::exception_ptr failure;
    try {
        response = co_await PeltoAPI::exchange(request, session, diagnostics);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        diagnostics->recordPairing("resolve.failed", failure);
        throw PairingCodeError::network(PeltoAPI::urlErrorCode(failure));
    }
    if (response.status < 100) {
        auto notHTTP = PairingCodeError(Code::invalidResponse);
        diagnostics->recordPairing("resolve.failed", std::make_exception_ptr(notHTTP));
        throw notHTTP;
    }

    auto answered = PeltoDiagnosticEvent::make("pairing.resolve.response");
    answered.path = std::string(resolvePath);
    answered.statusCode = response.status;
    diagnostics->record(std::move(answered));

    if (response.status >= 200 && response.status <= 299) {
        std::exception_ptr undecoded;
        platform::Bytes key;
        try {
            key = decodedKey(response.body);
        } catch (const PairingCodeError&) {
            undecoded = std::current_exception();
        } catch (const std::exception& e) {
            undecoded = std::make_exception_ptr(PairingCodeError::decoding(e.what()));
        }
        if (undecoded) {
            diagnostics->recordPairing("resolve.failed", undecoded);
            std::rethrow_exception(undecoded);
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
