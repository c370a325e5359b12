#pragma once
// A finished Sign in with Apple login: the stored credentials of this device, and whether the Apple
// identity already had an account or the login created one.

#include "kit/Credentials/Credentials.hpp"

namespace zentrova::kit {

struct AppleSignInResult {
    Credentials credentials;
    bool resumedExistingAccount = false;

    friend bool operator==(const AppleSignInResult&, const AppleSignInResult&) = default;
};

} // namespace zentrova::kit
