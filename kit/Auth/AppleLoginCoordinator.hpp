#pragma once
// Runs one whole Sign in with Apple login for a login view and publishes its progress: a nonce and an
// Apple authorization, a login to the account bound to that identity, and, when no account is bound
// to it, a second authorization and a new account; then the credentials are stored. Every failure
// ends as one of the failure kinds; a cancellation returns quietly to idle. Lives on the main queue:
// every operation and every change of the state runs there, so observers see them in order.

#include "kit/Auth/AppleAccountFlows.hpp"
#include "kit/Auth/AppleAccountServing.hpp"
#include "kit/Auth/AppleAuthorizing.hpp"
#include "kit/Auth/AppleLoginState.hpp"
#include "kit/Auth/CredentialStore.hpp"
#include "platform/runtime/Async.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zentrova::kit {

class AppleLoginCoordinator {
public:
    using Observer = std::function<void(const AppleLoginState&)>;

    /// `mainExecutor` is the main queue's executor; the state starts as idle.
    AppleLoginCoordinator(std::shared_ptr<AppleAuthorizing> authorizer,
                          std::shared_ptr<AppleAccountServing> accounts,
                          std::shared_ptr<AppleAccountFlows> session,
                          std::shared_ptr<CredentialStore> credentialStore, platform::Executor mainExecutor);
    AppleLoginCoordinator(const AppleLoginCoordinator&) = delete;
    AppleLoginCoordinator& operator=(const AppleLoginCoordinator&) = delete;

    // Read and called on the main queue only.
    const AppleLoginState& state() const { return state_; }
    bool isBusy() const { return state_.isBusy(); }
    /// Called with every change of the state (never for a value equal to the current one); returns
    /// the id that `removeObserver` takes.
    std::uint64_t addObserver(Observer observer);
    void removeObserver(std::uint64_t id);

    /// Runs one login on the main queue and leaves the outcome in the state; never fails. Does
    /// nothing while a login runs. The coordinator must outlive the returned operation.
    platform::Async<void> signIn();
    /// Abandons a running login, which stops at its next step without touching the state, and sets
    /// the state to idle.
    void reset();

private:
    struct Authorized {
        AppleAuthorization authorization;
        std::string nonce;
    };

    platform::Async<void> run();
    /// A fresh nonce and one Apple authorization for its hash.
    platform::Async<Authorized> authorize();
    /// The session's Apple login (`registering` false) or registration, run off the main queue.
    platform::Async<Credentials> account(bool registering, Authorized authorized);
    void endWith(std::uint64_t generation, const std::exception_ptr& error);
    static AppleLoginFailure failure(const std::exception_ptr& error);
    void setState(AppleLoginState state);

    std::shared_ptr<AppleAuthorizing> authorizer_;
    std::shared_ptr<AppleAccountServing> accounts_;
    std::shared_ptr<AppleAccountFlows> session_;
    std::shared_ptr<CredentialStore> credentialStore_;
    platform::Executor main_;
    AppleLoginState state_ = AppleLoginState::idle();
    std::uint64_t generation_ = 0;
    std::vector<std::pair<std::uint64_t, Observer>> observers_;
    std::uint64_t nextObserver_ = 1;
};

} // namespace zentrova::kit
