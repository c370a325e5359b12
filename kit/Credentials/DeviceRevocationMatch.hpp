#pragma once
// What a listener of the device-revocation notice asks of it: whether the notice concerns its own
// credentials, and a printable form that shows neither the token nor the server.

#include "kit/Credentials/Credentials.hpp"
#include "kit/Credentials/DeviceRevocation.hpp"

#include <string>

namespace zentrova::kit {

struct DeviceRevocationMatch {
    /// `matches(notice, credentials.token, credentials.serverURL)`.
    static bool matches(const DeviceRevocation& notice, const Credentials& credentials);
    /// True when the token is exactly the notice's and the two server URLs have the same origin:
    /// scheme, user, password, host and port, written the same way (path, query and fragment do not
    /// count).
    static bool matches(const DeviceRevocation& notice, const std::string& token,
                        const platform::Url& serverURL);
    /// "DeviceRevocation(<redacted>)".
    static std::string description(const DeviceRevocation& notice);

    /// The URL's scheme, user, password, host and port, with no path, query or fragment.
    static platform::Url origin(const platform::Url& url);
};

} // namespace zentrova::kit
