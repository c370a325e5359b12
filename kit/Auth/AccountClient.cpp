/*
 * Turns each account operation into one JSON request, and its answer into a typed result or an
 * AccountError. The public methods build the body and choose the path; send adds the headers, runs
 * the exchange and judges the status, so a change to error handling there reaches every operation.
 * Methods that return data pass the answer's text through AccountAnswer::parse to the decode of
 * their result type, and the five whose result is a LoginResult share sendLogin for this.
 */
#include "kit/Auth/AccountClient.hpp"

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Auth/AccountAnswer.hpp"
#include "kit/Auth/AccountWire.hpp"
#include "kit/Credentials/AccountDeletionConfirmation.hpp"
#include "kit/Credentials/DeviceRevocation.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "platform/Json.hpp"
#include "platform/crypto/SecureWipe.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::kit {

using platform::Async;
using platform::HttpResponse;
using platform::OrderedJson;
using Code = AccountError::Code;

namespace {

// Only two tags are ever sent: every language other than English gives zh-Hans.
std::string languageTag() {
    return domain::ZVLanguage::resolved() == domain::ZVLanguage::en ? "en" : "zh-Hans";
}

/// The secret in standard Base64 for the body; the plain copy the call was given is wiped.
std::string wireSecret(std::string& secret) {
    // Encoding has to come first, since the wipe overwrites the buffer it reads. The argument is
    // changed in place, so a method must not use its secret again after this call.
    auto text = Base64Coding::encode(platform::bytesOf(secret));
    platform::SecureWipe::bytes(secret.data(), secret.size());
    return text;
}

/// Adds `key` only when a value is given: the service never sees a null.
void putIfGiven(OrderedJson& body, const char* key, const std::optional<std::string>& value) {
    if (value)
        body[key] = *value;
}

// Starts from an empty object, so a body whose optional values are all absent, as signOutAll
// allows, still goes out as {}.
OrderedJson object() {
    return OrderedJson::object();
}

} // namespace

// The diagnostics object is held by pointer and must outlive the client. The body passes on the
// member serverURL because the parameter has already been moved from.
AccountClient::AccountClient(platform::Url url, std::shared_ptr<platform::HttpSession> s,
                             PeltoDiagnostics& diagnostics, std::chrono::duration<double> timeout)
    : serverURL(std::move(url))
    , session(std::move(s))
    , requestTimeout(timeout)
    , diagnostics_(&diagnostics) {
    diagnostics_->setServerURL(serverURL);
}

