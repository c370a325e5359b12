#pragma once
// The update decisions: whether automatic checks may run at all, the channel the user chose, the feed
// address under the relay server, and the numeric comparison of two versions.

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zentrova::platform {
class DefaultsStore;
}

namespace zentrova::app {

enum class UpdateChannel { stable, beta };

struct AppUpdateConfig {
    static constexpr const char* channelKey = "KXUpdateChannel";
    static constexpr const char* feedPath = "mac/appcast.xml";

    /// True for the default home; an isolated one checks only a loopback rehearsal feed.
    static bool automaticChecksAllowed(bool isolatedHome, const std::optional<std::string>& rehearsalFeed);
    /// The feed when it is http on 127.0.0.1 with a port and no user name, else nothing.
    static std::optional<std::string> loopbackFeed(const std::string& feed);
    /// "beta" in the defaults is beta, anything else stable.
    static UpdateChannel channel(const platform::DefaultsStore& defaults);
    /// The feed channels allowed besides the default one: {} for stable, {"beta"} for beta.
    static std::set<std::string> updateFeedChannels(UpdateChannel channel);
    /// The server address with "mac/appcast.xml" appended as a path component.
    static std::string feedURL(const std::string& serverURL);
    /// -1, 0 or 1: the versions' dot-separated numbers compared in turn (empty pieces dropped, a piece
    /// that is not a whole number counts as 0, a missing one as 0).
    static int compare(std::string_view a, std::string_view b);
};

} // namespace zentrova::app
