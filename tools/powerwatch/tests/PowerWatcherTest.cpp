/*
 * Runs PowerWatcher against a scripted event source and compares its exit status and the exact
 * text on its two streams. ScriptedSource plays one queued step for each wait; a step can deliver
 * a change through the stored handler, set the stop flag, alter the parent id or return a failure.
 * When the queue is empty, the idle hook normally raises the stop flag, which is how a run that
 * nothing else ends comes to a finish. The fixture's source, flag and captured streams last for a
 * whole test, so counts and text add up over repeated runs.
 */
#include "tools/powerwatch/PowerWatcher.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>

namespace zentrova::powerwatch {
namespace {

/// A source whose every wait runs the next scripted step; with no step left it asks to stop.
class ScriptedSource : public PowerEventSource {
public:
    std::optional<SourceFailure> startResult;
    // A step's return value becomes the result of that wait: nullopt lets the watcher go on, a
    // failure is reported to it as a broken source.
    std::deque<std::function<std::optional<SourceFailure>()>> steps;
    std::function<void()> whenIdle;
    int starts = 0;
    int waits = 0;
    Handler handler;

    std::optional<SourceFailure> start(Handler h) override {
        ++starts;
        handler = std::move(h);
        return startResult;
    }
    std::optional<SourceFailure> waitOnce(std::chrono::milliseconds timeout) override {
        // The wait must stay bounded, since a change of parent wakes nobody and is noticed only
        // between waits.
        EXPECT_LE(timeout, std::chrono::milliseconds(1000));
        ++waits;
        if (steps.empty()) {
            // Without a hook this call throws std::bad_function_call, so a source that may run dry
            // needs one.
            whenIdle();
            return std::nullopt;
        }
        // The step leaves the queue before it runs, so it may push further steps without
        // disturbing its own closure.
        auto step = std::move(steps.front());
        steps.pop_front();
        return step();
    }
};

/// Captures what a stream received.
class Capture {
public:
    Capture()
        : file_(open_memstream(&data_, &size_)) {}
    ~Capture() {
        // Closing comes first because it may still write to the buffer, which afterwards belongs
        // to the caller and is released with free.
        std::fclose(file_);
        std::free(data_);
    }
    std::FILE* file() const { return file_; }
    std::string text() {
        // The buffer pointer and size are only valid after a flush. Nothing is reset, so each call
        // returns all text since construction.
        std::fflush(file_);
        return std::string(data_, size_);
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

class PowerWatcherTest : public ::testing::Test {
protected:
    PowerWatcherTest() {
        source.whenIdle = [this] { shouldStop = 1; };
    }
    int run() {
        PowerWatcher watcher(source, watch(parent), shouldStop, out.file(), err.file());
        return watcher.run();
    }
    /// A parent that stays `pid` unless a test changes `current`.
    static ParentWatch watch(pid_t pid, std::function<pid_t()> current = {}) {
        if (!current)
            current = [pid] { return pid; };
        return ParentWatch{pid, std::move(current), {}};
    }

    ScriptedSource source;
    volatile std::sig_atomic_t shouldStop = 0;
    pid_t parent = 4242;
    Capture out;
    Capture err;
};

TEST_F(PowerWatcherTest, RefusesToStartWithoutAParentButRunsUnderPidOne) {
    parent = 0;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(err.text(), "invalid parent process\n");
    EXPECT_EQ(source.starts, 0);
    EXPECT_EQ(out.text(), "");

    // A daemon that is a container's init process is a real parent.
    parent = 1;
    // The refused run never waited, so the flag is still 0 here; the idle hook raises it in this
    // run's first wait.
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(source.starts, 1);
    EXPECT_EQ(err.text(), "invalid parent process\n");
}

TEST_F(PowerWatcherTest, EachStartFailureHasItsLineAndExitStatusOne) {
    using Step = SourceFailure::Step;
    struct Case {
        SourceFailure failure;
        std::string line;
    };
    // Only the subscribe line shows the code, in hexadecimal: 13 becomes 0xd. The others carry the
    // text alone.
    const Case cases[] = {
        {{Step::connect, 2, "No such file or directory"},
         "IONotificationPortCreate failed: cannot connect to the system bus: No such file or directory\n"},
        {{Step::findService, 0, "org.freedesktop.login1 does not answer"},
         "IOPMrootDomain not found: org.freedesktop.login1 does not answer\n"},
        {{Step::subscribe, 13, "Permission denied"},
         "IOServiceAddInterestNotification failed: 0xd (Permission denied)\n"},
        {{Step::eventSource, 9, "Bad file descriptor"},
         "IOKit notification run-loop source unavailable: Bad file descriptor\n"},
    };
    for (const auto& c : cases) {
        ScriptedSource failing;
        failing.startResult = c.failure;
        Capture failOut;
        Capture failErr;
        PowerWatcher watcher(failing, watch(4242), shouldStop, failOut.file(), failErr.file());
        EXPECT_EQ(watcher.run(), 1);
        EXPECT_EQ(failErr.text(), c.line);
        EXPECT_EQ(failOut.text(), "");
        EXPECT_EQ(failing.waits, 0);
    }
}

TEST_F(PowerWatcherTest, AStopSignalDuringTheStartIsAQuietStop) {
    // The same kind of failure gives a line and status 1 when the flag is clear; with the flag
    // already set it must give neither.
    source.startResult = SourceFailure{SourceFailure::Step::findService, 4, "Interrupted system call"};
    source.whenIdle = [] { FAIL() << "waited after a failed start"; };
    shouldStop = 1;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(err.text(), "");
}

TEST_F(PowerWatcherTest, PrintsEveryChangeAsItsOwnLineUntilStopped) {
    source.steps.push_back([this] {
        source.handler({1, 15, 0});
        return std::nullopt;
    });
    source.steps.push_back([this] {
        // The line is already readable before the next change arrives.
        EXPECT_EQ(out.text().size(), CapabilityChange({1, 15, 0}).line().size());
        source.handler({2, 0, 15});
        return std::nullopt;
    });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(out.text(), CapabilityChange({1, 15, 0}).line() + CapabilityChange({2, 0, 15}).line());
    EXPECT_EQ(err.text(), "");
}

TEST_F(PowerWatcherTest, StopsWithoutAnotherWaitOnceTheStopFlagOrTheParentChanges) {
    source.steps.push_back([this] {
        shouldStop = 1;
        return std::nullopt;
    });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(source.waits, 1);

    ScriptedSource orphaned;
    // This flag stays 0, so only the parent id going from 4242 to 1 can end the run.
    volatile std::sig_atomic_t neverStop = 0;
    pid_t current = 4242;
    orphaned.whenIdle = [] { FAIL() << "waited after the parent went away"; };
    orphaned.steps.push_back([&] {
        current = 1; // re-parented to init
        return std::nullopt;
    });
    PowerWatcher watcher(orphaned, watch(4242, [&] { return current; }), neverStop, out.file(), err.file());
    EXPECT_EQ(watcher.run(), 0);
    EXPECT_EQ(orphaned.waits, 1);
    EXPECT_EQ(err.text(), "");
}

TEST_F(PowerWatcherTest, AParentGoneBeforeTheDeathSignalWasRequestedEndsTheRunBeforeTheStart) {
    // The death signal is requested before the source starts; a parent that died before that request
    // shows as a new parent id, even when the new parent is pid 1.
    struct Case {
        pid_t atStart;
        pid_t afterRequest;
        bool runs;
    };
    // Pid 1 passes when it was the parent from the beginning, but counts as a loss when it
    // replaces 4242.
    const Case cases[] = {{4242, 4242, true}, {4242, 1, false}, {4242, 900, false}, {1, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.atStart) + " then " + std::to_string(c.afterRequest));
        ScriptedSource watched;
        volatile std::sig_atomic_t stop = 0;
        watched.whenIdle = [&] { stop = 1; };
        pid_t current = c.atStart;
        bool requested = false;
        ParentWatch parentWatch{c.atStart, [&] { return current; },
                                [&] {
                                    EXPECT_EQ(watched.starts, 0) << "requested after the source started";
                                    requested = true;
                                    // The id changes during the request itself, so a check made
                                    // only before the request would still see the old parent and
                                    // miss it.
                                    current = c.afterRequest;
                                }};
        Capture watchedErr;
        PowerWatcher watcher(watched, std::move(parentWatch), stop, out.file(), watchedErr.file());
        EXPECT_EQ(watcher.run(), 0);
        EXPECT_TRUE(requested);
        EXPECT_EQ(watched.starts, c.runs ? 1 : 0);
        EXPECT_EQ(watchedErr.text(), "");
    }
}

TEST_F(PowerWatcherTest, ABrokenSourceEndsTheRunWithStatusOne) {
    source.steps.push_back([] {
        // The failure comes from a wait, not from the start, and the stop flag is clear, so the
        // run ends with 1.
        return std::optional<SourceFailure>(
            SourceFailure{SourceFailure::Step::lost, 104, "Connection reset by peer"});
    });
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(err.text(), "system bus connection lost: Connection reset by peer\n");
}

} // namespace
} // namespace zentrova::powerwatch
