#pragma once
// The Sign in with Apple seam of this computer: the desktop offers no Apple sign-in sheet, so every
// authorization ends as unavailable, which the login flows already show as such.

#include "kit/Auth/AppleAuthorizing.hpp"

#include <string_view>

namespace zentrova::kit {

class SystemAppleAuthorizer final : public AppleAuthorizing {
public:
    static constexpr std::string_view unavailableReason =
        "Sign in with Apple is not offered on this computer";

    /// Always throws AppleAuthorizationError unavailable, without asking anything.
    platform::Async<AppleAuthorization> authorize(std::string hashedNonce) override;
};

} // namespace zentrova::kit
