/*
 * Turns a relay's refusal into a notice on the default notification centre. The overload for HTTP
 * answers filters step by step, recovers the token from the refused request and hands over to the
 * code-and-token overload, which does the posting. Matching and printing are passed on to
 * DeviceRevocationMatch.
 */
#include "kit/Credentials/DeviceRevocation.hpp"

#include "kit/Credentials/DeviceRevocationMatch.hpp"
#include "platform/Json.hpp"
#include "platform/NotificationCenter.hpp"

namespace zentrova::kit {

bool DeviceRevocation::report(std::string_view code, const std::string& token,
                              const platform::Url& serverURL) {
    if (code != "device_revoked" || token.empty())
        return false;
    platform::NotificationCenter::defaultCenter().post(std::string(notification),
                                                       DeviceRevocation{token, serverURL});
    return true;
}

bool DeviceRevocation::report(int status, std::string_view body, const platform::HttpRequest& request,
                              const std::optional<platform::Url>& serverURL) {
    if (status != 401)
        return false;
    // A 401 whose body is not a JSON object says nothing about the device, so it posts no notice.
    auto parsed = platform::json::tryParse(body);
    if (!parsed || !parsed->is_object())
        return false;
    auto error = platform::json::tolerantString(*parsed, "error");
    if (error != "device_revoked")
        return false;
    auto authorization = request.headers.find("Authorization");
    static constexpr std::string_view prefix = "Bearer ";
    // The prefix must match in case and spacing. "Bearer abc" yields "abc"; a bare "Bearer "
    // yields an empty token, which the other overload turns down.
    if (!authorization || !authorization->starts_with(prefix))
        return false;
    platform::Url server;
    if (serverURL) {
        server = *serverURL;
    } else {
        if (!request.url.hasHost())
            return false;
        server = DeviceRevocationMatch::origin(request.url);
    }
    return report("device_revoked", std::string(authorization->substr(prefix.size())), server);
}

bool DeviceRevocation::matches(const Credentials& credentials) const {
    return DeviceRevocationMatch::matches(*this, credentials);
}

std::string DeviceRevocation::description() const {
    return DeviceRevocationMatch::description(*this);
}

} // namespace zentrova::kit
