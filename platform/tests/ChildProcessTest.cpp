/*
 * Runs real programs through SystemChildProcess and checks how their ends come back: an exit code,
 * a signal number or a spawn error. An exit is noticed asynchronously, so a test that has started
 * a process polls with waitFor before it reads the final state or the log. The counters that the
 * termination handlers write are atomics because the polling thread reads them meanwhile.
 */
#include "platform/process/ChildProcess.hpp"

#include "platform/Files.hpp"
#include "testing/FolderModes.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace zentrova::platform;
using namespace std::chrono_literals;

namespace {
bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) { // up to 20 s: a loaded machine running the sanitizers can be slow
        if (done())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last look, so a condition that came true during the final sleep still counts.
    return done();
}
} // namespace

TEST(ChildProcessTest, ExitIsNoticedOnceWithItsCodeAndOutputIsAppended) {
    zentrova::testing::TempDir dir;
    auto log = dir / "logs/daemon.log";
    Files::writeAtomically(log, "earlier\n");
    SystemChildProcess child;
    std::atomic<int> calls{0};
    std::atomic<int> seenCode{-1};
    child.setTerminationHandler([&](std::int32_t code) {
        ++calls;
        seenCode = code;
    });
    // Both echoes come from one shell in turn, so their order in the log is fixed although one
    // goes to stdout and the other to stderr.
    child.start(
        {"/bin/sh", {"-c", "echo \"$GREETING\"; echo err >&2; exit 7"}, {{"GREETING", "hi"}}, log, true});
    EXPECT_GT(child.pid(), 0);
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    EXPECT_EQ(seenCode, 7);
    EXPECT_FALSE(child.isRunning());
    EXPECT_EQ(child.exitCode(), 7);
    EXPECT_EQ(Files::read(log), "earlier\nhi\nerr\n");
    // An object that has run a process refuses a second start, even after the first process has
    // ended.
    EXPECT_THROW(child.start({"/bin/true", {}, {}, std::nullopt, true}), ProcessError);
}

TEST(ChildProcessTest, TheOutputLogsMissingFoldersAreTheUsersAloneUnderAnOpenUmask) {
    zentrova::testing::TempDir dir;
    SystemChildProcess child;
    std::atomic<int> calls{0};
    child.setTerminationHandler([&](std::int32_t) { ++calls; });
    {
        // Under 0022 a plainly created folder gets 0777 & ~0022 = 0755, which others can enter, so
        // the check below holds only if the modes are set explicitly.
        const zentrova::testing::ScopedUmask umask(0022);
        child.start({"/bin/sh", {"-c", "echo started"}, {}, dir / "state/Zentrova/logs/daemon.log", true});
    }
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    EXPECT_EQ(Files::read(dir / "state/Zentrova/logs/daemon.log"), "started\n");
    EXPECT_EQ(zentrova::testing::foldersOpenToOthers(dir / "state"), std::vector<std::string>{});
}

TEST(ChildProcessTest, TerminateAndKillReportTheSignal) {
    SystemChildProcess gentle;
    gentle.start({"/bin/sleep", {"30"}, {}, std::nullopt, true});
    ASSERT_TRUE(gentle.isRunning());
    gentle.terminate();
    ASSERT_TRUE(waitFor([&] { return !gentle.isRunning(); }));
    // A death by signal is reported as the bare signal number, SIGTERM being 15, not as the 128 +
    // 15 = 143 a shell would show.
    EXPECT_EQ(gentle.exitCode(), 15);

    SystemChildProcess stubborn;
    // An ignored signal stays ignored in the programs a shell starts, so the sleep survives TERM
    // as well.
    stubborn.start({"/bin/sh", {"-c", "trap '' TERM; sleep 30 & wait"}, {}, std::nullopt, true});
    // Gives the shell time to install its trap; a TERM that came earlier would end it.
    std::this_thread::sleep_for(50ms);
    stubborn.terminate(true);
    // Leaves time for an exit to be noticed, otherwise the next check could pass on a process that
    // is already dying.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(stubborn.isRunning());
    stubborn.kill(true);
    ASSERT_TRUE(waitFor([&] { return !stubborn.isRunning(); }));
    EXPECT_EQ(stubborn.exitCode(), 9);
    stubborn.kill(); // after the exit: nothing is signalled
}

TEST(ChildProcessTest, SpawnFailureIsAnError) {
    SystemChildProcess child;
    try {
        child.start({"/nonexistent/daemon", {}, {}, std::nullopt, true});
        // Reached only if start returned without throwing.
        FAIL();
    } catch (const ProcessError& e) {
        EXPECT_EQ(e.code, ProcessError::Code::spawnFailed);
    }
    EXPECT_FALSE(child.isRunning());
    EXPECT_EQ(child.pid(), 0);
}
