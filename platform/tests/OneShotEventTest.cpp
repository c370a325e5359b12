#include "platform/runtime/OneShotEvent.hpp"

#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/Eventually.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace zentrova::platform;
using namespace std::chrono_literals;
using zentrova::testing::eventually;
namespace asio = boost::asio;

namespace {

/// What one waiter saw; shared with its task, which may outlive the test's scope.
struct Outcome {
    std::atomic<bool> waiting{false};
    std::atomic<bool> resumed{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> onItsExecutor{false};
};

/// A task on `executor` that waits for `event`; `onExecutor` tells, after the wait, whether the
/// task runs where it should.
TaskHandle startWaiter(const Executor& executor, OneShotEvent event, std::shared_ptr<Outcome> outcome,
                       std::function<bool()> onExecutor = {}) {
    return Runtime::spawn(executor, [event, outcome, onExecutor]() -> Async<void> {
        outcome->waiting = true;
        try {
            co_await event.wait();
            outcome->onItsExecutor = !onExecutor || onExecutor();
            outcome->resumed = true;
        } catch (const CancellationError&) {
            outcome->cancelled = true;
        }
    });
}

} // namespace

// Waiters on a main queue, a strand of the pool and an io_context's thread, set from another thread,
// each resume on their own executor; one that comes after the set returns at once; only the first
// set counts.
TEST(OneShotEventTest, EveryWaiterResumesOnItsOwnExecutorAndALateOneAtOnce) {
    MainQueue queue;
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::thread ioThread([&] { io.run(); });
    const Executor strand = Runtime::makeStrand();
    const auto* strandTarget = strand.target<asio::strand<asio::thread_pool::executor_type>>();
    ASSERT_NE(strandTarget, nullptr);

    OneShotEvent event;
    auto onQueue = std::make_shared<Outcome>();
    auto onStrand = std::make_shared<Outcome>();
    auto onIo = std::make_shared<Outcome>();
    startWaiter(queue.executor(), event, onQueue, [&] { return queue.isCurrent(); });
    startWaiter(strand, event, onStrand, [strandTarget] { return strandTarget->running_in_this_thread(); });
    startWaiter(io.get_executor(), event, onIo,
                [&, id = ioThread.get_id()] { return std::this_thread::get_id() == id; });
    ASSERT_TRUE(eventually(queue, [&] { return onQueue->waiting && onStrand->waiting && onIo->waiting; }));
    queue.drain();
    EXPECT_FALSE(onQueue->resumed || onStrand->resumed || onIo->resumed);

    bool first = false, second = true;
    std::thread setter([&] {
        first = event.set();
        second = event.set();
    });
    setter.join();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(event.isSet());
    ASSERT_TRUE(eventually(queue, [&] { return onQueue->resumed && onStrand->resumed && onIo->resumed; }));
    EXPECT_TRUE(onQueue->onItsExecutor);
    EXPECT_TRUE(onStrand->onItsExecutor);
    EXPECT_TRUE(onIo->onItsExecutor);

    auto late = std::make_shared<Outcome>();
    startWaiter(queue.executor(), event, late);
    queue.drain();
    EXPECT_TRUE(late->resumed);

    work.reset();
    ioThread.join();
}

// A cancelled waiter ends with CancellationError, before and after it suspended; the event and the
// other waiter are untouched.
TEST(OneShotEventTest, ACancelledWaiterEndsAloneWithCancellation) {
    MainQueue queue;
    OneShotEvent event;
    auto leaving = std::make_shared<Outcome>();
    auto staying = std::make_shared<Outcome>();
    auto leavingTask = startWaiter(queue.executor(), event, leaving);
    startWaiter(queue.executor(), event, staying);
    queue.drain();
    leavingTask.cancel();
    ASSERT_TRUE(queue.runUntil([&] { return leaving->cancelled.load(); }));
    EXPECT_FALSE(event.isSet());
    EXPECT_FALSE(staying->resumed || staying->cancelled);

    auto early = std::make_shared<Outcome>();
    auto earlyTask = startWaiter(queue.executor(), event, early);
    earlyTask.cancel(); // before the task has even started
    queue.drain();
    EXPECT_FALSE(early->resumed);

    // A task that goes on despite its cancellation (a stop that must not be shortened) still waits.
    bool goesOn = false;
    TaskHandle stubborn;
    stubborn = Runtime::spawn(queue.executor(), [&]() -> Async<void> {
        co_await asio::this_coro::throw_if_cancelled(false);
        stubborn.cancel();
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        co_await event.wait();
        goesOn = true;
    });
    queue.drain();
    EXPECT_FALSE(goesOn);

    event.set();
    queue.drain();
    EXPECT_TRUE(staying->resumed);
    EXPECT_FALSE(leaving->resumed);
    EXPECT_TRUE(goesOn);
}

// The set races the waiter's way to suspending (a waiter on the pool, the set on this thread as soon
// as it is started): no round may lose the wake.
TEST(OneShotEventTest, ASetThatComesAsTheWaiterSuspendsIsNotLost) {
    for (int round = 0; round < 300; ++round) {
        OneShotEvent event;
        auto outcome = std::make_shared<Outcome>();
        startWaiter(Runtime::makeStrand(), event, outcome);
        if (round % 2 == 0)
            while (!outcome->waiting)
                std::this_thread::yield();
        event.set();
        ASSERT_TRUE(eventually([&] { return outcome->resumed.load(); }, 10s)) << "round " << round;
    }
}

// A waiter whose main queue or io_context ends first is gone with it: a set at any moment around
// that end (before, during, after) touches nothing of the context (the sanitizer sees a use after
// free otherwise), and the event still serves a waiter that is there.
TEST(OneShotEventTest, AWaiterWhoseContextEndsFirstIsNeverTouchedAgain) {
    for (int round = 0; round < 300; ++round) {
        OneShotEvent event;
        auto outcome = std::make_shared<Outcome>();
        std::thread setter;
        if (round % 2 == 0) {
            MainQueue queue;
            startWaiter(queue.executor(), event, outcome);
            ASSERT_TRUE(queue.runUntil([&] { return outcome->waiting.load(); }, 5s));
            setter = std::thread([&event, round] {
                std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 7)));
                event.set();
            });
            std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 5)));
        } else {
            asio::io_context io;
            startWaiter(io.get_executor(), event, outcome);
            io.poll();
            ASSERT_TRUE(outcome->waiting);
            setter = std::thread([&event] { event.set(); });
            if (round % 4 == 1)
                io.poll();
        }
        setter.join();
    }
    MainQueue queue;
    OneShotEvent event;
    auto outcome = std::make_shared<Outcome>();
    startWaiter(queue.executor(), event, outcome);
    queue.drain();
    event.set();
    ASSERT_TRUE(queue.runUntil([&] { return outcome->resumed.load(); }));
}

