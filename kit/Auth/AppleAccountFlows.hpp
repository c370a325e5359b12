#pragma once
// The two Apple operations of the account session that the Apple login coordinator drives: log in
// with an Apple identity, and create an account for one. Each refuses while an identity of the
// earlier product is stored, signs this device in, saves the credentials in the session's own store
// and returns them (login method "apple").

#include "kit/Credentials/Credentials.hpp"
#include "platform/runtime/Async.hpp"

#include <string>

namespace zentrova::kit {

class AppleAccountFlows {
public:
    virtual ~AppleAccountFlows() = default;
    /// Throws AccountFlowError (underlying appleNotRegistered when no account is bound to the Apple
    /// identity), the session store's error, or CancellationError.
    virtual platform::Async<Credentials> appleLogin(std::string identityToken, std::string nonce) const = 0;
    /// Creates the account with a new account secret. Errors as for `appleLogin`.
    virtual platform::Async<Credentials> appleRegister(std::string identityToken,
                                                       std::string nonce) const = 0;
};

} // namespace zentrova::kit
