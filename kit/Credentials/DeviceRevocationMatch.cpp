/*
 * Decides whether a revocation notice concerns a login by comparing the tokens exactly and the two
 * server URLs by origin. The overload taking credentials only unpacks them for the other one.
 */
#include "kit/Credentials/DeviceRevocationMatch.hpp"

namespace zentrova::kit {

bool DeviceRevocationMatch::matches(const DeviceRevocation& notice, const Credentials& credentials) {
    return matches(notice, credentials.token, credentials.serverURL);
}

bool DeviceRevocationMatch::matches(const DeviceRevocation& notice, const std::string& token,
                                    const platform::Url& serverURL) {
    return notice.token == token && origin(notice.serverURL) == origin(serverURL);
}

std::string DeviceRevocationMatch::description(const DeviceRevocation&) {
    return "DeviceRevocation(<redacted>)";
}

platform::Url DeviceRevocationMatch::origin(const platform::Url& url) {
    // Starts from an empty URL and copies the origin's parts, so two URLs on one host that differ
    // only in path compare equal.
    platform::Url out;
    out.scheme = url.scheme;
    out.user = url.user;
    out.password = url.password;
    out.host = url.host;
    out.port = url.port;
    return out;
}

} // namespace zentrova::kit
