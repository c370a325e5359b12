#pragma once
// Checks that a relay server given by its base URL answers and is a relay server of this system
// rather than some other web server: its health endpoint first, its root page as the fallback, each
// answer recognised by a fixed marker in the first 4096 bytes of its body.

#include "kit/Auth/ConnectivityTransport.hpp"

#include <memory>
#include <string_view>

namespace zentrova::kit {

class ServerConnectivity {
public:
    static constexpr std::string_view clientHeader = "X-Pelto-Client";
    static constexpr std::string_view clientValue = "ios/1.0.0";
    static constexpr std::string_view healthMarker = "zentrova-server";
    static constexpr std::string_view rootMarker = "Zentrova Server";
    static constexpr std::size_t bodyPrefixLength = 4096;
    static constexpr std::chrono::seconds probeTimeout{60};

    /// Probes through `session`; several checks may run at once on one session.
    explicit ServerConnectivity(std::shared_ptr<ConnectivityTransport> session);

    /// A new HTTP session made for probing, on every call: nothing kept between requests, an idle
    /// time-out of 8 seconds, and no waiting for a network that is not there.
    static std::shared_ptr<ConnectivityTransport> probeSession();

    /// Returns when the server is recognised. Throws ServerConnectivityError: `unreachable` when the
    /// root page failed to load, `badStatus` when it answered outside 200 to 299, `notPeltoServer`
    /// when neither page carries its marker; other errors of the session pass through.
    platform::Async<void> check(platform::Url server) const;

    /// The server URL with the path component "health" appended.
    static platform::Url healthURL(const platform::Url& server);
    /// The first 4096 bytes of `body` as text; empty when they are not valid UTF-8.
    static std::string bodyText(std::string_view body);

    const std::shared_ptr<ConnectivityTransport>& session() const { return session_; }

private:
    struct Probe {
        int status;
        std::string text;
    };
    platform::Async<Probe> fetch(platform::Url url) const;

    std::shared_ptr<ConnectivityTransport> session_;
};

} // namespace zentrova::kit
