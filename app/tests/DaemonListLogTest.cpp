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

// Without a daemon the listing and the bridge scan are skipped at every pass, in turns: each writes
// its line when its state begins, not once a pass, and again only after it worked in between.
TEST(DaemonListLogTest, SkippedStepsAreWrittenWhenTheirStateChanges) {
    DaemonListLog log;
    const std::string list = "list skipped: no daemon endpoint in the state file";
    const std::string bridge = "bridge scan skipped: no daemon state file";
    int written = 0;
    for (int pass = 0; pass < 24; ++pass) {
        written += log.noteState("list", list) ? 1 : 0;
        written += log.noteState("bridge scan", bridge) ? 1 : 0;
    }
    EXPECT_EQ(written, 2);
    EXPECT_FALSE(log.noteState("list", std::nullopt));
    EXPECT_FALSE(log.noteState("bridge scan", bridge));
    EXPECT_TRUE(log.noteState("list", list));
    EXPECT_TRUE(log.noteState("list", "list skipped: another reason"));
}

} // namespace
} // namespace zentrova::app
