// A pidfd on a process of this user: the pid and start that name it (never another user's process),
// its end, whether a process lives and whose it is as the kernel says through a pidfd (also as a
// kernel before Linux 6.13 says it), and a signal with a value read back through a signalfd as the
// sender queued it.

#include "platform/process/ProcessHandle.hpp"

#include "testing/TestProcessReaper.hpp"
#include "testing/syscalls/SystemCallFilters.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <iostream>
#include <optional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zentrova::platform;
using zentrova::testing::TestProcessReaper;
using namespace std::chrono_literals;

TEST(ProcessHandleTest, NamesOnlyTheProcessThatStartedWhenItsNameSaysAndSeesItsEnd) {
    const pid_t child = TestProcessReaper::forkHelper();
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

    if (::geteuid() != 0)
        return;
    // A process of another user is not one of this user's, whatever its pid and start. It dies with
    // this process should the test stop before it ends it (asked for after the change of user, which
    // clears it).
    int changed[2];
    ASSERT_EQ(::pipe(changed), 0);
    const pid_t parent = ::getpid();
    const pid_t other = ::fork();
    if (other == 0) {
        if (::setuid(65534) == 0 && ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == parent &&
            ::write(changed[1], "", 1) == 1)
            ::pause();
        ::_exit(1);
    }
    ASSERT_GT(other, 0);
    ::close(changed[1]);
    char byte = 0;
    ASSERT_EQ(::read(changed[0], &byte, 1), 1);
    ::close(changed[0]);
    const auto otherStart = ProcessHandle::startTicksOf(other);
    ASSERT_TRUE(otherStart);
    EXPECT_FALSE(ProcessHandle::open(other, *otherStart));
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}

TEST(ProcessHandleTest, TellsWhetherTheProcessBlocksASignal) {
    // The test main blocks the instance's two signals, and a child inherits the mask; one that
    // unblocks the answer, as a plain program started from a shell runs, does not block it.
    for (const bool unblocks : {false, true}) {
        SCOPED_TRACE(unblocks ? "unblocked" : "inherited");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = TestProcessReaper::forkHelper();
        if (child == 0) {
            if (unblocks) {
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, QueuedSignals::answer());
                ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
            }
            if (::write(ready[1], "", 1) == 1)
                ::pause();
            ::_exit(1);
        }
        ASSERT_GT(child, 0);
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        const auto handle = ProcessHandle::open(child, ProcessHandle::startTicksOf(child).value_or(0));
        ASSERT_TRUE(handle);
        EXPECT_EQ(handle->blocks({QueuedSignals::answer()}), !unblocks);
        EXPECT_TRUE(handle->blocks({QueuedSignals::request()}));
        EXPECT_FALSE(handle->blocks({SIGTERM}));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        EXPECT_FALSE(handle->blocks({QueuedSignals::request()})) << "an ended process blocks nothing";
    }
}

TEST(ProcessHandleTest, ASignalWithAValueArrivesAsQueuedByThisUser) {
    // The test main blocked both signals in every thread, as the application's main does.
    const int fd = QueuedSignals::open(QueuedSignals::answer());
    ASSERT_GE(fd, 0);
    auto self = ProcessHandle::open(::getpid(), ProcessHandle::startTicksOf(::getpid()).value_or(0));
    ASSERT_TRUE(self);
    ASSERT_TRUE(self->signal(QueuedSignals::answer(), 12345));
    // A value wider than an int arrives whole.
    const std::uint64_t wide = (std::uint64_t{0x123456789a} << 24) | 678;
    ASSERT_TRUE(self->signal(QueuedSignals::answer(), wide));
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
    EXPECT_EQ(received[1].value, wide);
    EXPECT_FALSE(received[2].queued) << "kill sends no value";
    EXPECT_TRUE(QueuedSignals::take(fd).empty());
    ::close(fd);
}

