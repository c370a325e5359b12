#pragma once
// The release feed at the relay's "mac/appcast.xml": an RSS 2.0 document whose items are releases.
//
//   <rss version="2.0"><channel><title>Zentrova</title>
//     <item><title>Zentrova 1.4.0</title><version>1.4.0</version>
//       <releaseChannel>beta</releaseChannel><link>…</link></item>
//   </channel></rss>
//
// An item without `releaseChannel` belongs to the default channel; an item without a version is no
// release. Only the five predefined entities and character references are decoded.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

struct AppUpdateRelease {
    std::string version;
    /// Empty: the default channel.
    std::string channel;
    std::string title;
    std::string link;

    bool operator==(const AppUpdateRelease&) const = default;
};

struct AppUpdateFeed {
    /// A feed larger than this is not read.
    static constexpr std::size_t maxBytes = 1 << 20;

    /// The feed's releases in document order; nothing for text that is not UTF-8, larger than
    /// `maxBytes`, no RSS document, or holding an item that does not end.
    static std::optional<std::vector<AppUpdateRelease>> parse(std::string_view xml);
    /// The newest release (by `AppUpdateConfig::compare`) that is newer than `current` and belongs to
    /// the default channel or one of `channels`; the first of equal versions.
    static std::optional<AppUpdateRelease> newestOffer(const std::vector<AppUpdateRelease>& releases,
                                                       const std::set<std::string>& channels,
                                                       std::string_view current);
};

} // namespace zentrova::app
