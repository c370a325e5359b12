#pragma once
// What one Sign in with Apple authorization yields: the identity token and, when the platform gives
// one, the authorization code.

#include <optional>
#include <string>

namespace zentrova::kit {

struct AppleAuthorization {
    std::string identityToken;
    std::optional<std::string> authorizationCode;
    friend bool operator==(const AppleAuthorization&, const AppleAuthorization&) = default;
};

} // namespace zentrova::kit
