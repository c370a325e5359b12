// The phone-file notifier against a fake notification server on a private session bus.

#include "app/Transfers/PhoneFileNotificationText.hpp"
#include "app/Transfers/SystemPhoneFileNotifier.hpp"
#include "app/tests/TransfersTestSupport.hpp"
#include "testing/FakeDesktopBus.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::transferstest;

namespace {

// Describes a file without creating it: the path is only text, so these tests need no project on
// disk.
PhoneInboxFile received(const std::string& name) {
    PhoneInboxFile f;
    f.path = "/w/app/.zentrova/inbox/" + name;
    f.fileName = name;
    f.displayName = name;
    f.size = 1536;
    f.projectPath = "/w/app";
    f.agentName = "Claude Code";
    return f;
}

// Runs the coroutine on a queue of its own until it has finished, so a test can look at the bus
// right after the call. The lambda may capture by reference because the locals outlive that run.
void notify(const SystemPhoneFileNotifier& notifier, std::vector<PhoneInboxFile> files) {
    platform::MainQueue queue;
    platform::runToCompletion(queue, [&]() -> platform::Async<void> {
        auto notifying = notifier.notify(std::move(files));
        co_await std::move(notifying);
    });
}

} // namespace

TEST(SystemPhoneFileNotifierIntegrationTest, ABatchBecomesOneNotification) {
    zentrova::testing::FakeDesktopBus desktop;
    // The second argument lets the notifier post from a test process. Without it nothing is sent,
    // as the next test shows.
    SystemPhoneFileNotifier notifier(platform::DesktopNotifications(desktop.address()), true);
    notify(notifier, {received("b.txt"), received("a.txt")});
    // An empty batch must not reach the bus: the count below stays at 1.
    notify(notifier, {});
    const auto seen = desktop.notifications();
    ASSERT_EQ(seen.size(), 1u);
    // The expected title and body come from the same text maker, so this pins delivery and not the
    // wording.
    EXPECT_EQ(seen[0].title, PhoneFileNotificationText::make({received("b.txt"), received("a.txt")})->first);
    EXPECT_EQ(seen[0].body, PhoneFileNotificationText::make({received("b.txt"), received("a.txt")})->second);
    EXPECT_EQ(seen[0].hints.at("x-zentrova-thread"), "zentrova.phone-files");
    EXPECT_EQ(seen[0].hints.at("suppress-sound"), "true");
}

TEST(SystemPhoneFileNotifierIntegrationTest, TestProcessesAndAbsentServersPostNothing) {
    zentrova::testing::FakeDesktopBus desktop;
    SystemPhoneFileNotifier inTests(platform::DesktopNotifications(desktop.address()));
    notify(inTests, {received("a.txt")});
    EXPECT_TRUE(desktop.notifications().empty());

    // This bus has no notification server. The call only has to come back without an error, so
    // nothing is checked after it.
    zentrova::testing::FakeDesktopBus bare(false);
    SystemPhoneFileNotifier noServer(platform::DesktopNotifications(bare.address()), true);
    notify(noServer, {received("a.txt")});
}
