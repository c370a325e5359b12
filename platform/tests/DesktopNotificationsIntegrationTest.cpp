// The desktop layers against a fake desktop on a private session bus: notifications reach the
// notification server with their texts and hints; reveal asks the file manager and falls back to the
// containing folder when none answers.

#include "platform/desktop/DesktopNotifications.hpp"
#include "platform/desktop/SystemDesktopOpener.hpp"
#include "testing/FakeDesktopBus.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using zentrova::testing::FakeDesktopBus;

TEST(DesktopNotificationsIntegrationTest, PostsToTheNotificationServer) {
    FakeDesktopBus desktop;
    // The address is passed in, so the notification goes to the private bus and not to the desktop
    // of whoever runs the test.
    const platform::DesktopNotifications center(desktop.address());
    ASSERT_TRUE(center.isAvailable());
    // The fourth field becomes the thread hint and the final true the suppress-sound hint, both
    // checked below.
    const auto id = center.post(
        {"Zentrova", "手机发来一个文件", "r.pdf · 2 KB · 发给 app", "zentrova.phone-files", true});
    ASSERT_TRUE(id.has_value());
    const auto seen = desktop.notifications();
    // Stops the test here if the count is wrong, as the lines below index the first entry.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].appName, "Zentrova");
    EXPECT_EQ(seen[0].title, "手机发来一个文件");
    EXPECT_EQ(seen[0].body, "r.pdf · 2 KB · 发给 app");
    EXPECT_EQ(seen[0].hints.at("x-zentrova-thread"), "zentrova.phone-files");
    EXPECT_EQ(seen[0].hints.at("suppress-sound"), "true");
}

TEST(DesktopNotificationsIntegrationTest, NoServerOnTheBusPostsNothing) {
    // This bus runs but has no notification server, while the address further down leads to no bus
    // at all. Both must end in "not available" without an exception.
    FakeDesktopBus bare(false);
    const platform::DesktopNotifications center(bare.address());
    EXPECT_FALSE(center.isAvailable());
    EXPECT_FALSE(center.post({"Zentrova", "t", "b", "", true}));
    const platform::DesktopNotifications nowhere(std::string("unix:path=/nonexistent/bus"));
    EXPECT_FALSE(nowhere.isAvailable());
}

TEST(DesktopNotificationsIntegrationTest, RevealAsksTheFileManagerElseOpensTheFolder) {
    zentrova::testing::TempDir dir("rv");
    // The space and the non-ASCII letter make the path need escaping in a URI.
    const auto file = dir.write("a b/ü.txt", "x");
    FakeDesktopBus desktop;
    // The program "true" does nothing and succeeds, so no real window opens if the opener is
    // started.
    platform::SystemDesktopOpener opener(desktop.address(), "true");
    EXPECT_TRUE(opener.reveal(file));
    const auto shown = desktop.shownItems();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (std::vector<std::string>{platform::SystemDesktopOpener::fileURI(file)}));
    // Checks the escaping independently of fileURI: a space becomes %20, and ü becomes its two
    // UTF-8 bytes, %C3%BC.
    EXPECT_NE(shown[0][0].find("/a%20b/%C3%BC.txt"), std::string::npos);

    FakeDesktopBus bare(false);
    platform::SystemDesktopOpener fallback(bare.address(), "true");
    EXPECT_TRUE(fallback.reveal(file)) << "the opener program started on the folder";
    platform::SystemDesktopOpener missing(bare.address(), "/nonexistent/opener");
    // With no file manager on the bus and no program to start, reveal reports failure.
    EXPECT_FALSE(missing.reveal(file));
    EXPECT_FALSE(missing.open("relative.txt"));
}
