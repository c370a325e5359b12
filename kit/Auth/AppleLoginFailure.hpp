#pragma once
// How a Sign in with Apple login failed, as the login view words it.

#include <iosfwd>

namespace zentrova::kit {

enum class AppleLoginFailure {
    offline,             ///< the service cannot be reached
    rateLimited,         ///< too many requests
    appleUnavailable,    ///< Sign in with Apple is unavailable or failed on this device
    appleRejected,       ///< the service did not accept the Apple identity
    serviceUnavailable,  ///< the service or a local account resource is unavailable
    keychainUnavailable, ///< the credentials cannot be stored
    loginFailed,         ///< anything else
};

std::ostream& operator<<(std::ostream& out, AppleLoginFailure failure);

} // namespace zentrova::kit
