// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "platform/process/StreamingChild.hpp"

#include "platform/process/ChildProcess.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

using namespace zentrova::platform;
using namespace std::chrono_literals;

namespace {

ChildCommand streamingSh(std::string script) {
    ChildCommand command;
    command.executablePath = "/bin/sh";
    command.arguments = {"-c", std::move(script)};
    return command;
}

/// Everything of one stream up to its end.
Async<std::string> readAll(StreamingChild& child, bool error) {
    // Chunks may break anywhere, so they are joined before a test compares them.
    std::string all;
    for (;;) {
        // g++ 12 mishandles a co_await in each arm of a conditional.
        std::string chunk;
        if (error)
            chunk = co_await child.readError();
        else
            chunk = co_await child.readOutput();
        // An empty chunk means the end of the stream, not a pause in it.
        if (chunk.empty())
            co_return all;
        all += chunk;
    }
}

/// A process that is gone, not merely ended: a zombie still has its /proc entry.
bool gone(std::int32_t pid) {
    // 2000 rounds of 10 ms, so it gives up after about 20 s. Reaping may come a little after the
    // exit, which is why one look would not be enough.
    for (int i = 0; i < 2000; ++i) {
        if (!ProcessTable::entry(pid))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

struct Finished {
    std::string output;
    std::string error;
    // Differs from each code the tests expect, so a run that never got its exit code cannot pass
    // for a success.
    std::int32_t code = -1;
};

// The lambda and its references stay valid because runToCompletion does not return before the
// coroutine ends. The child lives in the coroutine, so readAll may take it by reference. The exit
// code is asked for last, after both streams have ended.
Finished runToEnd(MainQueue& queue, ChildCommand command) {
    Finished run;
    runToCompletion(queue, [&]() -> Async<void> {
        auto child = StreamingChild::start(std::move(command));
        run.output = co_await readAll(*child, false);
        run.error = co_await readAll(*child, true);
        run.code = co_await child->exitCode();
    });
    return run;
}

} // namespace

TEST(StreamingChildTest, ReportsStreamsAndExitCodes) {
    MainQueue queue;
    struct Case {
        const char* script;
        std::string output;
        std::string error;
        std::int32_t code;
    };
    // The pause between a and b lets the output arrive in two pieces, which must still read as
    // "ab". A child killed by a signal reports the bare signal number, 15 or 9, not the 128 + n
    // that a shell would show.
    for (const Case& c : std::vector<Case>{
             {"echo out; echo err >&2", "out\n", "err\n", 0},
             {"printf a; sleep 0.05; printf b; exit 7", "ab", "", 7},
             {"kill -TERM $$", "", "", 15},
             {"kill -KILL $$", "", "", 9},
         }) {
        Finished run = runToEnd(queue, streamingSh(c.script));
        EXPECT_EQ(run.output, c.output) << c.script;
        EXPECT_EQ(run.error, c.error) << c.script;
        EXPECT_EQ(run.code, c.code) << c.script;
    }
    // Standard error merged into the output pipe; a discarded stream reads as ended.
    auto merged = streamingSh("echo one; echo two >&2");
    // Both streams share one pipe, so the lines keep the order in which they were written.
    merged.standardError = ChildOutput::sameAsOutput();
    EXPECT_EQ(runToEnd(queue, merged).output, "one\ntwo\n");
    auto discarded = streamingSh("echo one; echo two >&2");
    discarded.standardOutput = ChildOutput::discard();
    Finished quiet = runToEnd(queue, discarded);
    EXPECT_EQ(quiet.output, "");
    EXPECT_EQ(quiet.error, "two\n");

    ChildCommand missing;
    missing.executablePath = "/nonexistent/tool";
    // The failure comes out of start itself; there is no child to wait for.
    EXPECT_THROW(StreamingChild::start(missing), ProcessError);
}

TEST(StreamingChildTest, OutputArrivesWhileTheChildStillRuns) {
    MainQueue queue;
    std::int32_t pid = 0;
    runToCompletion(queue, [&]() -> Async<void> {
        // exec turns the shell into sleep under the same pid, so the pid stands for the one
        // process to stop.
        auto child = StreamingChild::start(streamingSh("echo ready; exec sleep 30"));
        pid = child->pid();
        // Returns with the first chunk. A read that waited for the end of the stream would take
        // the full 30 s.
        EXPECT_EQ(co_await child->readOutput(), "ready\n");
        EXPECT_TRUE(ProcessTable::entry(pid).has_value());
        // 15 is SIGTERM: sleep does not catch it, so the polite signal is enough here.
        EXPECT_EQ(co_await child->stop(), 15);
    });
    EXPECT_TRUE(gone(pid));
}

TEST(StreamingChildTest, CancellingTheExitWaitStopsTheGroupThenEnds) {
    MainQueue queue;
    std::int32_t pid = 0;
    std::int32_t grandchild = 0;
    std::atomic<bool> cancelled{false};
    auto task = Runtime::spawn(queue.executor(),
                               [&]() -> Async<void> {
                                   // An ignored signal stays ignored in child processes, so
                                   // neither the shell nor its sleep reacts to TERM and only a
                                   // KILL ends them. echo $! prints the pid of the sleep.
                                   auto command = streamingSh("trap '' TERM; sleep 30 & echo $!; wait");
                                   // Short, because this script always uses up the whole grace
                                   // period.
                                   command.stopGrace = 200ms;
                                   auto child = StreamingChild::start(std::move(command));
                                   pid = child->pid();
                                   auto line = co_await child->readOutput();
                                   // stoi stops at the newline. From here the coroutine runs
                                   // straight on to exitCode, so once the test sees a pid its
                                   // cancel meets that wait.
                                   grandchild = std::stoi(line);
                                   try {
                                       co_await child->exitCode();
                                   } catch (const CancellationError&) {
                                       // Caught here so that the coroutine goes on to the check
                                       // below; otherwise the cancellation would end it first.
                                       cancelled = true;
                                   }
                                   // Only once the child has gone.
                                   EXPECT_FALSE(ProcessTable::entry(pid).has_value());
                               },
                               {});
    ASSERT_TRUE(queue.runUntil([&] { return grandchild != 0; }, 20s));
    task.cancel();
    ASSERT_TRUE(queue.runUntil([&] { return task.isFinished(); }, 20s));
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(gone(grandchild)); // killed with the group after the grace period
}

TEST(StreamingChildTest, StreamsEndWithTheGroupThoughAProcessThatLeftItHoldsThem) {
    MainQueue queue;
    std::int32_t escaped = 0;
    std::string output;
    std::int32_t code = -1;
    runToCompletion(queue, [&]() -> Async<void> {
        // setsid moves the sleep into a session and group of its own, but it inherits the output
        // pipe and keeps it open after the shell has exited with 3.
        auto command = streamingSh("setsid sleep 30 & echo $!; exit 3");
        // Without this the pipe would reach its end only when the sleep finishes, and readAll
        // would wait about 30 s.
        command.streamsEndWithGroup = true;
        auto child = StreamingChild::start(std::move(command));
        output = co_await readAll(*child, false);
        code = co_await child->exitCode();
    });
    // stoi throws on an empty string, so the test stops here if the pid was not printed.
    ASSERT_FALSE(output.empty());
    escaped = std::stoi(output);
    EXPECT_EQ(code, 3);
    ASSERT_TRUE(ProcessTable::entry(escaped).has_value()); // still holds the pipe, outside the group
    ::kill(escaped, SIGKILL);
}

TEST(StreamingChildTest, AChildNobodyWaitsForIsReapedWithoutAThread) {
    auto detached = streamingSh("exit 0");
    detached.standardOutput = ChildOutput::discard();
    detached.standardError = ChildOutput::discard();
    // Only the pid comes back, with no object to wait on, so the child must be reaped without the
    // caller's help. Left unreaped, it would stay in the process table as a zombie and gone would
    // fail.
    EXPECT_TRUE(gone(StreamingChild::startDetached(detached)));

    // One whose owner went first.
    std::int32_t pid = 0;
    {
        // The sleep keeps the child running as the block ends, so its owner is destroyed before
        // the child would exit by itself.
        auto child = StreamingChild::start(streamingSh("sleep 0.1"));
        pid = child->pid();
    }
    EXPECT_TRUE(gone(pid));
}
