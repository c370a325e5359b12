#pragma once
// What every sign-in of the account service returns (registration, login, Apple login and
// registration, password reset): the account, the id the service gave this device, the bearer token
// and the 32-byte account secret. Its text form never shows the token or the secret.

#include "platform/JsonFwd.hpp"

#include <string>

namespace zentrova::kit {

struct LoginResult {
    std::string accountId;
    std::string deviceId;
    std::string token;
    std::string secret; ///< the account secret's 32 bytes

    /// Reads the login answer {"accountId", "deviceId", "token", "secret" (standard Base64)}; throws
    /// AccountError(invalidResponse) for a missing member, another kind, or a secret that is not
    /// padded Base64 of exactly 32 bytes.
    static LoginResult decode(const platform::Json& json);

    /// "LoginResult(accountId: …, deviceId: …, token: <redacted>, secret: <redacted>)".
    std::string description() const;

    friend bool operator==(const LoginResult&, const LoginResult&) = default;
};

} // namespace zentrova::kit
