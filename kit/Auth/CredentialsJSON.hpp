#pragma once
// The JSON form of a login's credentials, as the keychain item holds it:
// {"token": text, "secret": standard Base64 of the secret's bytes, "serverURL": absolute URL text,
//  "loginMethod": text, "deviceID": text}, the last two only when present. Unknown keys are ignored.

#include "kit/Credentials/Credentials.hpp"

#include <string>
#include <string_view>

namespace zentrova::kit {

struct CredentialsJSON {
    /// Compact JSON of `credentials`.
    static std::string encode(const Credentials& credentials);
    /// The credentials of `text`. Throws platform::JsonError (its text describes the fault) for text
    /// that is not a JSON object, a missing "token", "secret" or "serverURL", a value of the wrong JSON
    /// type, a secret that is not Base64 or a server URL that is not a URL; "loginMethod" and
    /// "deviceID" may be missing or null.
    static Credentials decode(std::string_view text);
};

} // namespace zentrova::kit
