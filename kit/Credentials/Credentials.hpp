#pragma once
// One login's credentials: the relay's bearer token, the account secret and the server they belong to.

#include "platform/Url.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct Credentials {
    std::string token;
    std::string secret; ///< the account secret's bytes
    platform::Url serverURL;
    std::optional<std::string> loginMethod;
    std::optional<std::string> deviceID;

    /// "Credentials(token: <redacted>, secret: <redacted>, serverURL: …, loginMethod: …, deviceID: …)";
    /// the token and the secret never appear.
    std::string description() const;

    friend bool operator==(const Credentials&, const Credentials&) = default;
};

} // namespace zentrova::kit
