// The update decisions as tables: who may check automatically, which rehearsal feeds count as
// loopback, the chosen channel and the numeric version order.

#include "app/Update/AppUpdateConfig.hpp"

#include "platform/DefaultsStore.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;

namespace {

TEST(AppUpdateConfigTest, AutomaticChecksAndLoopbackRehearsalFeeds) {
    EXPECT_TRUE(AppUpdateConfig::automaticChecksAllowed(false, std::nullopt));
    EXPECT_FALSE(AppUpdateConfig::automaticChecksAllowed(true, std::nullopt));
    const std::vector<std::pair<std::string, bool>> feeds{
        {"http://127.0.0.1:8080/mac/appcast.xml", true},
        {"http://127.0.0.1:9/", true},
        {"http://user@127.0.0.1:8080/feed", false},
        {"http://127.0.0.1:8080@elsewhere.example/feed", false},
        {"http://127.0.0.2:8080/feed", false},
        {"http://localhost:8080/feed", false},
        {"https://127.0.0.1:8080/feed", false},
        {"http://127.0.0.1/feed", false},
        {"http://127.0.0.1:/feed", false},
    };
    for (const auto& [feed, accepted] : feeds) {
        EXPECT_EQ(AppUpdateConfig::loopbackFeed(feed).has_value(), accepted) << feed;
        EXPECT_EQ(AppUpdateConfig::automaticChecksAllowed(true, feed), accepted) << feed;
    }
    EXPECT_EQ(AppUpdateConfig::feedURL("https://relay.example"), "https://relay.example/mac/appcast.xml");
    EXPECT_EQ(AppUpdateConfig::feedURL("http://127.0.0.1:9/"), "http://127.0.0.1:9/mac/appcast.xml");
}

TEST(AppUpdateConfigTest, TheChosenChannel) {
    const std::vector<std::pair<std::optional<std::string>, std::set<std::string>>> cases{
        {"beta", {"beta"}}, {"Beta", {}}, {"stable", {}}, {std::nullopt, {}}};
    for (const auto& [stored, channels] : cases) {
        platform::InMemoryDefaultsStore defaults;
        if (stored)
            defaults.set(AppUpdateConfig::channelKey, platform::DefaultsValue(*stored));
        EXPECT_EQ(AppUpdateConfig::updateFeedChannels(AppUpdateConfig::channel(defaults)), channels)
            << stored.value_or("unset");
    }
}

TEST(AppUpdateConfigTest, VersionsCompareNumberByNumber) {
    struct Case {
        std::string a;
        std::string b;
        int order;
    };
    const std::vector<Case> cases{
        {"1.2", "1.2.0", 0},    {"1.9", "1.10", -1},   {"10", "9", 1},     {"", "0", 0},
        {"2", "2.0.0", 0},      {"1.2.x", "1.2.0", 0}, {"1..2", "1.2", 0}, {"3-beta", "0", 0},
        {"1.2.3", "1.2.4", -1}, {"2.0", "1.99.99", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppUpdateConfig::compare(c.a, c.b), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(AppUpdateConfig::compare(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

} // namespace
