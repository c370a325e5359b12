/*
 * Runs real shell commands and checks the outcome that comes back: exit code, both output streams
 * and whether the time limit was met. BoundedCommandProcess blocks its caller until the run is
 * over. CommandRunner gives the same kind of outcome under a limit set when it is built, either
 * synchronously or to a coroutine that resumes on its own queue. Running out of time is reported
 * in the outcome, and so is a command that cannot be started, with code -1 and the system's
 * message as standard error. The debug-only test reads the log to see which blocking runs were
 * reported.
 */
#include "platform/process/BoundedCommandProcess.hpp"

#include "platform/Files.hpp"
#include "platform/Log.hpp"
#include "platform/process/CommandRunner.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/Eventually.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace zentrova::platform;
using namespace std::chrono_literals;

namespace {
CommandOutcome sh(const std::string& script, std::chrono::milliseconds timeout = 5s,
                  std::optional<std::map<std::string, std::string>> env = std::nullopt) {
    return BoundedCommandProcess::run("/bin/sh", {"-c", script}, env, timeout);
}
} // namespace

TEST(BoundedCommandProcessTest, ShortCommandsReportStreamsAndExitCodes) {
    EXPECT_EQ(sh("echo hello"), (CommandOutcome{0, "hello\n", "", false}));
    EXPECT_EQ(sh("echo oops >&2; exit 3"), (CommandOutcome{3, "", "oops\n", false}));
    // Standard input is the null device: reading it ends at once.
    EXPECT_EQ(sh("cat; echo done"), (CommandOutcome{0, "done\n", "", false}));
    auto missing = BoundedCommandProcess::run("/nonexistent/tool", {}, std::nullopt, 1s);
    EXPECT_EQ(missing.exitCode, -1);
    EXPECT_EQ(missing.standardError, "No such file or directory");
}

TEST(BoundedCommandProcessTest, TimeLimitTerminatesThenKillsTheGroup) {
    auto terminated = sh("sleep 5", 0ms);
    EXPECT_TRUE(terminated.timedOut);
    // A child ended by a signal reports the bare signal number, here SIGTERM's 15, and not the 143
    // a shell would show.
    EXPECT_EQ(terminated.exitCode, 15);
    // The trap makes the shell ignore SIGTERM, and the sleeps it starts inherit that, so the loop
    // goes on until SIGKILL, 9, ends it.
    auto killed = sh("trap '' TERM; while :; do sleep 0.05; done", 100ms);
    EXPECT_TRUE(killed.timedOut);
    EXPECT_EQ(killed.exitCode, 9);
    // A descendant that keeps the output open makes the run wait for the deadline, with the real code.
    auto lingering = sh("(sleep 5) & exit 4", 200ms);
    EXPECT_TRUE(lingering.timedOut);
    EXPECT_EQ(lingering.exitCode, 4);
}

