#pragma once
// The notice that the relay no longer accepts this device's token, posted on the default
// notification centre with the revoked token and the server as its payload.

#include "platform/Url.hpp"
#include "platform/http/HttpRequest.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct Credentials;

struct DeviceRevocation {
    static constexpr std::string_view notification = "ZentrovaKit.deviceRevoked";

    std::string token;
    platform::Url serverURL;

    /// Posts the notice when `code` is exactly "device_revoked" and `token` is not empty; true when posted.
    static bool report(std::string_view code, const std::string& token, const platform::Url& serverURL);
    /// Posts the notice for a 401 answer whose JSON body's "error" is "device_revoked" to a request that
    /// carried "Authorization: Bearer <token>"; the server is `serverURL`, else the request URL's origin.
    /// True when posted.
    static bool report(int status, std::string_view body, const platform::HttpRequest& request,
                       const std::optional<platform::Url>& serverURL);

    /// Whether the notice concerns these credentials (same token, same server origin).
    bool matches(const Credentials& credentials) const;
    /// "DeviceRevocation(<redacted>)": neither the token nor the server shows.
    std::string description() const;
};

} // namespace zentrova::kit
