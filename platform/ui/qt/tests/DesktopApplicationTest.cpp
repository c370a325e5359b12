#include "platform/runtime/MainQueue.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace zentrova::ui::qt;
using zentrova::platform::MainQueue;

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
