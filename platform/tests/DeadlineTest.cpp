/*
 * Races coroutines against timers and checks who wins, what a cancelled race yields and that
 * cancelling a timer throws nothing. race() spawns withDeadline on a MainQueue and records the end
 * in a shared Run, while the test drives the queue until that record or the sleeper shows the
 * awaited state. Tests with a ManualSleeper control time themselves; the others use the shared
 * system sleeper with real durations.
 */
#include "platform/runtime/Deadline.hpp"

#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cxxabi.h>
#include <dlfcn.h>
#include <optional>
#include <stdexcept>

using namespace zentrova::platform;
using namespace std::chrono_literals;

namespace {

// Every C++ throw of this binary passes here, so a test can tell that a path threw nothing.
std::atomic<int> throwsSeen{0};

} // namespace

namespace __cxxabiv1 {
// Compiled throw expressions call this function by name, and a definition in the executable is
// found before the C++ runtime's own. It counts the throw and passes it on, so exceptions still
// work as usual.
extern "C" void __cxa_throw(void* thrown, std::type_info* type, void (*destroy)(void*)) {
    throwsSeen.fetch_add(1, std::memory_order_relaxed);
    using Throw = void (*)(void*, std::type_info*, void (*)(void*));
    // RTLD_NEXT finds the next definition after this one, the runtime's; an ordinary lookup could
    // return this function and recurse forever. The static keeps the result after the first throw.
    static const auto next = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
    next(thrown, type, destroy);
    __builtin_unreachable();
}
} // namespace __cxxabiv1

namespace {

struct Run {
    // Two levels: the outer one is empty while the race runs or if it threw, the inner one is
    // empty if the deadline passed. A win with 7 fills both.
    std::optional<std::optional<int>> outcome; // set when withDeadline returned
    std::exception_ptr error;
    // Set by the completion callback after error, on success too, so once it is true the other
    // fields can be read.
    bool done = false;
    TaskHandle handle;
};

// The callbacks share ownership of the Run, so it outlives a caller that drops it. The queue and
// sleeper are only referenced and must outlive the task.
std::shared_ptr<Run> race(MainQueue& queue, Sleeper& sleeper, std::chrono::nanoseconds timeout,
                          std::function<Async<int>()> operation) {
    auto run = std::make_shared<Run>();
    run->handle = Runtime::spawn(
        queue.executor(),
        [run, &sleeper, timeout, operation]() -> Async<void> {
            run->outcome = co_await withDeadline(sleeper, timeout, operation());
        },
        [run](std::exception_ptr e) {
            run->error = e;
            run->done = true;
        });
    return run;
}

} // namespace

TEST(DeadlineTest, AnOperationThatWinsCancelsTheTimerWithoutAnyThrow) {
    // The real timer: its cancellation must be a result, not an exception unwinding the frames.
    MainQueue queue;
    auto quick = []() -> Async<int> { co_return 7; };
    auto warmUp = race(queue, SystemSleeper::shared(), 1h, quick); // first use sets up asio's services
    ASSERT_TRUE(queue.runUntil([&] { return warmUp->done; }));

    // Proves that the counter works before relying on it; with a dead hook the final comparison
    // would pass whatever happened.
    int before = throwsSeen.load();
    try {
        throw std::runtime_error("the counter sees throws");
    } catch (const std::runtime_error&) {
    }
    ASSERT_EQ(throwsSeen.load(), before + 1);

    before = throwsSeen.load();
    auto run = race(queue, SystemSleeper::shared(), 1h, quick);
    ASSERT_TRUE(queue.runUntil([&] { return run->done; }));
    EXPECT_FALSE(run->error);
    EXPECT_EQ(run->outcome, std::optional<int>(7));
    EXPECT_EQ(throwsSeen.load(), before);
}

