#pragma once
// The HTTP client of the account service. Every operation is one request under "/v1/kx/" of the
// server URL through the login clients' one request path (PeltoAPI::exchange): the client header,
// the interface language, the bearer token when the operation carries one, a compact JSON body, a
// 20 s time-out and one "http" event in the diagnostics ring. Every failure ends as one AccountError
// (or CancellationError); nothing is retried or cached, and the client holds no mutable state, so
// any number of calls may run at once from any executor.
//
// A failed answer that reports the device revoked broadcasts the revocation (DeviceRevocation); a 401
// "Account deleted" to a call that carried a token posts AccountDeletionConfirmation.

#include "kit/Auth/AccountAPI.hpp"
#include "platform/JsonFwd.hpp"
#include "platform/Url.hpp"
#include "platform/http/HttpSession.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

class PeltoDiagnostics;

class AccountClient final : public AccountAPI {
public:
    static constexpr std::chrono::seconds defaultRequestTimeout{20};

    /// `requestTimeout` is the longest a request may go without progress before it fails with
    /// network(timedOut). Hands the server URL to the diagnostics ring.
    AccountClient(platform::Url serverURL, std::shared_ptr<platform::HttpSession> session,
                  PeltoDiagnostics& diagnostics,
                  std::chrono::duration<double> requestTimeout = defaultRequestTimeout);

    using AccountAPI::requestEmailCode;

    platform::Async<AccountCapabilities> capabilities() override;
    platform::Async<void> requestEmailCode(std::string email, EmailCodePurpose purpose,
                                           std::optional<std::string> token) override;
    platform::Async<LoginResult> registerAccount(std::string email, std::string code, std::string password,
                                                 std::string publicKeyBase64, std::string secret,
                                                 DeviceDescriptor device) override;
    platform::Async<LoginResult> login(std::string email, std::string password,
                                       DeviceDescriptor device) override;
    platform::Async<LoginResult> appleLogin(std::string identityToken, std::string nonce,
                                            DeviceDescriptor device) override;
    platform::Async<LoginResult> appleRegister(std::string identityToken, std::string nonce,
                                               std::string publicKeyBase64, std::string secret,
                                               DeviceDescriptor device) override;
    platform::Async<LoginResult> resetPassword(std::string email, std::string code, std::string newPassword,
                                               DeviceDescriptor device) override;
    platform::Async<void> changePassword(std::string token, std::string current,
                                         std::string newPassword) override;
    platform::Async<MigrateResult> migrate(std::string token, std::string secret,
                                           std::optional<std::string> email, std::optional<std::string> code,
                                           std::optional<std::string> password) override;
    platform::Async<AccountProfile> me(std::string token) override;
    platform::Async<std::vector<AccountDevice>> devices(std::string token) override;
    platform::Async<void> revokeDevice(std::string token, std::string id) override;
    platform::Async<void> logout(std::string token) override;
    platform::Async<void> signOutAll(std::string token, std::optional<std::string> password,
                                     std::optional<std::string> appleIdentityToken,
                                     std::optional<std::string> appleNonce) override;
    platform::Async<AccountDeletionResult>
    deleteAccount(std::string token, std::optional<std::string> password,
                  std::optional<std::string> appleIdentityToken, std::optional<std::string> appleNonce,
                  std::optional<std::string> appleAuthorizationCode) override;
    platform::Async<void> cancelDeletion(std::string token) override;

    const platform::Url serverURL;
    const std::shared_ptr<platform::HttpSession> session;
    const std::chrono::duration<double> requestTimeout;

private:
    /// The one pipeline: sends `method` to `relativePath` with `body` (compact JSON, absent members
    /// left out) and the bearer `token` when given, and returns the body of a successful answer:
    /// exactly `acceptedStatus` when given, else any 2xx.
    platform::Async<std::string> send(std::string method, std::string relativePath,
                                      std::optional<platform::OrderedJson> body,
                                      std::optional<std::string> token,
                                      std::optional<int> acceptedStatus) const;
    /// `send` and the login answer read into a LoginResult.
    platform::Async<LoginResult> sendLogin(std::string relativePath, platform::OrderedJson body) const;

    PeltoDiagnostics* diagnostics_;
};

} // namespace zentrova::kit
