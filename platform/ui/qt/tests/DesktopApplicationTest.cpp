#include "platform/runtime/MainQueue.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"

#include <gtest/gtest.h>

#include <thread>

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