namespace {

/// A child of the test that waits until it is killed, as user `uid` where one is given (the test runs
/// as root then); it dies with the test should the test stop first.
pid_t waitingChild(std::optional<uid_t> uid) {
    int changed[2];
    if (::pipe(changed) != 0)
        return -1;
    const pid_t parent = ::getpid();
    const pid_t child = TestProcessReaper::forkHelper();
    if (child == 0) {
        if ((!uid || ::setuid(*uid) == 0) && ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 &&
            ::getppid() == parent && ::write(changed[1], "", 1) == 1)
            while (true)
                ::pause();
        ::_exit(1);
    }
    ::close(changed[1]);
    char byte = 0;
    const bool ready = child > 0 && ::read(changed[0], &byte, 1) == 1;
    ::close(changed[0]);
    return ready ? child : -1;
}

/// What the kernel tells of process `pid` through a pidfd: whether it lives, and its uids.
struct Told {
    bool lives = false;
    std::optional<ProcessHandle::Uids> uids;
};

/// What the kernel tells of `pid`, asked here or (`olderKernel`) by a child of the test that answers
/// PIDFD_GET_INFO as kernels before Linux 6.13 do; empty where that child did not get as far.
std::optional<Told> toldOf(pid_t pid, bool olderKernel) {
    if (!olderKernel)
        return Told{ProcessHandle::lives(pid), ProcessHandle::uidsOf(pid)};
    int said[2];
    if (::pipe(said) != 0)
        return std::nullopt;
    const pid_t asker = TestProcessReaper::forkHelper();
    if (asker == 0) {
        ::close(said[0]);
        if (!zentrova::testing::answerPidfdInfoAsOlderKernels())
            ::_exit(1);
        const auto uids = ProcessHandle::uidsOf(pid);
        const std::uint32_t answer[] = {ProcessHandle::lives(pid), uids.has_value(), uids ? uids->real : 0,
                                        uids ? uids->effective : 0};
        ::_exit(::write(said[1], answer, sizeof(answer)) == sizeof(answer) ? 0 : 1);
    }
    ::close(said[1]);
    std::uint32_t answer[4] = {};
    const bool got = asker > 0 && ::read(said[0], answer, sizeof(answer)) == sizeof(answer);
    ::close(said[0]);
    if (asker > 0)
        ::waitpid(asker, nullptr, 0);
    if (!got)
        return std::nullopt;
    Told told{answer[0] != 0, std::nullopt};
    if (answer[1] != 0)
        told.uids = ProcessHandle::Uids{answer[2], answer[3]};
    return told;
}

} // namespace

TEST(ProcessHandleTest, TheKernelSaysWhetherAProcessLivesAndWhoseItIs) {
    // A pidfd's answers, which /proc does not hide: the uids of a live process where the kernel gives
    // a pidfd's credentials (Linux 6.13 and later), none where it does not, and an end that a signal
    // does not see (a child ended and not yet waited for takes signals as one that runs). Each is
    // asked of this kernel and of one that answers as kernels before 6.13 do.
    const bool givesUids = zentrova::testing::kernelGivesPidfdCredentials();
    struct Case {
        const char* name;
        std::optional<uid_t> user;
        bool ended;
        bool reaped;
    };
    const Case cases[] = {
        {"this user's process", std::nullopt, false, false},
        {"another user's process", uid_t{65534}, false, false},
        {"an ended process not yet waited for", std::nullopt, true, false},
        {"an ended process waited for", std::nullopt, true, true},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        if (one.user && ::geteuid() != 0) {
            std::cout << "[  SKIPPED ] " << one.name << ": a process of another user needs root\n";
            continue;
        }
        const pid_t child = waitingChild(one.user);
        ASSERT_GT(child, 0);
        if (one.ended) {
            ASSERT_EQ(::kill(child, SIGKILL), 0);
            siginfo_t info{};
            ASSERT_EQ(::waitid(P_PID, child, &info, WEXITED | (one.reaped ? 0 : WNOWAIT)), 0);
        }
        for (const bool older : {false, true}) {
            SCOPED_TRACE(older ? "as a kernel before Linux 6.13 answers" : "as this kernel answers");
            const auto told = toldOf(child, older);
            ASSERT_TRUE(told) << "the child that asks did not answer";
            EXPECT_EQ(told->lives, !one.ended);
            if (one.ended) {
                EXPECT_FALSE(told->uids) << "an ended process is nobody's";
            } else if (!givesUids || older) {
                EXPECT_FALSE(told->uids) << "a kernel that gives no pidfd's credentials tells no uids";
            } else {
                ASSERT_TRUE(told->uids) << "the kernel gives a pidfd's credentials";
                const uid_t expected = one.user.value_or(::geteuid());
                EXPECT_EQ(told->uids->real, expected);
                EXPECT_EQ(told->uids->effective, expected);
                EXPECT_EQ(ProcessHandle::ownerBy(*told->uids),
                          one.user ? ProcessHandle::Owner::others : ProcessHandle::Owner::users);
            }
        }
        if (!one.reaped) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
}
