#pragma once
// The account service as every caller holds it: the sixteen operations of e-mail codes, sign-ins,
// passwords, the earlier identity's migration, the profile, devices, sign-out and deletion. The
// production client (AccountClient) and test fakes conform to it; callers never hold HTTP.
//
// Every operation fails with AccountError, or with CancellationError when the calling task is
// cancelled. No operation retries; a `token` argument is the account's bearer token.

#include "kit/Auth/AccountCapabilities.hpp"
#include "kit/Auth/AccountDeletionResult.hpp"
#include "kit/Auth/AccountDevice.hpp"
#include "kit/Auth/AccountProfile.hpp"
#include "kit/Auth/DeviceDescriptor.hpp"
#include "kit/Auth/EmailCodePurpose.hpp"
#include "kit/Auth/LoginResult.hpp"
#include "kit/Auth/MigrateResult.hpp"
#include "platform/runtime/Async.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

class AccountAPI {
public:
    AccountAPI() = default;
    AccountAPI(const AccountAPI&) = delete;
    AccountAPI& operator=(const AccountAPI&) = delete;
    virtual ~AccountAPI() = default;

    virtual platform::Async<AccountCapabilities> capabilities() = 0;
    /// Sends a code to `email`; with `token` for a signed-in account.
    virtual platform::Async<void> requestEmailCode(std::string email, EmailCodePurpose purpose,
                                                   std::optional<std::string> token) = 0;
    /// A new account for `email` with the e-mailed `code`, its first password and the new account
    /// secret with its Ed25519 public key.
    virtual platform::Async<LoginResult> registerAccount(std::string email, std::string code,
                                                         std::string password, std::string publicKeyBase64,
                                                         std::string secret, DeviceDescriptor device) = 0;
    virtual platform::Async<LoginResult> login(std::string email, std::string password,
                                               DeviceDescriptor device) = 0;
    virtual platform::Async<LoginResult> appleLogin(std::string identityToken, std::string nonce,
                                                    DeviceDescriptor device) = 0;
    virtual platform::Async<LoginResult> appleRegister(std::string identityToken, std::string nonce,
                                                       std::string publicKeyBase64, std::string secret,
                                                       DeviceDescriptor device) = 0;
    virtual platform::Async<LoginResult> resetPassword(std::string email, std::string code,
                                                       std::string newPassword, DeviceDescriptor device) = 0;
    virtual platform::Async<void> changePassword(std::string token, std::string current,
                                                 std::string newPassword) = 0;
    /// Migrates the earlier product's identity of `token` with its `secret`, proved by an e-mail
    /// account (address, code, password) or by nothing for Apple.
    virtual platform::Async<MigrateResult> migrate(std::string token, std::string secret,
                                                   std::optional<std::string> email,
                                                   std::optional<std::string> code,
                                                   std::optional<std::string> password) = 0;
    virtual platform::Async<AccountProfile> me(std::string token) = 0;
    virtual platform::Async<std::vector<AccountDevice>> devices(std::string token) = 0;
    /// Signs the device `id` out; an empty id fails with invalidResponse before any request.
    virtual platform::Async<void> revokeDevice(std::string token, std::string id) = 0;
    /// Revokes this device's token (invalidCredentials when the service no longer knows it,
    /// deviceRevoked for a revoked device).
    virtual platform::Async<void> logout(std::string token) = 0;
    virtual platform::Async<void> signOutAll(std::string token, std::optional<std::string> password,
                                             std::optional<std::string> appleIdentityToken,
                                             std::optional<std::string> appleNonce) = 0;
    virtual platform::Async<AccountDeletionResult>
    deleteAccount(std::string token, std::optional<std::string> password,
                  std::optional<std::string> appleIdentityToken, std::optional<std::string> appleNonce,
                  std::optional<std::string> appleAuthorizationCode) = 0;
    virtual platform::Async<void> cancelDeletion(std::string token) = 0;

    /// `requestEmailCode` without a token.
    platform::Async<void> requestEmailCode(std::string email, EmailCodePurpose purpose) {
        return requestEmailCode(std::move(email), purpose, std::nullopt);
    }
};

} // namespace zentrova::kit
