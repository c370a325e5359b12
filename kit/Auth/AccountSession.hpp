#pragma once
// The layer between the login screens and the account service. Each sign-in flow (e-mail login,
// registration, Apple login and registration, password reset) describes this device, makes one call
// of the service and saves the resulting credentials in the session's store; every failure of the
// service reaches the caller as an AccountFlowError that carries the message to show. While an
// identity of the earlier product is stored, every sign-in is refused so that it cannot be
// overwritten before it is migrated; the migration and its reconciliation keep the earlier secret.
//
// A value without locks: each flow runs in the caller's task and suspends only in the service calls.
// Working copies of secrets are overwritten with zero bytes once a flow has its outcome.

#include "kit/Auth/AccountAPI.hpp"
#include "kit/Auth/AccountFlowError.hpp"
#include "kit/Auth/AppleAccountFlows.hpp"
#include "kit/Auth/CredentialStore.hpp"
#include "kit/Auth/DeviceDescriptor.hpp"
#include "kit/Auth/DeviceIdentity.hpp"
#include "kit/Auth/LoginMethod.hpp"
#include "platform/Url.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace zentrova::domain {
class ZVLanguage;
}

namespace zentrova::kit {

class AccountSession final : public AppleAccountFlows {
public:
    enum class IdentityState {
        none,       ///< nothing stored, or an identity of this product
        legacy,     ///< an identity of the earlier product is stored
        unreadable, ///< the store could not be read
    };

    /// How the user proves the account that an earlier identity moves into.
    struct EmailProof {
        std::string email;
        std::string code;
        std::string password;
    };
    struct AppleProof {};
    using MigrationProof = std::variant<EmailProof, AppleProof>;

    /// `deviceName` is cut to its first 40 characters. `identityGuard`, when given, is the store that
    /// decides whether an earlier identity is present; `migrationBackup` receives a copy of the earlier
    /// identity before it is migrated (without one, migration is refused).
    AccountSession(std::shared_ptr<AccountAPI> api, std::shared_ptr<CredentialStore> store,
                   DeviceIdentity deviceIdentity, platform::Url serverURL, DeviceDescriptor::Kind deviceKind,
                   std::string deviceName, std::optional<std::string> appVersion,
                   std::shared_ptr<CredentialStore> identityGuard = nullptr,
                   std::shared_ptr<CredentialStore> migrationBackup = nullptr);

    /// The session of the computer's e-mail login and password reset: a fresh in-memory store, the
    /// computer's kind and name, the application's version, no guard and no migration backup. The
    /// credentials it returns are the caller's to keep. `api` is the account service of `serverURL`;
    /// without one it throws std::invalid_argument.
    static AccountSession emailLogin(platform::Url serverURL, DeviceIdentity deviceIdentity,
                                     std::string computerName, std::optional<std::string> appVersion,
                                     std::shared_ptr<AccountAPI> api);

    // The sign-in flows. Each throws AccountFlowError (for the service's AccountError, an earlier
    // identity, an unreadable guard or device id), the store's own save error, or the call's other
    // failures unchanged (CancellationError included).
    platform::Async<Credentials> login(std::string email, std::string password) const;
    /// Also throws the enrollment's errors unchanged (DeviceIdentityError(randomFailed)).
    platform::Async<Credentials> registerAccount(std::string email, std::string code,
                                                 std::string password) const;
    platform::Async<Credentials> appleLogin(std::string identityToken, std::string nonce) const override;
    platform::Async<Credentials> appleRegister(std::string identityToken, std::string nonce) const override;
    platform::Async<Credentials> resetPassword(std::string email, std::string code,
                                               std::string newPassword) const;
    /// Logs the stored token out (its outcome ignored, so an unreachable service does not stop it) and
    /// deletes the credentials. Throws the store's load or delete error.
    platform::Async<void> signOut() const;
    /// This device as a sign-in describes it. Throws the device id's error unchanged.
    DeviceDescriptor makeDevice() const;

    // The earlier product's identity.
    IdentityState identityState() const;
    /// Whether the session's own store (never the guard) holds an earlier identity.
    bool holdsLegacyIdentity() const;
    /// The earlier identity in the session's own store, if that is what it holds.
    std::optional<Credentials> legacyCredentials() const;
    /// Moves the stored earlier identity into the account that `proof` names, keeping its secret, and
    /// stores the new credentials. Stored credentials with a login method are returned unchanged. When
    /// the service says the identity moved before, an e-mail proof logs in instead (accepted only with
    /// the earlier secret); an Apple proof fails with alreadyMigrated, and the caller continues with
    /// `reconcileMigrationWithApple`.
    platform::Async<Credentials> migrateLegacyIdentity(MigrationProof proof) const;
    /// Logs in to the account that already holds the earlier identity; accepted only when its secret
    /// is the earlier secret (badSecret otherwise, nothing saved).
    platform::Async<Credentials> reconcileMigrationWithEmail(std::string email, std::string password) const;
    platform::Async<Credentials> reconcileMigrationWithApple(std::string identityToken,
                                                             std::string nonce) const;

    /// The one message for each account failure, in the interface language.
    static std::string message(const AccountError& error);
    static std::string message(const AccountError& error, domain::ZVLanguage language);
    /// The flow error of `error`: the error with its message.
    static AccountFlowError flowError(AccountError error);

    const std::shared_ptr<AccountAPI> api;
    const std::shared_ptr<CredentialStore> store;
    const DeviceIdentity deviceIdentity;
    const platform::Url serverURL;
    const DeviceDescriptor::Kind deviceKind;
    const std::string deviceName;
    const std::optional<std::string> appVersion;
    const std::shared_ptr<CredentialStore> identityGuard;
    const std::shared_ptr<CredentialStore> migrationBackup;

private:
    using SignIn = std::function<platform::Async<LoginResult>(DeviceDescriptor)>;

    void refuseWhileLegacyIdentityPresent() const;
    /// Describes the device, runs `signIn`, saves the credentials with `method`; the result's secret
    /// is wiped on every outcome.
    platform::Async<Credentials> finishLogin(LoginMethod method, SignIn signIn) const;
    /// Runs `signIn` registering a new account secret, wiped on every outcome.
    platform::Async<Credentials>
    enroll(LoginMethod method,
           std::function<platform::Async<LoginResult>(DeviceDescriptor, std::string, std::string)>
               registration) const;
    platform::Async<Credentials> reconcile(LoginMethod method, SignIn signIn) const;
};

} // namespace zentrova::kit
