/*
 * Runs Sign in with Apple from the first nonce to saved credentials and publishes each step as a
 * state to observers. A run authorizes and tries to log in; if the service knows no account for
 * the identity, it authorizes again and registers one. The run executes on the main executor,
 * while the session's calls go to a strand. A generation number, raised by reset, tells a
 * suspended run that it has been abandoned, so it is compared again after the awaits and before
 * any state is published. Errors end in one place, which returns to idle or maps them to a
 * failure.
 */
#include "kit/Auth/AppleLoginCoordinator.hpp"

#include "kit/Auth/AccountFlowError.hpp"
#include "kit/Auth/AppleAccountError.hpp"
#include "kit/Auth/AppleAuthorizationError.hpp"
#include "kit/Auth/AppleNonce.hpp"
#include "kit/Auth/CredentialStoreError.hpp"
#include "kit/Auth/LoginRequests.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Runtime.hpp"

#include <algorithm>
#include <memory>
#include <optional>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::kit {

using platform::Async;

namespace {

// Rethrowing is how the type behind an exception_ptr is found. The pointer must not be null, which
// callers check first.
bool isDismissal(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppleAuthorizationError& e) {
        return e.code == AppleAuthorizationError::Code::cancelled;
    } catch (...) {
        return false;
    }
}

/// The service's answer that no account is bound to the Apple identity.
bool isNotRegistered(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AccountFlowError& e) {
        return e.underlying.code == AccountError::Code::appleNotRegistered;
    } catch (...) {
        return false;
    }
}

// Names only the failures with a state of their own. Nothing means the caller picks the general
// loginFailed.
std::optional<AppleLoginFailure> accountFailure(const AccountError& error) {
    switch (error.code) {
    case AccountError::Code::rateLimited:
        return AppleLoginFailure::rateLimited;
    case AccountError::Code::network:
        return AppleLoginFailure::offline;
    case AccountError::Code::appleRejected:
        return AppleLoginFailure::appleRejected;
    case AccountError::Code::unavailable:
    case AccountError::Code::notFound:
        return AppleLoginFailure::serviceUnavailable;
    default:
        return std::nullopt;
    }
}

std::optional<AppleLoginFailure> appleAccountFailure(const AppleAccountError& error) {
    switch (error.code) {
    case AppleAccountError::Code::network:
        return AppleLoginFailure::offline;
    case AppleAccountError::Code::rejected:
        return AppleLoginFailure::appleRejected;
    case AppleAccountError::Code::rateLimited:
        return AppleLoginFailure::rateLimited;
    case AppleAccountError::Code::serviceUnavailable:
        return AppleLoginFailure::serviceUnavailable;
    default:
        return std::nullopt;
    }
}

} // namespace

AppleLoginCoordinator::AppleLoginCoordinator(std::shared_ptr<AppleAuthorizing> authorizer,
                                             std::shared_ptr<AppleAccountServing> accounts,
                                             std::shared_ptr<AppleAccountFlows> session,
                                             std::shared_ptr<CredentialStore> credentialStore,
                                             platform::Executor mainExecutor)
    : authorizer_(std::move(authorizer))
    , accounts_(std::move(accounts))
    , session_(std::move(session))
    , credentialStore_(std::move(credentialStore))
    , main_(std::move(mainExecutor)) {}

// Ids come from a counter and identify the observer for removal. The observer hears of later
// changes only; it is not called with the current state here.
std::uint64_t AppleLoginCoordinator::addObserver(Observer observer) {
    auto id = nextObserver_++;
    observers_.emplace_back(id, std::move(observer));
    return id;
}

