#include "kit/Auth/ScanLoginClient.hpp"

#include "kit/API/PeltoAPI.hpp"
#include "kit/Auth/LoginRequests.hpp"
#include "kit/Auth/ScanLoginError.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/Box.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "platform/Json.hpp"
#include "platform/crypto/SecureWipe.hpp"
#include "platform/http/URLError.hpp"
#include "platform/text/Text.hpp"

#include <cctype>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::kit {

using platform::Async;
using platform::HttpResponse;
using platform::URLError;
using WallTime = ScanLoginPending::WallTime;

namespace {

/// Reads `count` decimal digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

/// An internet date-time ("2025-05-01T10:00:00Z", "...:00+02:00"), with fractional seconds exactly
/// when `fractional` is set.
std::optional<WallTime> internetDate(std::string_view text, bool fractional) {
    auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
        text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    std::size_t at = 19;
    std::chrono::nanoseconds fraction{0};
    if (fractional) {
        if (at >= text.size() || text[at] != '.')
            return std::nullopt;
        ++at;
        std::size_t first = at;
        std::int64_t scale = 100'000'000;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            fraction += std::chrono::nanoseconds((text[at] - '0') * scale);
            scale /= 10;
            ++at;
        }
        if (at == first)
            return std::nullopt;
    }
    if (at >= text.size())
        return std::nullopt;
    int offsetMinutes = 0;
    if (text[at] == 'Z') {
        ++at;
    } else if (text[at] == '+' || text[at] == '-') {
        int sign = text[at] == '+' ? 1 : -1;
        auto oh = digits(text, at + 1, 2);
        auto om = digits(text, at + 4, 2);
        if (!oh || !om || text[at + 3] != ':' || *oh > 23 || *om > 59)
            return std::nullopt;
        offsetMinutes = sign * (*oh * 60 + *om);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;
    using namespace std::chrono;
    year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                        std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    auto time = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second) - minutes(offsetMinutes);
    return time_point_cast<system_clock::duration>(time + fraction);
}

/// With fractional seconds first, then without.
std::optional<WallTime> relayDate(std::string_view text) {
    if (auto date = internetDate(text, true))
        return date;
    return internetDate(text, false);
}

std::string encodedBody(const platform::OrderedJson& body) {
    return platform::json::writeCompact(body, platform::SlashEscaping::escaped);
}

std::string requestBody(const platform::Bytes& publicKey, const DeviceDescriptor& device) {
    platform::OrderedJson body = platform::OrderedJson::object();
    body["publicKey"] = Base64Coding::encode(publicKey);
    body["supportsV2"] = true;
    body["device"] = device.encode();
    return encodedBody(body);
}

/// The failure of a non-2xx answer.
ScanLoginError mappedError(int status, std::string_view body) {
    std::optional<std::string> error;
    if (auto parsed = platform::json::tryParse(body); parsed && parsed->is_object()) {
        auto it = parsed->find("error");
        if (it != parsed->end() && it->is_string())
            error = it->get<std::string>();
    }
    using Code = ScanLoginError::Code;
    switch (status) {
    case 401:
        return ScanLoginError(Code::deviceRevoked);
    case 409:
        if (!error || *error == "too_many_devices")
            return ScanLoginError(Code::tooManyDevices);
        return ScanLoginError::http(409);
    case 410:
        return ScanLoginError(Code::requestConsumed);
    case 400:
    case 403:
        return ScanLoginError(Code::deviceInvalid);
    case 503:
        return ScanLoginError(Code::unavailable);
    default:
        return ScanLoginError::http(status);
    }
}

struct Grant {
    std::string code;
    WallTime expiresAt;
};

/// The reply of "/v1/pairing/codes"; throws invalidResponse when it does not decode.
Grant decodeGrant(std::string_view body) {
    try {
        auto json = platform::json::parse(body);
        platform::json::requireObject(json, "pairing code");
        auto code = platform::json::requiredString(json, "code");
        auto expiresAt = relayDate(platform::json::requiredString(json, "expiresAt"));
        if (!expiresAt)
            throw platform::JsonError(platform::JsonError::Code::invalidValue, "expiresAt",
                                      "not an ISO-8601 date");
        return Grant{std::move(code), *expiresAt};
    } catch (const platform::JsonError&) {
        throw ScanLoginError(ScanLoginError::Code::invalidResponse);
    }
}

struct PollBody {
    std::string state;
    std::optional<std::string> tokenBox;
    std::optional<std::string> response;
};

PollBody decodePoll(std::string_view body) {
    try {
        auto json = platform::json::parse(body);
        platform::json::requireObject(json, "poll");
        return PollBody{platform::json::requiredString(json, "state"),
                        platform::json::optionalString(json, "tokenBox"),
                        platform::json::optionalString(json, "response")};
    } catch (const platform::JsonError&) {
        throw ScanLoginError(ScanLoginError::Code::invalidResponse);
    }
}

bool isCancelledRequest(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ScanLoginError& e) {
        return e.code == ScanLoginError::Code::network &&
               e.urlErrorCode == static_cast<int>(URLError::Code::cancelled);
    } catch (...) {
        return false;
    }
}

