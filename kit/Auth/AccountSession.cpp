/*
 * Runs the sign-in flows and sign-out on top of the account service and a credential store. Each
 * sign-in first refuses if an earlier identity is stored, then packs its service call into a
 * closure and hands it to finishLogin, which describes the device, awaits the call and saves the
 * credentials. The registrations go through enroll, which draws a new account secret around that
 * same path. Failures of the service are turned into flow errors in one place, so the individual
 * flows need no error handling of their own.
 */
#include "kit/Auth/AccountSession.hpp"

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Auth/AccountClient.hpp"
#include "kit/Auth/AccountEnrollment.hpp"
#include "kit/Auth/InMemoryCredentialStore.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/crypto/SecureWipe.hpp"
#include "platform/text/Text.hpp"

#include <stdexcept>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::kit {

using platform::Async;
using Code = AccountError::Code;

namespace {

void wipe(std::string& secret) {
    platform::SecureWipe::bytes(secret.data(), secret.size());
}

// Zeroes the secret only, leaving the token and other fields as they are; an empty optional is
// left alone.
void wipe(std::optional<Credentials>& credentials) {
    if (credentials)
        wipe(credentials->secret);
}

/// The key of each failure's message: the Simplified Chinese text itself.
std::string_view messageKey(Code code) {
    switch (code) {
    case Code::rateLimited:
        return "尝试太频繁，请稍后再试";
    case Code::network:
        return "网络不可用，请联网后重试";
    case Code::invalidCredentials:
        return "邮箱或密码不对";
    case Code::codeInvalid:
        return "验证码不对或已过期";
    case Code::weakPassword:
        return "密码至少 10 位，且不能太常见";
    case Code::emailInvalid:
        return "邮箱格式不对";
    case Code::tooManyDevices:
        return "登录设备已满 20 台，请先在设备页退出一台";
    case Code::deviceRevoked:
        return "这台设备已被退出登录，请重新登录。";
    // These codes share the general text below, while the flow error still carries the exact code
    // for callers that need to tell them apart. A new code should be listed either here or with
    // its own text.
    case Code::unknown:
    case Code::appleNotRegistered:
    case Code::appleRejected:
    case Code::badSecret:
    case Code::accountExists:
    case Code::alreadyMigrated:
    case Code::legacyIdentityPresent:
    case Code::unavailable:
    case Code::noPassword:
    case Code::notFound:
    case Code::invalidResponse:
        break;
    }
    return "服务暂时不可用，请稍后重试";
}

AccountFlowError flowFailure(Code code) {
    return AccountSession::flowError(AccountError(code));
}

} // namespace

AccountSession::AccountSession(std::shared_ptr<AccountAPI> a, std::shared_ptr<CredentialStore> s,
                               DeviceIdentity identity, platform::Url url, DeviceDescriptor::Kind kind,
                               std::string name, std::optional<std::string> version,
                               std::shared_ptr<CredentialStore> guard,
                               std::shared_ptr<CredentialStore> backup)
    : api(std::move(a))
    , store(std::move(s))
    , deviceIdentity(std::move(identity))
    , serverURL(std::move(url))
    , deviceKind(kind)
    , deviceName(platform::text::prefixCharacters(name, DeviceDescriptor::maximumNameLength))
    , appVersion(std::move(version))
    , identityGuard(std::move(guard))
    , migrationBackup(std::move(backup)) {}

AccountSession AccountSession::emailLogin(platform::Url serverURL, DeviceIdentity deviceIdentity,
                                          std::string computerName, std::optional<std::string> appVersion,
                                          std::shared_ptr<AccountAPI> api) {
    // Checked before the session is built, because the flows call through this pointer without
    // testing it.
    if (!api)
        throw std::invalid_argument("an e-mail login needs the account service");
    // The store starts out fresh and there is no guard, so the check for an earlier identity looks
    // at this store. Credentials saved by a login here carry a login method, so a second login on
    // the same session is not refused.
    return AccountSession(std::move(api), std::make_shared<InMemoryCredentialStore>(),
                          std::move(deviceIdentity), std::move(serverURL), DeviceDescriptor::Kind::macApp,
                          std::move(computerName), std::move(appVersion));
}

std::string AccountSession::message(const AccountError& error) {
    return message(error, domain::ZVLanguage::resolved());
}

std::string AccountSession::message(const AccountError& error, domain::ZVLanguage language) {
    return KitResources::tr(language, messageKey(error.code));
}

AccountFlowError AccountSession::flowError(AccountError error) {
    // The text is made first, since the next statement moves the error away.
    auto text = message(error);
    return AccountFlowError(std::move(text), std::move(error));
}

DeviceDescriptor AccountSession::makeDevice() const {
    return DeviceDescriptor(deviceIdentity.deviceID(), deviceKind, deviceName, appVersion);
}

// Has to run before any service call or save in a flow, because finishLogin overwrites the store
// without looking at what it holds.
void AccountSession::refuseWhileLegacyIdentityPresent() const {
    // With a guard, the session's own store is not consulted at all.
    const auto& decider = identityGuard ? identityGuard : store;
    std::optional<Credentials> stored;
    try {
        stored = decider->load();
    } catch (...) {
        // A store that cannot be read might hold an earlier identity, so the sign-in stops instead
        // of going on as if it were empty.
        throw flowFailure(Code::unavailable);
    }
    // A missing login method is the mark of an earlier identity, since finishLogin always writes
    // one. The answer is taken before the wipe so that the loaded secret is zeroed on both
    // outcomes.
    const bool legacy = stored && !stored->loginMethod;
    wipe(stored);
    if (legacy)
        throw flowFailure(Code::legacyIdentityPresent);
}

