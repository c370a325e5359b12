#include "platform/DesktopNotifier.hpp"
#include "platform/tests/PrivateBus.hpp"

#include <gtest/gtest.h>

using namespace zentrova::platform;
using namespace zentrova::platform::testing;

TEST(DesktopNotifierIntegrationTest, AnIdentifierUsedAgainReplacesItsNotification) {
    PrivateBus bus(PrivateBus::Kind::session);
    ASSERT_FALSE(bus.address().empty())
        << "dbus-daemon could not be started; scripts/install-deps installs it";
    DesktopNotifier notifier("Zentrova");
    // No service on the bus: dropped.
    EXPECT_FALSE(notifier.post("a", "title", "body"));

    // Started only after the failed post, so the same notifier must recover once a service
    // appears.
    StandInService service(DesktopNotifier::service, PrivateBus::Kind::session);
    service.serveNotifications(DesktopNotifier::path);
    ASSERT_TRUE(service.start());
    EXPECT_TRUE(notifier.post("zentrova.usage.k1", "first", "body"));
    EXPECT_TRUE(notifier.post("zentrova.usage.k2", "second", "body"));
    EXPECT_TRUE(notifier.post("zentrova.usage.k1", "again", "body"));
    const auto seen = service.notifications();
    ASSERT_EQ(seen.size(), 3u);
    // In the notification protocol a replaces id of 0 asks for a new notification.
    EXPECT_EQ(seen[0].replaces, 0u);
    EXPECT_EQ(seen[1].replaces, 0u);
    EXPECT_NE(seen[0].id, seen[1].id);
    // The third post reuses k1, so it must carry the id that the service gave to the first.
    EXPECT_EQ(seen[2].replaces, seen[0].id);
    EXPECT_EQ(seen[2].summary, "again");
}