void AppleLoginCoordinator::removeObserver(std::uint64_t id) {
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

// Setting an equal state does nothing, so observers are called for real changes only.
void AppleLoginCoordinator::setState(AppleLoginState state) {
    if (state == state_)
        return;
    state_ = std::move(state);
    // Iterating over a copy lets an observer add or remove observers from within its call. One
    // removed during a round can still be called in that round.
    auto observers = observers_;
    for (const auto& [id, observer] : observers)
        observer(state_);
}

// Raising the generation first makes a suspended run stale; the run is not cancelled, but when it
// resumes it finds a different number and stops.
void AppleLoginCoordinator::reset() {
    ++generation_;
    setState(AppleLoginState::idle());
}

// Moves the whole run to the main executor, where the state and the generation are read and
// changed.
Async<void> AppleLoginCoordinator::signIn() {
    std::function<Async<void>()> body = [this]() { return run(); };
    co_await platform::Runtime::runOn(main_, body);
}

// The platform's request gets the hash, while the raw nonce is returned with the authorization,
// because the session's calls send that one.
Async<AppleLoginCoordinator::Authorized> AppleLoginCoordinator::authorize() {
    auto nonce = co_await accounts_->nonce();
    auto authorization = co_await authorizer_->authorize(AppleNonce::hash(nonce));
    co_return Authorized{std::move(authorization), std::move(nonce)};
}

// Logs in or registers with one authorization. `authorized` is taken by value, so `token` refers
// to something that lives as long as this coroutine.
Async<Credentials> AppleLoginCoordinator::account(bool registering, Authorized authorized) {
    auto& token = authorized.authorization.identityToken;
    auto operation = registering ? session_->appleRegister(token, authorized.nonce)
                                 : session_->appleLogin(token, authorized.nonce);
    // The session's calls (the service, the keychain) run off the main queue, on a strand of their
    // own: the caller's cancellation reaches the call through that strand, never concurrently with
    // the call's own steps on another pool thread. The result comes back to the main queue.
    std::optional<Credentials> credentials;
    // std::function needs a copyable callable, so the operation, which can only be moved, is held
    // through a shared pointer. It is awaited once.
    auto pending = std::make_shared<Async<Credentials>>(std::move(operation));
    // Capturing `credentials` by reference works because this coroutine stays suspended, with its
    // locals alive, until the call has finished.
    std::function<Async<void>()> call = [&credentials, pending]() -> Async<void> {
        credentials.emplace(co_await std::move(*pending));
    };
    co_await platform::Runtime::runOn(platform::Runtime::makeStrand(), std::move(call));
    co_return std::move(*credentials);
}

Async<void> AppleLoginCoordinator::run() {
    // A second sign-in during a run returns quietly. Nothing suspends between this check and the
    // change to authorizing.
    if (isBusy())
        co_return;
    // Remembered for the whole run. Every later comparison asks whether reset was called in the
    // meantime.
    const auto started = generation_;
    setState(AppleLoginState::authorizing());

    // Errors are carried out of the handlers in this variable, because the steps that follow
    // contain co_await, which a handler cannot.
    std::exception_ptr error;
    std::optional<Authorized> authorized;
    try {
        authorized = co_await authorize();
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        co_return endWith(started, error);
    // Without this check an abandoned run would replace the idle state set by reset.
    if (generation_ != started)
        co_return;

    setState(AppleLoginState::checkingAccount());
    std::optional<Credentials> credentials;
    try {
        credentials = co_await account(false, *authorized);
    } catch (...) {
        error = std::current_exception();
    }
    // Tells the result whether an existing account was logged in to (true) or a new one created
    // (false).
    bool resumed = true;
    if (error) {
        // Only the answer that no account exists leads to registration. Other errors, such as
        // being offline or a refused token, end the run, so no account is created by mistake.
        if (!isNotRegistered(error))
            co_return endWith(started, error);
        if (generation_ != started)
            co_return;
        // A new account: a fresh nonce and a fresh authorization, the first ones are spent.
        error = nullptr;
        setState(AppleLoginState::authorizing());
        try {
            authorized = co_await authorize();
        } catch (...) {
            error = std::current_exception();
        }
        if (error)
            co_return endWith(started, error);
        if (generation_ != started)
            co_return;
        setState(AppleLoginState::creatingAccount());
        try {
            credentials = co_await account(true, *authorized);
        } catch (...) {
            error = std::current_exception();
        }
        if (error)
            co_return endWith(started, error);
        resumed = false;
    }
    // An abandoned run stops before it writes to the coordinator's credential store.
    if (generation_ != started)
        co_return;

    // Saving comes before signedIn, so observers are not told of a sign-in whose credentials
    // failed to save.
    try {
        credentialStore_->save(*credentials);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        co_return endWith(started, error);
    setState(AppleLoginState::signedIn(AppleSignInResult{*credentials, resumed}));
}

// The common end for errors. A stale run changes nothing, a cancellation or a dismissed sheet
// returns to idle, and anything else becomes a failed state.
void AppleLoginCoordinator::endWith(std::uint64_t started, const std::exception_ptr& error) {
    if (generation_ != started)
        return;
    if (LoginRequests::isCancellation(error) || isDismissal(error))
        return setState(AppleLoginState::idle());
    setState(AppleLoginState::failed(failure(error)));
}

// Picks the failure by exception type. An AccountFlowError is judged by the error it wraps:
// rateLimited stays rateLimited, while badSecret has no state of its own and becomes loginFailed.
AppleLoginFailure AppleLoginCoordinator::failure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppleAuthorizationError&) {
        // endWith has already filtered out the cancelled case, so unavailable and failed are what
        // it passes on to here.
        return AppleLoginFailure::appleUnavailable;
    } catch (const CredentialStoreError&) {
        return AppleLoginFailure::keychainUnavailable;
    } catch (const AccountFlowError& e) {
        return accountFailure(e.underlying).value_or(AppleLoginFailure::loginFailed);
    } catch (const AccountError& e) {
        return accountFailure(e).value_or(AppleLoginFailure::loginFailed);
    } catch (const AppleAccountError& e) {
        return appleAccountFailure(e).value_or(AppleLoginFailure::loginFailed);
    } catch (const platform::URLError&) {
        return AppleLoginFailure::offline;
    } catch (...) {
        return AppleLoginFailure::loginFailed;
    }
}

} // namespace zentrova::kit
