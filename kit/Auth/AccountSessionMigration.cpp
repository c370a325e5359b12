// The earlier product's identity: a stored Credentials without a login method. Migration moves it
// into a regular account and keeps its secret, and with it every key derived from the secret and
// everything sealed with them.

#include "kit/Auth/AccountSession.hpp"
#include "kit/Auth/MigrateResult.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/crypto/SecureWipe.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::kit {

using platform::Async;
using Code = AccountError::Code;

namespace {

// Hands the string's own buffer to SecureWipe over its current length. A copy of the secret is a
// separate buffer and needs its own call.
void wipe(std::string& secret) {
    platform::SecureWipe::bytes(secret.data(), secret.size());
}

// Turns a bare code into the AccountFlowError that service refusals also become, so callers handle
// one error type.
AccountFlowError flowFailure(Code code) {
    return AccountSession::flowError(AccountError(code));
}

} // namespace

// Loads the identity and sorts it by its login method: nothing stored or a login method present
// gives none, a missing login method gives legacy. A load that throws gives unreadable, so a
// failing store is not mistaken for an empty one.
AccountSession::IdentityState AccountSession::identityState() const {
    // The guard, when one is set, decides in place of the session's own store.
    const auto& decider = identityGuard ? identityGuard : store;
    std::optional<Credentials> stored;
    try {
        stored = decider->load();
    } catch (...) {
        return IdentityState::unreadable;
    }
    if (!stored)
        return IdentityState::none;
    // Only the login method matters from here on, so the loaded secret goes first.
    wipe(stored->secret);
    return stored->loginMethod ? IdentityState::none : IdentityState::legacy;
}

bool AccountSession::holdsLegacyIdentity() const {
    auto earlier = legacyCredentials();
    if (!earlier)
        return false;
    wipe(earlier->secret);
    return true;
}

// Returns the stored identity only when it has no login method. A failed load looks the same as an
// empty store here; identityState keeps the two apart. The caller receives the secret and has to
// wipe it.
std::optional<Credentials> AccountSession::legacyCredentials() const {
    std::optional<Credentials> stored;
    try {
        stored = store->load();
    } catch (...) {
        return std::nullopt;
    }
    if (stored && stored->loginMethod) {
        wipe(stored->secret);
        return std::nullopt;
    }
    return stored;
}

// Backs the earlier identity up, has the service migrate it, checks the new token against the
// profile, and only then overwrites the store. A failure before that last step leaves the stored
// identity as it was.
Async<Credentials> AccountSession::migrateLegacyIdentity(MigrationProof proof) const {
    std::optional<Credentials> stored;
    try {
        stored = store->load();
    } catch (...) {
        throw flowFailure(Code::unavailable);
    }
    if (!stored)
        throw flowFailure(Code::unavailable);
    // An identity with a login method is already a regular account, so a repeated call returns it
    // without asking the service.
    if (stored->loginMethod)
        co_return std::move(*stored);
    // The secret is sent only to the server it was stored for, and only when there is a place to
    // back it up.
    if (stored->serverURL != serverURL || !migrationBackup) {
        wipe(stored->secret);
        throw flowFailure(Code::unavailable);
    }
    // A failed backup stops the migration before the service has been asked to change anything.
    bool backedUp = true;
    try {
        migrationBackup->save(*stored);
    } catch (...) {
        backedUp = false;
    }
    if (!backedUp) {
        wipe(stored->secret);
        throw flowFailure(Code::unavailable);
    }

    // From here the earlier secret in `stored` is this operation's working copy; every path below
    // wipes it.
    const auto* email = std::get_if<EmailProof>(&proof);
    const auto method = email ? LoginMethod::emailPassword : LoginMethod::apple;
    std::optional<MigrateResult> migrated;
    // Errors are kept and settled after the handlers, because a catch handler cannot contain
    // co_await and the secret must be wiped before anything is thrown.
    std::optional<AccountError> refused;
    std::exception_ptr failure;
    try {
        if (email)
            migrated = co_await api->migrate(stored->token, stored->secret, email->email, email->code,
                                             email->password);
        else
            migrated = co_await api->migrate(stored->token, stored->secret, std::nullopt, std::nullopt,
                                             std::nullopt);
    } catch (const AccountError& e) {
        refused = e;
    } catch (...) {
        failure = std::current_exception();
    }
    // The service may have migrated this identity in an earlier attempt whose result was not
    // saved. An email proof can sign in to that account at once; reconcile loads its own copy of
    // the secret, so this one is wiped. With an Apple proof the refusal goes to the caller.
    if (refused && refused->code == Code::alreadyMigrated && email) {
        wipe(stored->secret);
        co_return co_await reconcileMigrationWithEmail(email->email, email->password);
    }
    if (!failure && !refused && !migrated->migrated)
        refused = AccountError(Code::invalidResponse);

    // The new token has to work, and the profile it opens has to say migrated, before the stored
    // identity is replaced.
    std::optional<AccountProfile> profile;
    if (!failure && !refused) {
        try {
            profile = co_await api->me(migrated->token);
        } catch (const AccountError& e) {
            refused = e;
        } catch (...) {
            failure = std::current_exception();
        }
        if (profile && !profile->migrated)
            refused = AccountError(Code::invalidResponse);
    }
    if (failure || refused) {
        wipe(stored->secret);
        // Errors other than AccountError, such as a cancellation, pass through unchanged.
        if (failure)
            std::rethrow_exception(failure);
        throw flowError(*refused);
    }

    // The token and device id are new, the secret and server URL are the earlier ones. Setting the
    // login method is what stops this identity from counting as legacy.
    Credentials next{migrated->token, stored->secret, stored->serverURL,
                     std::string(loginMethodNames.name(method)), migrated->deviceId};
    wipe(stored->secret);
    bool saved = true;
    try {
        store->save(next);
    } catch (...) {
        saved = false;
    }
    if (!saved)
        throw flowFailure(Code::unavailable);
    co_return next;
}