TEST(DeadlineTest, ACancelledTaskGetsTheOperationsOwnEnd) {
    struct Case {
        const char* name;
        bool operationHonoursCancellation;
    };
    for (auto c : {Case{"operation stops", true}, Case{"operation finishes anyway", false}}) {
        MainQueue queue;
        ManualClock clock;
        ManualSleeper sleeper(clock);
        auto operation = [&sleeper, honours = c.operationHonoursCancellation]() -> Async<int> {
            if (honours) {
                // Cancellation makes this sleep throw, so the 1 is never returned here.
                co_await sleeper.sleep(1h);
                co_return 1;
            }
            // Ends with its result even when asked to stop.
            co_await sleeper.sleepUnlessCancelled(1h);
            co_return 42;
        };
        auto run = race(queue, sleeper, 10s, operation);
        // Waits until both the operation's 1h sleep and the 10s timer are pending, so the cancel
        // meets a race in full swing. The manual clock never moves, so neither can elapse by
        // itself.
        ASSERT_TRUE(queue.runUntil([&] { return sleeper.sleeperCount() == 2; })) << c.name;
        run->handle.cancel();
        ASSERT_TRUE(queue.runUntil([&] { return run->done; })) << c.name;
        EXPECT_EQ(sleeper.sleeperCount(), 0u) << c.name; // neither side outlives the race
        if (c.operationHonoursCancellation) {
            ASSERT_TRUE(run->error) << c.name;
            EXPECT_THROW(std::rethrow_exception(run->error), CancellationError) << c.name;
        } else {
            EXPECT_FALSE(run->error) << c.name;
            // The finished result wins over the cancellation: the race returns 42 although its
            // task was cancelled.
            EXPECT_EQ(run->outcome, std::optional<int>(42)) << c.name;
        }
    }
}

TEST(DeadlineTest, ACancelledSleepIsAResultForEverySleeper) {
    MainQueue queue;
    ManualClock clock;
    ManualSleeper manual(clock);
    for (Sleeper* sleeper : std::initializer_list<Sleeper*>{&SystemSleeper::shared(), &manual}) {
        std::optional<bool> elapsed;
        auto handle = Runtime::spawn(
            queue.executor(), [&]() -> Async<void> { elapsed = co_await sleeper->sleepUnlessCancelled(1h); });
        // Runs the task up to its sleep, so that the cancel reaches a sleep already under way.
        queue.drain();
        handle.cancel();
        ASSERT_TRUE(queue.runUntil([&] { return handle.isFinished(); }));
        // False means cancelled and true means the time passed; an exception would have left the
        // optional empty.
        EXPECT_EQ(elapsed, false);
    }
    std::optional<bool> elapsed;
    // The handle is dropped at once, and the task still runs to its end.
    Runtime::spawn(queue.executor(),
                   [&]() -> Async<void> { elapsed = co_await manual.sleepUnlessCancelled(1s); });
    // The sleep has to begin before the clock is advanced, or the second would pass without it.
    queue.drain();
    manual.advance(1s);
    ASSERT_TRUE(queue.runUntil([&] { return elapsed.has_value(); }));
    EXPECT_EQ(elapsed, true);
}

TEST(DeadlineTest, SystemDeadlinesPassInTheirOwnOrderWhateverTheOrderTheyWereSet) {
    // The system sleeper's deadlines share one timer: a shorter deadline set after a long one must
    // still pass on time, and a dropped deadline must not take the others with it.
    MainQueue queue;
    // Too long to finish within the test, so only a deadline or a cancel ends such a race.
    auto never = []() -> Async<int> {
        co_await SystemSleeper::shared().sleep(1h);
        co_return 1;
    };
    auto quick = []() -> Async<int> { co_return 7; };
    // Three deadlines in turn: 1h stays pending, 10ms is dropped when quick wins, and 20ms has to
    // pass although it was set last.
    auto longOne = race(queue, SystemSleeper::shared(), 1h, never);
    auto beaten = race(queue, SystemSleeper::shared(), 10ms, quick);
    auto shortOne = race(queue, SystemSleeper::shared(), 20ms, never);
    ASSERT_TRUE(queue.runUntil([&] { return beaten->done && shortOne->done; }));
    EXPECT_EQ(beaten->outcome, std::optional<int>(7));
    ASSERT_FALSE(shortOne->error);
    ASSERT_TRUE(shortOne->outcome.has_value());
    EXPECT_FALSE(shortOne->outcome->has_value()); // the deadline passed
    EXPECT_FALSE(longOne->done);

    // Ends the race that is still pending and shows that it remained cancellable after the other
    // two deadlines were gone.
    longOne->handle.cancel();
    ASSERT_TRUE(queue.runUntil([&] { return longOne->done; }));
    ASSERT_TRUE(longOne->error);
    EXPECT_THROW(std::rethrow_exception(longOne->error), CancellationError);
}
