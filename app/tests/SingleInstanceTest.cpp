// The reopen hand-over between two starts and the termination signals, on the process's main queue.

#include "app/AppMain/SingleInstance.hpp"

#include "app/AppMain/TerminationSignals.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <sys/stat.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono_literals;

namespace {

bool pumpUntil(const std::function<bool()>& done) {
    return platform::MainQueue::shared().runUntil(done, std::chrono::seconds(10));
}

} // namespace

TEST(SingleInstanceTest, ASecondStartHandsOverToTheRunningOne) {
    zentrova::testing::TempDir dir("instance");
    SingleInstance nobody(dir.path());
    EXPECT_FALSE(nobody.handOver()); // no instance runs

    // A socket file left by an instance that ended does not stop the next one.
    { std::ofstream(dir / SingleInstance::socketName) << ""; }
    int reopened = 0;
    {
        SingleInstance running(dir.path());
        ASSERT_TRUE(running.listen([&] { ++reopened; }));
        struct stat info {};
        ASSERT_EQ(::stat(running.socketPath().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0077, 0u); // owner only
        EXPECT_EQ(zentrova::testing::fileMode(dir.path()) & 0077, 0u);

        auto second = std::async(std::launch::async, [&] { return SingleInstance(dir.path()).handOver(); });
        ASSERT_TRUE(pumpUntil([&] { return reopened == 1; }));
        EXPECT_TRUE(second.get());
    }
    // The socket goes with the instance.
    EXPECT_FALSE(std::filesystem::exists(dir / SingleInstance::socketName));
    EXPECT_FALSE(SingleInstance(dir.path()).handOver());
}

TEST(SingleInstanceTest, TerminationSignalsArriveOnTheMainQueue) {
    std::atomic<int> calls{0};
    {
        TerminationSignals signals([&] { ++calls; });
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(pumpUntil([&] { return calls == 1; }));
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_TRUE(pumpUntil([&] { return calls == 2; }));
    }
    EXPECT_EQ(calls, 2);
}
