/*
 * Writes login states and failure kinds as short text for streams. A state prints its name, and a
 * failed one hands its failure to the other operator, giving text such as "failed(offline)".
 */
#include "kit/Auth/AppleLoginState.hpp"

#include <array>
#include <ostream>

namespace zentrova::kit {

std::ostream& operator<<(std::ostream& out, AppleLoginFailure failure) {
    // Indexed by the enumerator's value, so the order must match AppleLoginFailure: rateLimited is
    // 1 and picks the second text.
    static constexpr std::array<const char*, 7> names = {
        "offline",       "rateLimited",        "appleUnavailable",
        "appleRejected", "serviceUnavailable", "keychainUnavailable",
        "loginFailed",
    };
    return out << names[static_cast<std::size_t>(failure)];
}

std::ostream& operator<<(std::ostream& out, const AppleLoginState& state) {
    switch (state.kind()) {
    case AppleLoginState::Kind::failed:
        return out << "failed(" << *state.failure() << ")";
    case AppleLoginState::Kind::signedIn:
        // Prints just the flag, which keeps the credentials in the result out of the output.
        return out << "signedIn(resumed: " << (state.result()->resumedExistingAccount ? "true" : "false")
                   << ")";
    case AppleLoginState::Kind::idle:
        return out << "idle";
    case AppleLoginState::Kind::authorizing:
        return out << "authorizing";
    case AppleLoginState::Kind::checkingAccount:
        return out << "checkingAccount";
    case AppleLoginState::Kind::creatingAccount:
        return out << "creatingAccount";
    }
    return out;
}

} // namespace zentrova::kit
