#include "platform/runtime/SharedTask.hpp"

#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace zentrova::platform;
using namespace std::chrono_literals;
using zentrova::testing::eventually;

namespace {

SharedTask<int> taskAfter(std::chrono::milliseconds delay, int value) {
    return SharedTask<int>::start(Runtime::makeStrand(), [delay, value]() -> Async<int> {
        co_await SystemSleeper::shared().sleep(delay);
        co_return value;
    });
}

/// What one waiter got; shared with its task, which may outlive the test's scope.
struct Joined {
    std::atomic<bool> waiting{false};
    std::atomic<bool> done{false};
    std::optional<int> value;
    std::string error;
};

TaskHandle join(const Executor& executor, SharedTask<int> task, std::shared_ptr<Joined> joined) {
    return Runtime::spawn(executor, [task, joined]() -> Async<void> {
        joined->waiting = true;
        try {
            joined->value = co_await task.result();
        } catch (const CancellationError&) {
            joined->error = "cancelled";
        } catch (const std::exception& e) {
            joined->error = e.what();
        }
        joined->done = true;
    });
}

} // namespace

// One run of the body serves every waiter, its value or its failure alike; a waiter that comes after
// the end gets the result at once, and only the first delivery counts.
TEST(SharedTaskTest, WaitersShareOneRunAndItsResult) {
    MainQueue queue;
    auto runs = std::make_shared<std::atomic<int>>(0);
    OneShotEvent go;
    auto task = SharedTask<int>::start(queue.executor(), [runs, go]() -> Async<int> {
        ++*runs;
        co_await go.wait();
        co_return 42;
    });
    std::vector<std::shared_ptr<Joined>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(std::make_shared<Joined>());
        join(i == 1 ? Runtime::makeStrand() : queue.executor(), task, waiters.back());
    }
    ASSERT_TRUE(eventually(queue, [&] { return waiters[1]->waiting.load(); }));
    queue.drain();
    EXPECT_FALSE(task.isFinished());
    go.set();
    ASSERT_TRUE(eventually(queue, [&] {
        return std::all_of(waiters.begin(), waiters.end(), [](const auto& w) { return w->done.load(); });
    }));
    for (const auto& w : waiters)
        EXPECT_EQ(w->value, 42);
    EXPECT_EQ(*runs, 1);
    EXPECT_FALSE(task.resolve(7));

    auto late = std::make_shared<Joined>();
    join(queue.executor(), task, late);
    queue.drain();
    EXPECT_EQ(late->value, 42);

    auto failing = SharedTask<int>::start(queue.executor(), []() -> Async<int> {
        throw std::runtime_error("relay refused");
        co_return 0;
    });
    auto a = std::make_shared<Joined>(), b = std::make_shared<Joined>();
    join(queue.executor(), failing, a);
    join(queue.executor(), failing, b);
    queue.drain();
    EXPECT_EQ(a->error, "relay refused");
    EXPECT_EQ(b->error, "relay refused");
}

// A result delivered from outside: the first of resolve, fail and cancel wins; a task with no value
// type ends in the same way.
TEST(SharedTaskTest, AnOutsideOperationDeliversOnce) {
    MainQueue queue;
    SharedTask<int> answered;
    auto waiter = std::make_shared<Joined>();
    join(queue.executor(), answered, waiter);
    queue.drain();
    std::thread socket([&] { EXPECT_TRUE(answered.resolve(5)); });
    socket.join();
    EXPECT_FALSE(answered.fail(std::make_exception_ptr(std::runtime_error("late"))));
    answered.cancel();
    queue.drain();
    EXPECT_EQ(waiter->value, 5);

    SharedTask<int> dropped;
    auto other = std::make_shared<Joined>();
    join(queue.executor(), dropped, other);
    queue.drain();
    dropped.cancel();
    EXPECT_FALSE(dropped.resolve(1));
    queue.drain();
    EXPECT_EQ(other->error, "cancelled");

    SharedTask<void> done;
    bool ended = false;
    Runtime::spawn(queue.executor(), [done, &ended]() -> Async<void> {
        co_await done.result();
        ended = true;
    });
    queue.drain();
    EXPECT_TRUE(done.resolve());
    queue.drain();
    EXPECT_TRUE(ended);
}

/// A value that counts the copies made of it.
struct Counted {
    std::string text;
    std::shared_ptr<int> copies = std::make_shared<int>(0);
    Counted() = default;
    explicit Counted(std::string t)
        : text(std::move(t)) {}
    Counted(const Counted& other)
        : text(other.text)
        , copies(other.copies) {
        ++*copies;
    }
    Counted(Counted&&) = default;
    Counted& operator=(const Counted&) = delete;
    Counted& operator=(Counted&&) = default;
};

