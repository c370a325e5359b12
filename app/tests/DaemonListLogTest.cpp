#include "app/Sessions/DaemonListLog.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

TEST(DaemonListLogTest, RepeatsOfTheLastTextWaitSixtySeconds) {
    DaemonListLog log;
    const DaemonListLog::Time t0{std::chrono::seconds(1000)};
    EXPECT_TRUE(log.note("list answered HTTP 500", t0));
    EXPECT_FALSE(log.note("list answered HTTP 500", t0 + std::chrono::seconds(59)));
    EXPECT_TRUE(log.note("list failed: Timeout", t0 + std::chrono::seconds(59)));
    EXPECT_TRUE(log.note("list answered HTTP 500", t0 + std::chrono::seconds(60)));
    EXPECT_FALSE(log.note("list answered HTTP 500", t0 + std::chrono::seconds(119)));
    EXPECT_TRUE(log.note("list answered HTTP 500", t0 + std::chrono::seconds(120)));
}

} // namespace
} // namespace zentrova::app
