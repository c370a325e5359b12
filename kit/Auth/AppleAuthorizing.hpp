#pragma once
// The seam to the platform's Sign in with Apple: one authorization whose request carries the hashed
// nonce. The app that presents the platform's sheet supplies the implementation.

#include "kit/Auth/AppleAuthorization.hpp"
#include "platform/runtime/Async.hpp"

#include <string>

namespace zentrova::kit {

class AppleAuthorizing {
public:
    virtual ~AppleAuthorizing() = default;
    /// Runs one authorization with `hashedNonce` as its nonce. Throws AppleAuthorizationError; any
    /// other error passes through unchanged.
    virtual platform::Async<AppleAuthorization> authorize(std::string hashedNonce) = 0;
};

} // namespace zentrova::kit