// Finishes a migration the service already holds: signs in through `signIn`, proves that the
// account has the earlier secret, then saves the regular credentials over the legacy ones.
Async<Credentials> AccountSession::reconcile(LoginMethod method, SignIn signIn) const {
    auto earlier = legacyCredentials();
    if (!earlier)
        throw flowFailure(Code::unavailable);
    std::optional<DeviceDescriptor> device;
    // For an identity of another server no device is made, which leads to the same unavailable
    // error below.
    if (earlier->serverURL == serverURL) {
        try {
            device = makeDevice();
        } catch (...) {
            // No device to sign in with: the earlier secret is wiped and the caller told "unavailable" below.
        }
    }
    if (!device) {
        wipe(earlier->secret);
        throw flowFailure(Code::unavailable);
    }

    std::optional<LoginResult> result;
    std::exception_ptr failure;
    try {
        result = co_await signIn(std::move(*device));
    } catch (const AccountError& e) {
        failure = std::make_exception_ptr(flowError(e));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        wipe(earlier->secret);
        std::rethrow_exception(failure);
    }
    // A different secret means a different account. Saving it would replace the earlier secret and
    // lose the keys derived from it.
    const bool sameSecret =
        platform::SecureWipe::equal(platform::bytesOf(result->secret), platform::bytesOf(earlier->secret));
    wipe(result->secret);
    if (!sameSecret) {
        wipe(earlier->secret);
        throw flowFailure(Code::badSecret);
    }
    Credentials next{result->token, earlier->secret, earlier->serverURL,
                     std::string(loginMethodNames.name(method)), result->deviceId};
    wipe(earlier->secret);
    bool saved = true;
    try {
        store->save(next);
    } catch (...) {
        saved = false;
    }
    if (!saved)
        throw flowFailure(Code::unavailable);
    co_return next;
}

// The closure holds its own copies of the email and password, and reconcile takes the closure by
// value, so both last through the suspended sign-in.
Async<Credentials> AccountSession::reconcileMigrationWithEmail(std::string email,
                                                               std::string password) const {
    SignIn signIn = [api = api, email, password](DeviceDescriptor device) {
        return api->login(email, password, std::move(device));
    };
    co_return co_await reconcile(LoginMethod::emailPassword, std::move(signIn));
}

// The Apple counterpart, called with an identity token and its nonce, since migrateLegacyIdentity
// does not reconcile an Apple proof itself.
Async<Credentials> AccountSession::reconcileMigrationWithApple(std::string identityToken,
                                                               std::string nonce) const {
    SignIn signIn = [api = api, identityToken, nonce](DeviceDescriptor device) {
        return api->appleLogin(identityToken, nonce, std::move(device));
    };
    co_return co_await reconcile(LoginMethod::apple, std::move(signIn));
}

} // namespace zentrova::kit