/// The account secret sealed by the phone; throws decryptionFailed for anything but 32 bytes.
SecureSecret openedSecret(const std::optional<std::string>& response, const platform::Bytes& secretKey) {
    if (!response)
        throw ScanLoginError(ScanLoginError::Code::decryptionFailed);
    std::optional<SecureSecret> secret;
    try {
        auto bundle = Base64Coding::decode(*response, Base64Variant::base64);
        secret.emplace(Box::decryptSecureSecret(bundle, secretKey));
    } catch (const std::exception&) {
        throw ScanLoginError(ScanLoginError::Code::decryptionFailed);
    }
    if (secret->count() != 32) {
        secret->wipe();
        throw ScanLoginError(ScanLoginError::Code::decryptionFailed);
    }
    return *secret;
}

/// The access token sealed by the relay.
std::string openedToken(const std::optional<std::string>& tokenBox, const platform::Bytes& secretKey) {
    platform::Bytes bundle;
    try {
        if (!tokenBox)
            throw ScanLoginError(ScanLoginError::Code::invalidResponse);
        bundle = Base64Coding::decode(*tokenBox, Base64Variant::base64);
    } catch (const Base64CodingError&) {
        throw ScanLoginError(ScanLoginError::Code::invalidResponse);
    }
    platform::Bytes plaintext;
    try {
        plaintext = Box::decrypt(bundle, secretKey);
    } catch (const BoxError&) {
        throw ScanLoginError(ScanLoginError::Code::decryptionFailed);
    }
    std::string token = platform::textOf(plaintext);
    platform::SecureWipe::bytes(plaintext);
    if (token.empty() || !platform::text::isValidUTF8(token)) {
        platform::SecureWipe::bytes(token.data(), token.size());
        throw ScanLoginError(ScanLoginError::Code::decryptionFailed);
    }
    return token;
}

} // namespace

static_assert(ScanLoginClient::clientHeader == PeltoAPI::clientHeader);

ScanLoginClient::ScanLoginClient(platform::Url url, std::shared_ptr<platform::HttpSession> s,
                                 PeltoDiagnostics& d)
    : serverURL(std::move(url))
    , session(std::move(s))
    , diagnostics(&d) {
    diagnostics->setServerURL(serverURL);
}

Async<std::string> ScanLoginClient::send(std::string_view route, std::string body) const {
    auto url = LoginRequests::url(serverURL, route);
    if (!url)
        throw ScanLoginError(ScanLoginError::Code::invalidServerURL);
    // The computer has no token yet and is no relay API client: no bearer, no epoch header.
    auto request = PeltoAPI::exchangeRequest("POST", *url, requestTimeout, std::move(body));

    const auto started = std::chrono::steady_clock::now();
    HttpResponse response;
    std::exception_ptr failure;
    try {
        response = co_await PeltoAPI::exchange(std::move(request), session, diagnostics);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw ScanLoginError::network(PeltoAPI::urlErrorCode(failure));
    if (response.status < 100) {
        auto notHTTP = std::make_exception_ptr(ScanLoginError(ScanLoginError::Code::invalidResponse));
        diagnostics->recordHTTP("POST", *url, std::nullopt, notHTTP,
                                std::chrono::steady_clock::now() - started);
        std::rethrow_exception(notHTTP);
    }
    if (response.status >= 200 && response.status <= 299)
        co_return std::move(response.body);
    throw mappedError(response.status, response.body);
}

Async<ScanLoginPending> ScanLoginClient::begin(DeviceDescriptor device) const {
    auto seed = SecureSecret::random(32);
    if (!seed)
        throw ScanLoginError(ScanLoginError::Code::invalidResponse);

    ScanLoginPending pending;
    std::exception_ptr failure;
    try {
        pending.keyPair = Box::keyPair(*seed);
        auto registered = co_await send(requestRoute, requestBody(pending.keyPair.publicKey, device));
        if (registered.empty())
            throw ScanLoginError(ScanLoginError::Code::invalidResponse);

        std::exception_ptr codeFailure;
        try {
            platform::OrderedJson body = platform::OrderedJson::object();
            body["publicKey"] = Base64Coding::encode(pending.keyPair.publicKey);
            auto grant = decodeGrant(co_await send(pairingCodeRoute, encodedBody(body)));
            if (!LoginRequests::isPairingCode(grant.code))
                throw ScanLoginError(ScanLoginError::Code::invalidResponse);
            pending.code = std::move(grant.code);
            pending.expiresAt = grant.expiresAt;
        } catch (...) {
            codeFailure = std::current_exception();
        }
        if (codeFailure) {
            if (LoginRequests::isCancellation(codeFailure))
                throw platform::CancellationError();
            if (isCancelledRequest(codeFailure))
                std::rethrow_exception(codeFailure);
            // The QR code alone still lets the phone approve.
            diagnostics->recordPairing("scan.code-unavailable");
            pending.code.reset();
            pending.expiresAt = std::chrono::system_clock::now() + ScanLoginPending::ttl;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    seed->wipe();
    if (failure)
        std::rethrow_exception(failure);
    co_return pending;
}

Async<ScanLoginPoll> ScanLoginClient::poll(ScanLoginPending pending, DeviceDescriptor device) const {
    auto reply = co_await send(requestRoute, requestBody(pending.keyPair.publicKey, device));
    auto body = decodePoll(reply);
    if (body.state == "requested")
        co_return ScanLoginPoll::requested();
    if (body.state != "authorized")
        throw ScanLoginError(ScanLoginError::Code::invalidResponse);
    auto secret = openedSecret(body.response, pending.keyPair.secretKey);
    std::string token;
    try {
        token = openedToken(body.tokenBox, pending.keyPair.secretKey);
    } catch (...) {
        secret.wipe();
        throw;
    }
    co_return ScanLoginPoll::authorized(std::move(token), std::move(secret));
}

} // namespace zentrova::kit
