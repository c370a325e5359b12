#include "platform/runtime/MainQueue.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"
#include "testing/ChildTestRun.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace zentrova::ui::qt;
using zentrova::platform::MainQueue;

namespace {

constexpr const char* wakePauseVariable = "ZENTROVA_TEST_DESKTOP_WAKE_PAUSE_MS";

} // namespace

TEST(DesktopApplicationTest, EventLoopRunsWorkPostedToTheMainQueueFromAnyThread) {
    OffscreenDesktop::use();
    std::thread::id ranOn;
    std::thread poster([&] { MainQueue::shared().post([&] { ranOn = std::this_thread::get_id(); }); });
    poster.join();
    for (int i = 0; i < 50 && ranOn == std::thread::id(); ++i)
        DesktopApplication::processEvents(10);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(DesktopApplicationTest, EventLoopServesTheMainQueuesDescriptorWaits) {
    OffscreenDesktop::use();
    int fds[2] = {-1, -1};
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    auto waits = MainQueue::descriptorWaits(MainQueue::shared().executor());
    ASSERT_TRUE(waits);
    std::thread::id ranOn;
    ASSERT_TRUE(waits->wait(fds[0], false, [&] { ranOn = std::this_thread::get_id(); }));
    // Nothing is posted: only the descriptor's readiness can wake the loop.
    std::thread writer([&] { EXPECT_EQ(::write(fds[1], "x", 1), 1); });
    writer.join();
    for (int i = 0; i < 50 && ranOn == std::thread::id(); ++i)
        DesktopApplication::processEvents(10);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    waits->forget(fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(DesktopApplicationTest, DialogFormatsAreTheSystemsWhereItSpeaksTheInterfaceLanguage) {
    struct Case {
        const char* interfaceLocale;
        const char* systemLocale;
        const char* formats;
    };
    const Case cases[] = {
        {"en_US", "en_GB.UTF-8", "en_GB"}, // British dates and numbers under the English interface
        {"en_US", "en_AU", "en_AU"},
        {"en_US", "en_US.UTF-8", "en_US"},
        {"en_US", "de_DE.UTF-8", "en_US"}, // words English, so the English formats go with them
        {"en_US", "fr_FR@euro", "en_US"},
        {"en_US", "C", "en_US"},
        {"en_US", "POSIX", "en_US"},
        {"en_US", "", "en_US"},
        {"zh_CN", "zh_CN.UTF-8", "zh_CN"},
        {"zh_CN", "zh_TW", "zh_TW"},
        {"zh_CN", "en_GB", "zh_CN"},
        {"", "de_AT.UTF-8", "de_AT"}, // no interface language of its own: the system's
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopApplication::formatsLocale(c.interfaceLocale, c.systemLocale), c.formats)
            << c.interfaceLocale << " on " << c.systemLocale;
}

// Run by the test below in a binary of its own, with wakes paused (debug builds), and skipped
// elsewhere: the application quits while another thread's post is in its wake, which has found the
// application and not yet posted it the drain.
TEST(DesktopApplicationQuitChild, QuitsWhileAWakeIsUnderWay) {
    if (std::getenv(wakePauseVariable) == nullptr)
        GTEST_SKIP() << "only run by DesktopApplicationQuitIntegrationTest, in a binary of its own";
    ASSERT_FALSE(DesktopApplication::exists());
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "zentrova";
    static char* argv[] = {name, nullptr};
    std::atomic<bool> ran{false};
    std::thread poster;
    {
        DesktopApplication application(argc, argv);
        poster = std::thread([&] { MainQueue::shared().post([&] { ran = true; }); });
        EXPECT_TRUE(MainQueue::shared().runUntil([&] { return ran.load(); }));
        // The work is queued before its wake starts: the wake is under way now, and soon in its pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    poster.join();
}

// A quit waits for a wake already in flight before the application goes: the child's wake, paused
// after it found the application, posted to it once it had been freed on the earlier quit. Qt's own
// code is not instrumented, so freed memory is filled for the child's sanitizer: a read of it there
// then fails at once.
TEST(DesktopApplicationQuitIntegrationTest, AQuitWithAWakeUnderWayTouchesNoFreedMemory) {
    const zentrova::testing::TempDir dir("desktop-quit");
    const auto log = dir / "child.log";
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    zentrova::testing::ChildTestRun child(
        "DesktopApplicationQuitChild.QuitsWhileAWakeIsUnderWay",
        zentrova::testing::ChildTestRun::environmentWith(
            {{wakePauseVariable, "1000"},
             {"ASAN_OPTIONS",
              std::string(sanitizer != nullptr ? sanitizer : "") + ":max_free_fill_size=4096"}}),
        log);
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(child.wait(std::chrono::seconds(120)), std::optional<int>(0))
        << zentrova::testing::fileText(log);
    EXPECT_NE(zentrova::testing::fileText(log).find("[       OK ] DesktopApplicationQuitChild"),
              std::string::npos)
        << zentrova::testing::fileText(log);
}