// A waiter that gives up its copy of the task takes the value by move only when nothing else holds
// the task: while another copy stands, it gets a copy and the value stays whole for that copy's
// waiter.
TEST(SharedTaskTest, OnlyTheLastHolderTakesTheValueByMove) {
    MainQueue queue;
    SharedTask<Counted> task;
    auto other = task;
    Counted value(std::string(64, 'a'));
    auto copies = value.copies;
    ASSERT_TRUE(task.resolve(std::move(value)));
    std::vector<std::string> got;
    auto take = [&](SharedTask<Counted> copy) {
        Runtime::spawn(queue.executor(), [copy = std::move(copy), &got]() mutable -> Async<void> {
            got.push_back((co_await std::move(copy).result()).text);
        });
        queue.drain();
    };
    take(std::move(task));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::string(64, 'a'));
    EXPECT_EQ(*copies, 1);
    take(std::move(other));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], std::string(64, 'a'));
    EXPECT_EQ(*copies, 1);
}

// A waiter that leaves ends with cancellation and the body goes on for the rest; cancelling the task
// itself ends the body and every waiter with cancellation; a body whose queue ends unfinished ends
// the task the same way instead of leaving its waiters waiting.
TEST(SharedTaskTest, WaitersLeaveAloneAndTheTaskEndsWithItsBody) {
    MainQueue queue;
    auto task = taskAfter(50ms, 9);
    auto leaving = std::make_shared<Joined>(), staying = std::make_shared<Joined>();
    auto leavingTask = join(queue.executor(), task, leaving);
    join(queue.executor(), task, staying);
    queue.drain();
    leavingTask.cancel();
    ASSERT_TRUE(queue.runUntil([&] { return leaving->done && staying->done; }));
    EXPECT_EQ(leaving->error, "cancelled");
    EXPECT_EQ(staying->value, 9);

    auto cancelled = taskAfter(1h, 1);
    auto waiter = std::make_shared<Joined>();
    join(queue.executor(), cancelled, waiter);
    queue.drain();
    cancelled.cancel();
    ASSERT_TRUE(queue.runUntil([&] { return waiter->done.load(); }));
    EXPECT_EQ(waiter->error, "cancelled");

    std::optional<SharedTask<int>> orphaned;
    {
        MainQueue bodyQueue;
        orphaned = SharedTask<int>::start(bodyQueue.executor(), []() -> Async<int> {
            co_await SystemSleeper::shared().sleep(1h);
            co_return 1;
        });
        bodyQueue.drain();
    }
    auto orphan = std::make_shared<Joined>();
    join(queue.executor(), *orphaned, orphan);
    ASSERT_TRUE(queue.runUntil([&] { return orphan->done.load(); }));
    EXPECT_EQ(orphan->error, "cancelled");
}

// A task on the pool that ends after, or just as, the queue of one of its waiters has gone touches
// nothing of that queue (the sanitizer sees a use after free otherwise); a waiter whose queue still
// runs gets the value.
TEST(SharedTaskTest, ATaskEndingAsAWaitersQueueEndsTouchesNothingOfIt) {
    auto outlived = taskAfter(100ms, 7);
    {
        MainQueue queue;
        auto joined = std::make_shared<Joined>();
        join(queue.executor(), outlived, joined);
        ASSERT_TRUE(queue.runUntil([&] { return joined->waiting.load(); }, 5s));
        queue.drain();
        ASSERT_FALSE(outlived.isFinished());
    }
    ASSERT_TRUE(eventually([&] { return outlived.isFinished(); }, 10s));
    for (int round = 0; round < 300; ++round) {
        auto task = taskAfter(std::chrono::milliseconds(round % 3), round);
        {
            MainQueue queue;
            auto joined = std::make_shared<Joined>();
            join(queue.executor(), task, joined);
            ASSERT_TRUE(queue.runUntil([&] { return joined->waiting.load(); }, 5s));
            std::this_thread::sleep_for(std::chrono::microseconds(500 * (round % 5)));
        }
        ASSERT_TRUE(eventually([&] { return task.isFinished(); }, 10s));
    }
    auto awaited = taskAfter(20ms, 8);
    MainQueue queue;
    int value = 0;
    runToCompletion(queue, [&]() -> Async<void> { value = co_await awaited.result(); });
    EXPECT_EQ(value, 8);
}
