#pragma once
// The Apple account calls of the account service, as the Apple login flows hold them, so that a
// stand-in can take the HTTP client's place.

#include "kit/Auth/AppleAuthorization.hpp"
#include "kit/Auth/AppleLinkOutcome.hpp"
#include "kit/Auth/AppleServerDeleteResult.hpp"
#include "platform/runtime/Async.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

class AppleAccountServing {
public:
    virtual ~AppleAccountServing() = default;
    /// A fresh raw nonce for one authorization.
    virtual platform::Async<std::string> nonce() const = 0;
    /// Whether the Apple identity already has an account.
    virtual platform::Async<bool> lookup(AppleAuthorization authorization, std::string nonce) const = 0;
    /// Links the Apple identity to the account of `bearerToken`.
    virtual platform::Async<AppleLinkOutcome> link(AppleAuthorization authorization, std::string nonce,
                                                   std::string bearerToken) const = 0;
    /// Deletes the account of `bearerToken`, with a fresh authorization when the service wants one.
    virtual platform::Async<AppleServerDeleteResult>
    deleteAccount(std::string bearerToken, std::optional<AppleAuthorization> authorization,
                  std::optional<std::string> nonce) const = 0;
};

} // namespace zentrova::kit