// The common end of every sign-in. The closure is taken by value, so it and what it captured live
// in this coroutine's frame while the service call is suspended.
Async<Credentials> AccountSession::finishLogin(LoginMethod method, SignIn signIn) const {
    std::optional<DeviceDescriptor> device;
    try {
        device = makeDevice();
    } catch (...) {
        // A device that cannot be described ends the flow before the service is called, so no
        // login is left behind there.
        throw flowFailure(Code::unavailable);
    }
    LoginResult result;
    std::exception_ptr failure;
    try {
        result = co_await signIn(std::move(*device));
    } catch (const AccountError& e) {
        // Only service errors get a message for the user; the handler below keeps others, such as
        // a cancellation, as they are.
        failure = std::make_exception_ptr(flowError(e));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    // The stored method name is what later checks use to tell this identity from an earlier one.
    Credentials credentials{result.token, result.secret, serverURL,
                            std::string(loginMethodNames.name(method)), result.deviceId};
    // The credentials have their own copy by now. Wiping before the save means that a save that
    // throws cannot leave this copy behind.
    wipe(result.secret);
    store->save(credentials);
    co_return credentials;
}

Async<Credentials> AccountSession::enroll(
    LoginMethod method,
    std::function<Async<LoginResult>(DeviceDescriptor, std::string, std::string)> registration) const {
    // Drawn outside the try block: if this throws, there is no enrollment to wipe and the error
    // leaves unchanged.
    auto enrollment = AccountEnrollment::generate();
    // Adapts the three-argument registration to the shape finishLogin expects. Capturing by
    // reference works because both objects stay in this frame until finishLogin has completed.
    SignIn signIn = [&enrollment, &registration](DeviceDescriptor device) {
        return registration(std::move(device), enrollment.publicKeyBase64, enrollment.secret);
    };
    std::optional<Credentials> credentials;
    std::exception_ptr failure;
    try {
        credentials = co_await finishLogin(method, std::move(signIn));
    } catch (...) {
        // The failure is held back so that the wipe below runs on success and failure alike, and
        // is then rethrown with its type intact.
        failure = std::current_exception();
    }
    enrollment.wipe();
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*credentials);
}

Async<Credentials> AccountSession::login(std::string email, std::string password) const {
    refuseWhileLegacyIdentityPresent();
    // The captures are copies, so the closure does not depend on this function's parameters once
    // it has been moved on.
    SignIn signIn = [api = api, email, password](DeviceDescriptor device) {
        return api->login(email, password, std::move(device));
    };
    co_return co_await finishLogin(LoginMethod::emailPassword, std::move(signIn));
}

Async<Credentials> AccountSession::registerAccount(std::string email, std::string code,
                                                   std::string password) const {
    refuseWhileLegacyIdentityPresent();
    std::function<Async<LoginResult>(DeviceDescriptor, std::string, std::string)> registration =
        [api = api, email, code, password](DeviceDescriptor device, std::string publicKey,
                                           std::string secret) {
            // Key and secret are both strings, so swapping them would still compile; the
            // parameters must keep the order in which enroll passes them.
            return api->registerAccount(email, code, password, std::move(publicKey), std::move(secret),
                                        std::move(device));
        };
    co_return co_await enroll(LoginMethod::emailPassword, std::move(registration));
}

Async<Credentials> AccountSession::appleLogin(std::string identityToken, std::string nonce) const {
    refuseWhileLegacyIdentityPresent();
    SignIn signIn = [api = api, identityToken, nonce](DeviceDescriptor device) {
        return api->appleLogin(identityToken, nonce, std::move(device));
    };
    co_return co_await finishLogin(LoginMethod::apple, std::move(signIn));
}

Async<Credentials> AccountSession::appleRegister(std::string identityToken, std::string nonce) const {
    // Refusing comes before enroll, so a refused registration draws no secret.
    refuseWhileLegacyIdentityPresent();
    std::function<Async<LoginResult>(DeviceDescriptor, std::string, std::string)> registration =
        [api = api, identityToken, nonce](DeviceDescriptor device, std::string publicKey,
                                          std::string secret) {
            return api->appleRegister(identityToken, nonce, std::move(publicKey), std::move(secret),
                                      std::move(device));
        };
    co_return co_await enroll(LoginMethod::apple, std::move(registration));
}

Async<Credentials> AccountSession::resetPassword(std::string email, std::string code,
                                                 std::string newPassword) const {
    refuseWhileLegacyIdentityPresent();
    SignIn signIn = [api = api, email, code, newPassword](DeviceDescriptor device) {
        return api->resetPassword(email, code, newPassword, std::move(device));
    };
    // A reset also signs the user in: the service answers it with a login result, saved like that
    // of a password login.
    co_return co_await finishLogin(LoginMethod::emailPassword, std::move(signIn));
}

Async<void> AccountSession::signOut() const {
    // An error while loading leaves here before the service is called or anything is deleted.
    auto stored = store->load();
    if (!stored)
        co_return;
    // The token is all that logging out needs, so it is copied and the secret zeroed before the
    // call suspends.
    const std::string token = stored->token;
    wipe(stored);
    try {
        co_await api->logout(token);
    } catch (...) {
        // Signing out never waits for the service: a rejected or unreachable logout changes nothing.
    }
    // Comes after the logout attempt and outside its try block, so the credentials go whatever the
    // service said, while an error from the deletion itself reaches the caller.
    store->remove();
}

} // namespace zentrova::kit
