#include "app/Usage/UsageSharedTask.hpp"

#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace zentrova;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<app::UsageSharedTask<int>> taskAfter(std::chrono::milliseconds delay, int value) {
    return app::UsageSharedTask<int>::start(platform::Runtime::makeStrand(),
                                            [delay, value]() -> platform::Async<int> {
                                                co_await platform::SystemSleeper::shared().sleep(delay);
                                                co_return value;
                                            });
}

void waitUntilFinished(const app::UsageSharedTask<int>& task) {
    for (int i = 0; i < 500 && !task.isFinished(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(task.isFinished());
    std::this_thread::sleep_for(50ms); // the task hands its end to its waiters right after
}

// A coroutine on `queue` that awaits `task`; true once it waits.
bool startWaiting(platform::MainQueue& queue, std::shared_ptr<app::UsageSharedTask<int>> task) {
    auto waiting = std::make_shared<bool>(false);
    platform::Runtime::spawn(
        queue.executor(),
        [waiting, task = std::move(task)]() -> platform::Async<void> {
            *waiting = true;
            co_await task->result();
        },
        [](std::exception_ptr) {});
    return queue.runUntil([&] { return *waiting; }, 5s);
}

} // namespace

// A task on the pool that ends after the queue of one of its waiters has gone touches nothing of
// that queue (the sanitizer sees a use after free otherwise); a waiter whose queue still runs gets
// the value.
TEST(UsageSharedTaskTest, AWaiterWhoseQueueEndedIsGoneAndALiveOneGetsTheValue) {
    auto outlived = taskAfter(300ms, 7);
    {
        platform::MainQueue queue;
        ASSERT_TRUE(startWaiting(queue, outlived));
        queue.drain();
        ASSERT_FALSE(outlived->isFinished());
    }
    waitUntilFinished(*outlived);

    auto awaited = taskAfter(100ms, 8);
    platform::MainQueue queue;
    int value = 0;
    platform::runToCompletion(queue, [&]() -> platform::Async<void> { value = co_await awaited->result(); });
    EXPECT_EQ(value, 8);
}

// The same while the task ends at the very moment the waiter's queue goes: whichever comes first,
// the queue and its timer are freed by their own side only.
TEST(UsageSharedTaskTest, ATaskEndingAsAWaitersQueueEndsTouchesNothingOfIt) {
    for (int round = 0; round < 300; ++round) {
        auto task = taskAfter(std::chrono::milliseconds(round % 3), round);
        {
            platform::MainQueue queue;
            ASSERT_TRUE(startWaiting(queue, task));
            std::this_thread::sleep_for(std::chrono::microseconds(500 * (round % 5)));
        }
        for (int i = 0; i < 5000 && !task->isFinished(); ++i)
            std::this_thread::sleep_for(1ms);
    }
}