// A context keeps its waiters in one list: waiters that leave it from anywhere (cancelled, woken)
// leave the others listed, and the end of the context drops exactly those still there.
TEST(OneShotEventTest, AContextThatEndsDropsTheWaitersStillListedThere) {
    OneShotEvent dropped;
    OneShotEvent woken;
    std::vector<std::shared_ptr<Outcome>> outcomes;
    std::vector<TaskHandle> tasks;
    {
        MainQueue queue;
        for (int i = 0; i < 5; ++i) {
            outcomes.push_back(std::make_shared<Outcome>());
            tasks.push_back(startWaiter(queue.executor(), i == 2 ? woken : dropped, outcomes.back()));
        }
        queue.drain();
        tasks[1].cancel(); // between two others
        tasks[4].cancel(); // the newest
        woken.set();       // the middle one resumes
        ASSERT_TRUE(queue.runUntil(
            [&] { return outcomes[1]->cancelled && outcomes[4]->cancelled && outcomes[2]->resumed; }));
    }
    dropped.set(); // after the context: nobody is posted to
    for (int i : {0, 3})
        EXPECT_FALSE(outcomes[i]->resumed || outcomes[i]->cancelled) << i;
    // A waiter of a new context is listed afresh and woken as usual.
    MainQueue queue;
    auto late = std::make_shared<Outcome>();
    OneShotEvent event;
    startWaiter(queue.executor(), event, late);
    queue.drain();
    event.set();
    EXPECT_TRUE(queue.runUntil([&] { return late->resumed.load(); }));
}

// The event may be dropped while a coroutine waits: the waiter holds it, and a copy still sets it.
TEST(OneShotEventTest, CopiesShareOneEventThatWaitersKeep) {
    MainQueue queue;
    auto outcome = std::make_shared<Outcome>();
    std::optional<OneShotEvent> event(std::in_place);
    OneShotEvent copy = *event;
    startWaiter(queue.executor(), *event, outcome);
    queue.drain();
    event.reset();
    copy.set();
    queue.drain();
    EXPECT_TRUE(outcome->resumed);
}
