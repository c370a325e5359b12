/*
 * Turns four account operations into HTTP exchanges with the server, and the answers into values
 * or typed errors. Each operation builds its JSON body, if it has one, and awaits perform, which
 * joins the route to the server URL, sends the request and hands back the body only for a 2xx
 * status. Other statuses leave perform as exceptions made by serviceCode and mappedError, so the
 * operations themselves hold no status checks. Where an operation needs a value from the answer,
 * member reads it out of the body.
 */
#include "kit/Auth/HTTPAppleAccountClient.hpp"

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Auth/AppleAccountError.hpp"
#include "kit/Auth/LoginRequests.hpp"
#include "kit/Credentials/DeviceRevocation.hpp"
#include "platform/Json.hpp"
#include "platform/http/URLError.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::kit {

using platform::Async;
using platform::HttpResponse;
using platform::URLError;
using Code = AppleAccountError::Code;

namespace {

std::string encoded(const platform::OrderedJson& body) {
    return platform::json::writeCompact(body, platform::SlashEscaping::escaped);
}

// The body holds the identity token and the nonce only; an authorization code is sent by
// deleteAccount alone.
std::string tokenBody(const AppleAuthorization& authorization, const std::string& nonce) {
    platform::OrderedJson body = platform::OrderedJson::object();
    body["identityToken"] = authorization.identityToken;
    body["nonce"] = nonce;
    return encoded(body);
}

/// The service's error code of a failed answer, "" when the body has none.
std::string serviceCode(std::string_view body) {
    // A body that is not JSON, a JSON array and {"error": 5} all give "", which leaves the mapping
    // to go by the status.
    auto parsed = platform::json::tryParse(body);
    if (!parsed || !parsed->is_object())
        return {};
    auto it = parsed->find("error");
    return it != parsed->end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The status picks the error, and the code changes the kind only under 403. For example, 403 with
// "apple_reauth_required" gives appleReauthRequired, while 401 with the same code gives rejected
// carrying that code; 302 and 500 both fall to server with their number.
AppleAccountError mappedError(int status, const std::string& code) {
    switch (status) {
    case 409:
        return AppleAccountError::conflict(code);
    case 403:
        if (code == "apple_reauth_required")
            return AppleAccountError(Code::appleReauthRequired);
        if (code == "apple_identity_mismatch")
            return AppleAccountError(Code::appleIdentityMismatch);
        return AppleAccountError::rejected(code);
    case 401:
        return AppleAccountError::rejected(code);
    case 503:
        return AppleAccountError(Code::serviceUnavailable);
    case 429:
        return AppleAccountError(Code::rateLimited);
    default:
        return AppleAccountError::server(status);
    }
}

/// The required member of a success body; invalidResponse when it is missing or of another kind.
template <typename Read>
auto member(std::string_view body, Read&& read) {
    // The read callback runs inside the try too, so a missing or mistyped member ends in the same
    // error as text that does not parse. The plain auto return type yields a value, so no
    // reference to the local json escapes.
    try {
        auto json = platform::json::parse(body);
        platform::json::requireObject(json, "answer");
        return read(json);
    } catch (const platform::JsonError&) {
        throw AppleAccountError(Code::invalidResponse);
    }
}

} // namespace

// The constant is declared in two classes; changing just one of them stops the build here.
static_assert(HTTPAppleAccountClient::clientHeader == PeltoAPI::clientHeader);

HTTPAppleAccountClient::HTTPAppleAccountClient(platform::Url url, std::shared_ptr<platform::HttpSession> s)
    : serverURL(std::move(url))
    , session(std::move(s)) {}

// The body and the token are taken by value so that the coroutine owns them while it is suspended.
// The path stays a view, so its text must outlive the awaited call, as the string literals passed
// by the callers do.
Async<std::string> HTTPAppleAccountClient::perform(std::string method, std::string_view path,
                                                   std::optional<std::string> body,
                                                   std::optional<std::string> bearerToken) const {
    auto url = LoginRequests::url(serverURL, path);
    if (!url)
        throw AppleAccountError(Code::invalidResponse);
    auto request = PeltoAPI::exchangeRequest(std::move(method), *url, requestTimeout, std::move(body),
                                             std::move(bearerToken));
    // Every resolved language other than en asks for "zh-Hans".
    request.headers.set("Accept-Language",
                        domain::ZVLanguage::resolved() == domain::ZVLanguage::en ? "en" : "zh-Hans");

    HttpResponse response;
    std::exception_ptr failure;
    // The cancellation clause has to precede the catch-all, which would otherwise store a
    // cancelled task among the failures that are mapped to network errors below.
    try {
        response = co_await PeltoAPI::exchange(request, session);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const int code = PeltoAPI::urlErrorCode(failure);
        // A request that the loading system cancelled ends like a cancelled task.
        if (code == static_cast<int>(URLError::Code::cancelled))
            throw platform::CancellationError();
        throw AppleAccountError::network(code);
    }
    // A status below 100 is no HTTP status, so it counts as an unusable answer and not as a server
    // error.
    if (response.status < 100)
        throw AppleAccountError(Code::invalidResponse);
    if (response.status >= 200 && response.status <= 299)
        co_return std::move(response.body);
    // The report comes before the throw and needs the request that was sent, which is why the
    // exchange above is given the request without moving it.
    DeviceRevocation::report(response.status, response.body, request, serverURL);
    throw mappedError(response.status, serviceCode(response.body));
}

Async<std::string> HTTPAppleAccountClient::nonce() const {
    std::optional<std::string> noBody;
    std::optional<std::string> noBearer;
    auto body = co_await perform("GET", "/v1/kx/apple/nonce", noBody, noBearer);
    co_return member(
        body, [](const platform::Json& json) { return platform::json::requiredString(json, "nonce"); });
}

Async<bool> HTTPAppleAccountClient::lookup(AppleAuthorization authorization, std::string nonce) const {
    std::optional<std::string> request = tokenBody(authorization, nonce);
    std::optional<std::string> noBearer;
    // No bearer token goes with this call: the identity token and nonce in the body stand for the
    // caller.
    auto body = co_await perform("POST", "/v1/kx/apple/lookup", request, noBearer);
    co_return member(body,
                     [](const platform::Json& json) { return platform::json::requiredBool(json, "exists"); });
}

Async<AppleLinkOutcome> HTTPAppleAccountClient::link(AppleAuthorization authorization, std::string nonce,
                                                     std::string bearerToken) const {
    std::optional<std::string> request = tokenBody(authorization, nonce);
    std::optional<std::string> bearer = bearerToken;
    // The answer's body is dropped: any 2xx status means linked, and a refusal such as 409 arrives
    // as an exception from perform.
    co_await perform("POST", "/v1/kx/apple/link", request, bearer);
    co_return AppleLinkOutcome::linked;
}

Async<AppleServerDeleteResult>
HTTPAppleAccountClient::deleteAccount(std::string bearerToken,
                                      std::optional<AppleAuthorization> authorization,
                                      std::optional<std::string> nonce) const {
    platform::OrderedJson body = platform::OrderedJson::object();
    // The nonce and the authorization code travel only along with an identity token. Without an
    // authorization the request still has a body, the empty object "{}", even if a nonce was
    // passed.
    if (authorization) {
        body["identityToken"] = authorization->identityToken;
        if (nonce)
            body["nonce"] = *nonce;
        if (authorization->authorizationCode)
            body["authorizationCode"] = *authorization->authorizationCode;
    }
    std::optional<std::string> request = encoded(body);
    std::optional<std::string> bearer = bearerToken;
    auto reply = co_await perform("DELETE", "/v1/kx/account", request, bearer);
    // A 2xx answer must still hold a boolean appleRevoked; without it the call ends in
    // invalidResponse, not in a default of false.
    co_return AppleServerDeleteResult{member(reply, [](const platform::Json& json) {
        return platform::json::requiredBool(json, "appleRevoked");
    })};
}

} // namespace zentrova::kit