TEST(BoundedCommandProcessTest, OutputIsCappedAndDecodedLossily) {
    // 4194304 is 4 MiB, exactly the cap, so nothing is lost. The next run writes one byte more:
    // the excess is cut off and the exit code stays 0.
    auto exact = sh("head -c 4194304 /dev/zero | tr '\\0' a");
    EXPECT_EQ(exact.standardOutput.size(), BoundedCommandProcess::outputCap);
    auto over = sh("head -c 4194305 /dev/zero | tr '\\0' a");
    EXPECT_EQ(over.standardOutput.size(), BoundedCommandProcess::outputCap);
    EXPECT_EQ(over.exitCode, 0);
    // Octal 377 is the byte FF, which never occurs in UTF-8, so it turns into the three bytes of
    // U+FFFD. The literal is split because the b would otherwise be read as one more hex digit of
    // the escape.
    EXPECT_EQ(sh("printf 'a\\377b'").standardOutput, "a\xEF\xBF\xBD"
                                                     "b");
    // A character cut short at the end gives one replacement for both of its bytes. In the next
    // line C0 can never start a character, so C0 and AF are replaced one by one.
    EXPECT_EQ(BoundedCommandProcess::decodeUTF8Lossy("\xE4\xB8\xAD\xE4\xB8"), "\xE4\xB8\xAD\xEF\xBF\xBD");
    EXPECT_EQ(BoundedCommandProcess::decodeUTF8Lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(BoundedCommandProcessTest, GivenEnvironmentReplacesOurs) {
    ::setenv("ZENTROVA_PARENT_ONLY", "x", 1);
    // The map is the child's whole environment, so the variable set above prints as empty
    // brackets. Without a map, as in the second run, the child inherits it.
    auto outcome = sh("echo \"[$ZENTROVA_PARENT_ONLY][$ONLY_CHILD]\"", 5s,
                      std::map<std::string, std::string>{{"ONLY_CHILD", "y"}});
    EXPECT_EQ(outcome.standardOutput, "[][y]\n");
    EXPECT_EQ(sh("echo $ZENTROVA_PARENT_ONLY").standardOutput, "x\n");
}

TEST(CommandRunnerTest, RunsOffTheCallersExecutor) {
    MainQueue queue;
    CommandOutcome outcome;
    CommandRunner runner(2s);
    bool resumedOnQueue = false;
    runToCompletion(queue, [&]() -> Async<void> {
        // With -c and no further operand, $0 is the name the shell was started under, so the
        // output shows the path given to run.
        std::vector<std::string> arguments{"-c", "echo $0"};
        outcome = co_await runner.run("/bin/sh", arguments);
        resumedOnQueue = queue.isCurrent();
    });
    EXPECT_TRUE(resumedOnQueue);
    EXPECT_EQ(outcome.standardOutput, "/bin/sh\n");
    EXPECT_EQ(CommandRunner::shared().timeout(), 4s);
}

TEST(CommandRunnerTest, ACancelledCallerStillReceivesTheOutcome) {
    MainQueue queue;
    CommandRunner runner(5s);
    std::optional<CommandOutcome> outcome;
    bool finished = false;
    auto handle = Runtime::spawn(
        queue.executor(),
        [&]() -> Async<void> {
            std::vector<std::string> arguments{"-c", "sleep 0.3; echo done"};
            outcome = co_await runner.run("/bin/sh", arguments);
        },
        [&](std::exception_ptr) { finished = true; });
    // The condition is never true, so this simply runs the queue for 100 ms. The command gets
    // under way and is still in its 0.3 s sleep when the cancellation comes.
    queue.runUntil([] { return false; }, std::chrono::milliseconds(100));
    handle.cancel();
    ASSERT_TRUE(queue.runUntil([&] { return finished; }, std::chrono::seconds(5)));
    ASSERT_TRUE(outcome.has_value());
    // The echo comes after the sleep, so this text shows that the cancellation neither ended the
    // child early nor made the await throw.
    EXPECT_EQ(outcome->standardOutput, "done\n");
    EXPECT_FALSE(outcome->timedOut);
}

TEST(CommandRunnerTest, SynchronousRunsUseTheRunnersTimeLimit) {
    CommandRunner runner(200ms);
    auto outcome = runner.runSynchronously("/bin/sh", {"-c", "sleep 5"}, std::nullopt);
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 15);
    EXPECT_EQ(
        runner.runSynchronously("/bin/sh", {"-c", "echo $X"}, std::map<std::string, std::string>{{"X", "1"}}),
        (CommandOutcome{0, "1\n", "", false}));
    // A negative limit counts as no time at all; the largest one does not overflow the deadline.
    EXPECT_TRUE(BoundedCommandProcess::run("/bin/sh", {"-c", "sleep 5"}, std::nullopt, -1ms).timedOut);
    EXPECT_EQ(BoundedCommandProcess::run("/bin/sh", {"-c", "echo ok"}, std::nullopt,
                                         std::chrono::milliseconds::max())
                  .standardOutput,
              "ok\n");
}

TEST(BoundedCommandProcessTest, GivenStandardInputReachesTheChild) {
    auto run = [](const std::string& script, const std::string& input) {
        return BoundedCommandProcess::run("/bin/sh", {"-c", script}, std::nullopt, 10s, input);
    };
    EXPECT_EQ(run("cat", "caf\xC3\xA9\nline"), (CommandOutcome{0, "caf\xC3\xA9\nline", "", false}));
    EXPECT_EQ(run("cat", ""), (CommandOutcome{0, "", "", false}));
    // More than a pipe holds is written while the child reads it.
    EXPECT_EQ(run("wc -c | tr -d ' '", std::string(8 * 1024 * 1024, 'x')).standardOutput, "8388608\n");
    // A child that never reads ends the write without a signal reaching us.
    EXPECT_EQ(run("exit 3", std::string(1024 * 1024, 'x')).exitCode, 3);
}

#ifndef NDEBUG
TEST(BoundedCommandProcessTest, ARunOnAStrandIsReportedInDebugBuilds) {
    zentrova::testing::TempDir dir;
    auto log = dir / "runtime.log";
    Log::addFileSink(log, LogLevel::error);
    // Each report names its command, so these paths are reported here and nowhere else.
    const std::string misplaced = (dir / "misplaced").string();
    const std::string blocking = (dir / "blocking").string();
    std::atomic<bool> done{false};
    // Neither path exists, so both runs end at once: a report depends on where the call is made,
    // not on how long it takes. The first is made directly on the strand, the second through
    // runBlocking.
    Runtime::spawn(Runtime::makeStrand(), [&]() -> Async<void> {
        BoundedCommandProcess::run(misplaced, {}, std::nullopt, 1s);
        std::function<void()> work = [&] { BoundedCommandProcess::run(blocking, {}, std::nullopt, 1s); };
        co_await Runtime::runBlocking(std::move(work));
        done = true;
    });
    ASSERT_TRUE(zentrova::testing::eventually([&] { return done.load(); }));
    // The file sink serves the whole process, so it comes off here; otherwise later tests would go
    // on logging to this file.
    Log::removeAllFileSinks();
    auto text = Files::read(log).value_or("");
    EXPECT_NE(
        text.find("blocking call on a strand or the shared pool (use Runtime::runBlocking): the command " +
                  misplaced),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find(blocking), std::string::npos) << text;
}
#endif
