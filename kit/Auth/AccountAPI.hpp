#pragma once
// The account service as the callers of its device-token operations see it; the production client
// and test fakes conform to it.

#include "platform/runtime/Async.hpp"

#include <string>

namespace zentrova::kit {

class AccountAPI {
public:
    AccountAPI() = default;
    AccountAPI(const AccountAPI&) = delete;
    AccountAPI& operator=(const AccountAPI&) = delete;
    virtual ~AccountAPI() = default;

    /// Revokes one device token at the account service. Throws AccountError (invalidCredentials when
    /// the service no longer knows the token, deviceRevoked for a revoked device), or the transport's
    /// failure.
    virtual platform::Async<void> logout(std::string token) = 0;
};

} // namespace zentrova::kit
