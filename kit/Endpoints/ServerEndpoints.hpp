#pragma once
// The single source of the relay server's base URL (the built-in production server, or a loopback
// test server inside test processes) and of the two URLs the application updater derives from it.

#include "platform/Url.hpp"

#include <string_view>

namespace zentrova::kit {

struct ServerEndpoints {
    static constexpr std::string_view productionURLString = "https://relay.zentrova.app";
    static const platform::Url& productionURL();
    /// In a test process the loopback URL of ZENTROVA_SERVER (a dead loopback address otherwise);
    /// everywhere else the production server, whatever ZENTROVA_SERVER holds.
    static platform::Url effectiveURL();
    /// effectiveURL + "mac/": where the application is downloaded.
    static platform::Url macDownloadURL();
    /// effectiveURL + "mac/appcast.xml": the updater's feed.
    static platform::Url macAppcastURL();
    /// Exactly equal URLs (no normalisation of case, trailing slash or default port).
    static bool isSameServer(const platform::Url& a, const platform::Url& b);
    static bool isSameServer(std::string_view a, std::string_view b);
};

} // namespace zentrova::kit