// Arguments are taken by value because the coroutine still needs them after it suspends, when a
// caller's temporaries may be gone. It reaches the client through this, so the client must live
// until the call ends.
Async<std::string> AccountClient::send(std::string method, std::string relativePath,
                                       std::optional<OrderedJson> body, std::optional<std::string> token,
                                       std::optional<int> acceptedStatus) const {
    // A path that gives no URL fails as invalidResponse before anything is sent.
    auto url = AccountWire::url(serverURL, relativePath);
    if (!url)
        throw AccountError(Code::invalidResponse);
    auto request = PeltoAPI::exchangeRequest(method, *url, requestTimeout);
    request.headers.set("Accept-Language", languageTag());
    if (token)
        request.headers.set("Authorization", "Bearer " + *token);
    // Calls without a body, such as logout, get no content type either. Slashes are escaped, so a
    // Base64 value a/b is written as a\/b, which a JSON reader turns back into the same text.
    if (body) {
        request.headers.set("Content-Type", "application/json");
        request.body = platform::json::writeCompact(*body, platform::SlashEscaping::escaped);
    }

    // Times the event that is recorded below for an unusable status.
    const auto started = std::chrono::steady_clock::now();
    HttpResponse response;
    std::exception_ptr failure;
    // Cancellation needs its own handler ahead of the catch-all, or the caller would see a
    // cancelled task as a network failure. Any other exception is kept and becomes a network error
    // after the handlers.
    try {
        response = co_await PeltoAPI::exchange(request, session, diagnostics_);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw AccountError::network(PeltoAPI::urlErrorCode(failure));
    // HTTP status codes start at 100, so a lower number is no real answer. The exchange did not
    // throw in this case, so the failure and its duration are recorded here before the error goes
    // to the caller.
    if (response.status < 100) {
        diagnostics_->recordHTTP(method, *url, std::nullopt,
                                 std::make_exception_ptr(AccountError(Code::invalidResponse)),
                                 std::chrono::steady_clock::now() - started);
        throw AccountError(Code::invalidResponse);
    }

    // With 202 as the accepted status, an answer of 200 counts as a failure; with none given, 200
    // to 299 all pass.
    const bool accepted = acceptedStatus ? response.status == *acceptedStatus
                                         : response.status >= 200 && response.status <= 299;
    if (accepted)
        co_return std::move(response.body);

    // Reporting does not end the call: the caller still receives the mapped error below, whatever
    // the report finds.
    DeviceRevocation::report(response.status, response.body, request, serverURL);
    auto error = AccountWire::mapError(response.status, response.body, response.headers);
    // The whole mapped error must match, status and text, so a 401 with another message is simply
    // thrown. Calls without a token, such as logins, never post, because the confirmation is built
    // from the token.
    if (token && error == AccountError::unknown(401, std::string("Account deleted")))
        AccountDeletionConfirmation(serverURL, *token).post();
    throw error;
}

// Passes no token, since these calls are what obtains a sign-in. A 2xx answer whose text is not
// JSON still fails, in parse.
Async<LoginResult> AccountClient::sendLogin(std::string relativePath, OrderedJson body) const {
    auto answer = co_await send("POST", std::move(relativePath), std::move(body), std::nullopt, std::nullopt);
    co_return LoginResult::decode(AccountAnswer::parse(answer));
}

Async<AccountCapabilities> AccountClient::capabilities() {
    auto answer = co_await send("GET", "capabilities", std::nullopt, std::nullopt, std::nullopt);
    co_return AccountCapabilities::decode(AccountAnswer::parse(answer));
}

Async<void> AccountClient::requestEmailCode(std::string email, EmailCodePurpose purpose,
                                            std::optional<std::string> token) {
    auto body = object();
    body["email"] = email;
    body["purpose"] = std::string(emailCodePurposeNames.name(purpose));
    body["lang"] = std::string(domain::ZVLanguage::resolved().rawValue());
    // Success is exactly 202 here, and the text of the answer is ignored.
    co_await send("POST", "email/code", std::move(body), std::move(token), 202);
}

Async<LoginResult> AccountClient::registerAccount(std::string email, std::string code, std::string password,
                                                  std::string publicKeyBase64, std::string secret,
                                                  DeviceDescriptor device) {
    auto body = object();
    body["email"] = email;
    body["code"] = code;
    body["password"] = password;
    body["publicKey"] = publicKeyBase64;
    // This wipes the method's own copy of the secret while the body is being built, before the
    // request starts.
    body["secret"] = wireSecret(secret);
    body["device"] = device.encode();
    co_return co_await sendLogin("account/register", std::move(body));
}

Async<LoginResult> AccountClient::login(std::string email, std::string password, DeviceDescriptor device) {
    auto body = object();
    body["email"] = email;
    body["password"] = password;
    body["device"] = device.encode();
    co_return co_await sendLogin("login", std::move(body));
}

Async<LoginResult> AccountClient::appleLogin(std::string identityToken, std::string nonce,
                                             DeviceDescriptor device) {
    auto body = object();
    body["identityToken"] = identityToken;
    body["nonce"] = nonce;
    body["device"] = device.encode();
    co_return co_await sendLogin("apple/login", std::move(body));
}

// Carries the same identity token and nonce as appleLogin, plus the public key and secret that
// registerAccount also sends.
Async<LoginResult> AccountClient::appleRegister(std::string identityToken, std::string nonce,
                                                std::string publicKeyBase64, std::string secret,
                                                DeviceDescriptor device) {
    auto body = object();
    body["identityToken"] = identityToken;
    body["nonce"] = nonce;
    body["publicKey"] = publicKeyBase64;
    body["secret"] = wireSecret(secret);
    body["device"] = device.encode();
    co_return co_await sendLogin("apple/register", std::move(body));
}

// The answer is read as a login answer, so the caller gets a LoginResult from the reset itself.
Async<LoginResult> AccountClient::resetPassword(std::string email, std::string code, std::string newPassword,
                                                DeviceDescriptor device) {
    auto body = object();
    body["email"] = email;
    body["code"] = code;
    body["newPassword"] = newPassword;
    body["device"] = device.encode();
    co_return co_await sendLogin("password/reset", std::move(body));
}

// The token travels in the header and both passwords in the body; any 2xx is success and its text
// is dropped.
Async<void> AccountClient::changePassword(std::string token, std::string current, std::string newPassword) {
    auto body = object();
    body["current"] = current;
    body["new"] = newPassword;
    co_await send("POST", "password/change", std::move(body), std::move(token), std::nullopt);
}

// The secret is always sent, the three e-mail values only when given, so a migration without them
// has a body with the single member "secret".
Async<MigrateResult> AccountClient::migrate(std::string token, std::string secret,
                                            std::optional<std::string> email, std::optional<std::string> code,
                                            std::optional<std::string> password) {
    auto body = object();
    body["secret"] = wireSecret(secret);
    putIfGiven(body, "email", email);
    putIfGiven(body, "code", code);
    putIfGiven(body, "password", password);
    auto answer = co_await send("POST", "migrate", std::move(body), std::move(token), std::nullopt);
    co_return MigrateResult::decode(AccountAnswer::parse(answer));
}

Async<AccountProfile> AccountClient::me(std::string token) {
    auto answer = co_await send("GET", "me", std::nullopt, std::move(token), std::nullopt);
    co_return AccountProfile::decode(AccountAnswer::parse(answer));
}

Async<std::vector<AccountDevice>> AccountClient::devices(std::string token) {
    auto answer = co_await send("GET", "devices", std::nullopt, std::move(token), std::nullopt);
    co_return AccountDevice::decodeList(AccountAnswer::parse(answer));
}

Async<void> AccountClient::revokeDevice(std::string token, std::string id) {
    // An empty id would leave the path "devices/", which names no single device.
    if (id.empty())
        throw AccountError(Code::invalidResponse);
    // Only the id goes through pathSegment, so the slash after "devices" remains a separator.
    co_await send("DELETE", "devices/" + AccountWire::pathSegment(id), std::nullopt, std::move(token),
                  std::nullopt);
}

// Without a body, the bearer token is all that identifies the sign-in to end.
Async<void> AccountClient::logout(std::string token) {
    co_await send("POST", "logout", std::nullopt, std::move(token), std::nullopt);
}

// Which of the proofs are present is not checked here; absent ones are left out and the service
// decides.
Async<void> AccountClient::signOutAll(std::string token, std::optional<std::string> password,
                                      std::optional<std::string> appleIdentityToken,
                                      std::optional<std::string> appleNonce) {
    auto body = object();
    putIfGiven(body, "password", password);
    putIfGiven(body, "identityToken", appleIdentityToken);
    putIfGiven(body, "nonce", appleNonce);
    co_await send("POST", "account/signout-all", std::move(body), std::move(token), std::nullopt);
}

// Unlike revokeDevice, this DELETE carries a body, which holds the proofs. If a 2xx answer cannot
// be read, the call throws although the service accepted it, so invalidResponse does not prove
// that the request had no effect.
Async<AccountDeletionResult> AccountClient::deleteAccount(std::string token,
                                                          std::optional<std::string> password,
                                                          std::optional<std::string> appleIdentityToken,
                                                          std::optional<std::string> appleNonce,
                                                          std::optional<std::string> appleAuthorizationCode) {
    auto body = object();
    putIfGiven(body, "password", password);
    putIfGiven(body, "identityToken", appleIdentityToken);
    putIfGiven(body, "nonce", appleNonce);
    putIfGiven(body, "authorizationCode", appleAuthorizationCode);
    auto answer = co_await send("DELETE", "account", std::move(body), std::move(token), std::nullopt);
    co_return AccountDeletionResult::decode(AccountAnswer::parse(answer));
}

// Needs the token alone, with no password or Apple proof as in deleteAccount.
Async<void> AccountClient::cancelDeletion(std::string token) {
    co_await send("POST", "account/delete/cancel", std::nullopt, std::move(token), std::nullopt);
}

} // namespace zentrova::kit
