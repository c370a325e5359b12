#pragma once
// Where a Sign in with Apple login stands, as the login view shows it: resting (idle, signed in,
// failed) or busy (authorizing, checking the account, creating the account).

#include "kit/Auth/AppleLoginFailure.hpp"
#include "kit/Auth/AppleSignInResult.hpp"

#include <iosfwd>
#include <optional>

namespace zentrova::kit {

class AppleLoginState {
public:
    enum class Kind { failed, signedIn, idle, authorizing, checkingAccount, creatingAccount };

    static AppleLoginState failed(AppleLoginFailure failure) { return {Kind::failed, failure, std::nullopt}; }
    static AppleLoginState signedIn(AppleSignInResult result) {
        return {Kind::signedIn, std::nullopt, std::move(result)};
    }
    static AppleLoginState idle() { return {Kind::idle, std::nullopt, std::nullopt}; }
    static AppleLoginState authorizing() { return {Kind::authorizing, std::nullopt, std::nullopt}; }
    static AppleLoginState checkingAccount() { return {Kind::checkingAccount, std::nullopt, std::nullopt}; }
    static AppleLoginState creatingAccount() { return {Kind::creatingAccount, std::nullopt, std::nullopt}; }

    Kind kind() const { return kind_; }
    /// The failure of `failed`.
    std::optional<AppleLoginFailure> failure() const { return failure_; }
    /// The result of `signedIn`.
    const std::optional<AppleSignInResult>& result() const { return result_; }
    /// authorizing, checkingAccount or creatingAccount.
    bool isBusy() const {
        return kind_ == Kind::authorizing || kind_ == Kind::checkingAccount || kind_ == Kind::creatingAccount;
    }

    friend bool operator==(const AppleLoginState&, const AppleLoginState&) = default;

private:
    AppleLoginState(Kind k, std::optional<AppleLoginFailure> f, std::optional<AppleSignInResult> r)
        : kind_(k)
        , failure_(f)
        , result_(std::move(r)) {}
    Kind kind_;
    std::optional<AppleLoginFailure> failure_;
    std::optional<AppleSignInResult> result_;
};

/// "signedIn(resumed: true)", "failed(offline)", "idle", ...; never the credentials' secrets.
std::ostream& operator<<(std::ostream& out, const AppleLoginState& state);

} // namespace zentrova::kit
