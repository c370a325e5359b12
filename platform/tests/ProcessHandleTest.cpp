// A pidfd on a process of this user: the pid and start that name it, its end, and a signal with a
// value read back through a signalfd as the sender queued it.

#include "platform/process/ProcessHandle.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace zentrova::platform;
using namespace std::chrono_literals;

TEST(ProcessHandleTest, NamesOnlyTheProcessThatStartedWhenItsNameSaysAndSeesItsEnd) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    const auto start = ProcessHandle::startTicksOf(child);
    ASSERT_TRUE(start);
    EXPECT_FALSE(ProcessHandle::open(child, *start + 1)) << "another start is another process";
    EXPECT_FALSE(ProcessHandle::open(0, *start));
    auto handle = ProcessHandle::open(child, *start);
    ASSERT_TRUE(handle);
    EXPECT_FALSE(handle->ended());
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    EXPECT_TRUE(handle->ended(10s));
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(ProcessHandle::open(child, *start)) << "an ended process is nobody";
}

TEST(ProcessHandleTest, ASignalWithAValueArrivesAsQueuedByThisUser) {
    // The test main blocked both signals in every thread, as the application's main does.
    const int fd = QueuedSignals::open(QueuedSignals::answer());
    ASSERT_GE(fd, 0);
    auto self = ProcessHandle::open(::getpid(), ProcessHandle::startTicksOf(::getpid()).value_or(0));
    ASSERT_TRUE(self);
    ASSERT_TRUE(self->signal(QueuedSignals::answer(), 12345));
    ASSERT_TRUE(QueuedSignals::send(::getpid(), QueuedSignals::answer(), 678));
    ASSERT_EQ(::kill(::getpid(), QueuedSignals::answer()), 0);
    const auto received = QueuedSignals::take(fd);
    ASSERT_EQ(received.size(), 3u);
    for (const auto& signal : received) {
        EXPECT_EQ(signal.signal, QueuedSignals::answer());
        EXPECT_EQ(signal.pid, ::getpid());
        EXPECT_EQ(signal.uid, ::getuid());
    }
    EXPECT_TRUE(received[0].queued);
    EXPECT_EQ(received[0].value, 12345);
    EXPECT_TRUE(received[1].queued);
    EXPECT_EQ(received[1].value, 678);
    EXPECT_FALSE(received[2].queued) << "kill sends no value";
    EXPECT_TRUE(QueuedSignals::take(fd).empty());
    ::close(fd);
}
