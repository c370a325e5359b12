/*
 * Checks that posts reach observers by exact name for as long as their token lives, and that a
 * removal made during a post takes effect within that same post.
 */
#include "platform/NotificationCenter.hpp"

#include <gtest/gtest.h>

using namespace zentrova::platform;

TEST(NotificationCenterTest, DeliversByNameUntilTheTokenGoesAway) {
    NotificationCenter center;
    std::vector<std::string> seen;
    {
        auto token = center.addObserver("dev.zentrova.mac.openSessionWindow", [&](const Notification& n) {
            // any_cast throws unless the payload is exactly a std::string, so the posts wrap their
            // literals.
            seen.push_back(n.name + ":" + std::any_cast<std::string>(n.payload));
        });
        center.post("dev.zentrova.mac.openSessionWindow", std::string("s1"));
        center.post("dev.zentrova.mac.openUsagePanel", std::string("ignored"));
    }
    center.post("dev.zentrova.mac.openSessionWindow", std::string("s2"));
    EXPECT_EQ(seen, (std::vector<std::string>{"dev.zentrova.mac.openSessionWindow:s1"}));
}

TEST(NotificationCenterTest, AnObserverMayRemoveAnotherWhileBeingCalled) {
    NotificationCenter center;
    int second = 0;
    NotificationCenter::Token secondToken;
    // The first observer runs before the second and drops its token, so the second must be skipped
    // although it was registered when the post began.
    auto first = center.addObserver("n", [&](const Notification&) { secondToken.reset(); });
    secondToken = center.addObserver("n", [&](const Notification&) { ++second; });
    center.post("n");
    EXPECT_EQ(second, 0);
}
