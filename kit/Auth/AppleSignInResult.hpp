#pragma once
// A finished Sign in with Apple login: the stored credentials of this device, and whether the Apple
// identity already had an account or the login created one.

#include "kit/Auth/Credentials.hpp"

namespace zentrova::kit {

struct AppleSignInResult {
    Credentials credentials;
    bool resumedExistingAccount = false;

    /// Every field of the credentials and the flag equal.
    friend bool operator==(const AppleSignInResult& a, const AppleSignInResult& b) {
        const auto& x = a.credentials;
        const auto& y = b.credentials;
        return x.token == y.token && x.secret == y.secret && x.serverURL == y.serverURL &&
               x.loginMethod == y.loginMethod && x.deviceID == y.deviceID &&
               a.resumedExistingAccount == b.resumedExistingAccount;
    }
};

} // namespace zentrova::kit
