/*
 * Decides whether, where and on which channel updates are looked for, and orders version texts.
 * The functions keep no state; the feed parser's offer selection relies on compare and on the
 * channel set built here.
 */
#include "app/Update/AppUpdateConfig.hpp"

#include "platform/DefaultsStore.hpp"

#include <charconv>
#include <cstdint>
#include <vector>

namespace zentrova::app {

namespace {

// Splits at the dots, so "1..2b.3" gives 1, 0, 3: the empty piece is dropped, and "2b" counts as 0
// because the whole piece must be a number. A number too large for 64 bits also counts as 0.
std::vector<std::int64_t> updateVersionNumbers(std::string_view text) {
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('.', start);
        if (end == std::string_view::npos)
            end = text.size();
        const auto piece = text.substr(start, end - start);
        if (!piece.empty()) {
            std::int64_t value = 0;
            const auto [at, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
            numbers.push_back(ec == std::errc() && at == piece.data() + piece.size() ? value : 0);
        }
        // At the last piece this passes the text's size and ends the loop.
        start = end + 1;
    }
    return numbers;
}

} // namespace

bool AppUpdateConfig::automaticChecksAllowed(bool isolatedHome,
                                             const std::optional<std::string>& rehearsalFeed) {
    if (!isolatedHome)
        return true;
    // An isolated home without a feed gets false here.
    return rehearsalFeed && loopbackFeed(*rehearsalFeed);
}

std::optional<std::string> AppUpdateConfig::loopbackFeed(const std::string& feed) {
    const std::string prefix = "http://127.0.0.1:";
    if (feed.rfind(prefix, 0) != 0)
        return std::nullopt;
    // After the host: a port of digits, then the path (if any); a user name would come before the host.
    const auto rest = feed.substr(prefix.size());
    const auto slash = rest.find_first_of("/?#");
    const auto port = rest.substr(0, slash);
    // The digit test also refuses a user name: with "8080@host/x" after the prefix, the port text
    // is "8080@host".
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    if (feed.find('@') != std::string::npos && feed.find('@') < prefix.size() + port.size())
        return std::nullopt;
    return feed;
}

UpdateChannel AppUpdateConfig::channel(const platform::DefaultsStore& defaults) {
    // A missing value differs from "beta" too, so it means stable.
    return defaults.stringValue(channelKey) == std::optional<std::string>("beta") ? UpdateChannel::beta
                                                                                  : UpdateChannel::stable;
}

std::set<std::string> AppUpdateConfig::updateFeedChannels(UpdateChannel channel) {
    if (channel == UpdateChannel::beta)
        return {"beta"};
    return {};
}

std::string AppUpdateConfig::feedURL(const std::string& serverURL) {
    // The empty test must come first, as back() needs at least one character.
    if (!serverURL.empty() && serverURL.back() == '/')
        return serverURL + feedPath;
    return serverURL + "/" + feedPath;
}

int AppUpdateConfig::compare(std::string_view a, std::string_view b) {
    const auto left = updateVersionNumbers(a);
    const auto right = updateVersionNumbers(b);
    // Running to the longer list makes "1.2" equal to "1.2.0", and comparing numbers puts "1.10"
    // above "1.9".
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const auto x = i < left.size() ? left[i] : 0;
        const auto y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace zentrova::app
