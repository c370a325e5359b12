#include "platform/runtime/Runtime.hpp"

#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Deadline.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <fcntl.h>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zentrova::platform;
using namespace std::chrono_literals;
namespace asio = boost::asio;

namespace {

class RuntimeCounter : public Actor {
public:
    // Between two suspensions an operation runs alone; at a suspension another one may run (the
    // actor is reentrant, like the platform's), so state must be consistent at every co_await.
    Async<int> increment() {
        return isolated<int>([this]() -> Async<int> {
            assertOnStrand();
            int value = enterAndCount();
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            assertOnStrand();
            enterAndCount();
            co_return value;
        });
    }
    std::atomic<int> maxInFlight{0};
    /// A strand-only step called from wherever the caller is.
    void touchState() const { assertOnStrand(); }

private:
    int enterAndCount() {
        int now = ++inFlight_;
        maxInFlight = std::max(maxInFlight.load(), now);
        int value = ++count_;
        std::this_thread::yield(); // give an overlapping call every chance to show
        --inFlight_;
        return value;
    }
    std::atomic<int> inFlight_{0};
    int count_ = 0;
};

} // namespace

TEST(ActorTest, ThousandConcurrentCallsNeverOverlap) {
    RuntimeCounter counter;
    std::atomic<int> done{0};
    std::atomic<int> sum{0};
    for (int i = 0; i < 1000; ++i) {
        Runtime::spawn(Runtime::pool(), [&]() -> Async<void> {
            sum += co_await counter.increment();
            ++done;
        });
    }
    for (int i = 0; i < 2000 && done < 1000; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(done, 1000);
    EXPECT_EQ(counter.maxInFlight, 1);
}

#ifndef NDEBUG
TEST(ActorDeathTest, StateTouchedOffTheStrandAbortsInDebugBuilds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RuntimeCounter counter;
    EXPECT_DEATH(counter.touchState(), "actor state touched off its strand");
}
#endif

TEST(TaskHandleTest, CancellingASleepingTaskEndsItWithoutAdvancingTime) {
    MainQueue queue;
    ManualClock clock;
    ManualSleeper sleeper(clock);
    auto start = clock.monotonicNow();
    std::exception_ptr outcome;
    bool finished = false;
    bool resumedAfterSleep = false;
    auto handle = Runtime::spawn(
        queue.executor(),
        [&]() -> Async<void> {
            co_await sleeper.sleep(1h);
            resumedAfterSleep = true;
        },
        [&](std::exception_ptr e) {
            outcome = e;
            finished = true;
        });
    queue.drain();
    ASSERT_EQ(sleeper.sleeperCount(), 1u);
    handle.cancel();
    ASSERT_TRUE(queue.runUntil([&] { return finished; }));
    EXPECT_FALSE(resumedAfterSleep);
    EXPECT_TRUE(handle.isCancelled());
    EXPECT_TRUE(handle.isFinished());
    EXPECT_EQ(clock.monotonicNow(), start);
    EXPECT_EQ(sleeper.sleeperCount(), 0u);
    ASSERT_TRUE(outcome);
    EXPECT_THROW(std::rethrow_exception(outcome), CancellationError);
}

TEST(TaskHandleTest, ManualSleeperWakesInDeadlineOrder) {
    MainQueue queue;
    ManualClock clock;
    ManualSleeper sleeper(clock);
    std::vector<int> order;
    for (int n : {3, 1, 2})
        Runtime::spawn(queue.executor(), [&, n]() -> Async<void> {
            co_await sleeper.sleep(std::chrono::seconds(n));
            order.push_back(n);
        });
    queue.drain();
    sleeper.advance(1500ms);
    queue.drain();
    EXPECT_EQ(order, (std::vector<int>{1}));
    sleeper.advance(2s);
    queue.drain();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(TaskHandleTest, ManualSleeperKeepsAWakeThatComesAsTheSleepStarts) {
    // A test advances as soon as it sees the sleeper listed, while the sleeping task on the pool may
    // still be starting its wait: that wake must not be lost.
    ManualClock clock;
    ManualSleeper sleeper(clock);
    for (int round = 0; round < 300; ++round) {
        std::atomic<bool> woke = false;
        Runtime::spawn(Runtime::pool(), [&]() -> Async<void> {
            co_await sleeper.sleep(1s);
            woke = true;
        });
        while (sleeper.sleeperCount() == 0)
            std::this_thread::yield();
        sleeper.advance(1s);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!woke && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(100us);
        ASSERT_TRUE(woke) << "round " << round;
    }
}

TEST(TaskHandleTest, ManualSleeperCanPassShortSleepsAndRecordsEveryOne) {
    MainQueue queue;
    ManualClock clock;
    ManualSleeper sleeper(clock, 5s);
    const auto start = clock.monotonicNow();
    std::vector<std::string> order;
    Runtime::spawn(queue.executor(), [&]() -> Async<void> {
        co_await sleeper.sleep(6s); // waits for the clock
        order.push_back("long");
    });
    Runtime::spawn(queue.executor(), [&]() -> Async<void> {
        for (int i = 0; i < 3; ++i) {
            co_await sleeper.sleep(2s); // passes at once, moving the clock
            order.push_back("short");
        }
    });
    queue.drain();
    // Three short sleeps moved the clock 6 s, which is the long sleeper's deadline too.
    EXPECT_EQ(clock.monotonicNow() - start, 6s);
    EXPECT_EQ(order, (std::vector<std::string>{"short", "short", "long", "short"}));
    EXPECT_EQ(sleeper.requested(), (std::vector<std::chrono::nanoseconds>{6s, 2s, 2s, 2s}));
    EXPECT_EQ(sleeper.sleeperCount(), 0u);
}

TEST(DeadlineTest, TheEarlierOfOperationAndDeadlineWins) {
    struct Case {
        std::chrono::seconds work;
        std::chrono::seconds deadline;
        bool expectResult;
    };
    for (auto c : {Case{1s, 2s, true}, Case{5s, 2s, false}}) {
        MainQueue queue;
        ManualClock clock;
        ManualSleeper sleeper(clock);
        std::optional<std::optional<int>> outcome;
        bool workCancelled = false;
        auto work = [&]() -> Async<int> {
            try {
                co_await sleeper.sleep(c.work);
            } catch (const CancellationError&) {
                workCancelled = true;
                throw;
            }
            co_return 42;
        };
        Runtime::spawn(queue.executor(), [&]() -> Async<void> {
            outcome = co_await withDeadline(sleeper, c.deadline, work());
        });
        queue.drain();
        sleeper.advance(std::min(c.work, c.deadline));
        ASSERT_TRUE(queue.runUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(outcome->has_value(), c.expectResult);
        if (c.expectResult) {
            EXPECT_EQ(**outcome, 42);
        }
        EXPECT_EQ(workCancelled, !c.expectResult);
    }
}

TEST(DeadlineTest, AnEarlyFailureIsReportedAtOnce) {
    MainQueue queue;
    ManualClock clock;
    ManualSleeper sleeper(clock);
    bool failed = false;
    bool finished = false;
    auto failing = []() -> Async<int> {
        throw std::runtime_error("refused");
        co_return 0;
    };
    Runtime::spawn(queue.executor(), [&]() -> Async<void> {
        try {
            co_await withDeadline(sleeper, std::chrono::hours(1), failing());
        } catch (const std::runtime_error&) {
            failed = true;
        }
        finished = true;
    });
    // No time passes: the failure must not wait for the deadline.
    ASSERT_TRUE(queue.runUntil([&] { return finished; }, std::chrono::seconds(5)));
    EXPECT_TRUE(failed);
    EXPECT_EQ(sleeper.sleeperCount(), 0u);
}

TEST(RuntimeTest, CancellingACallerOfBlockingWorkWaitsForTheWork) {
    MainQueue queue;
    std::atomic<bool> workDone{false};
    bool sawWorkDone = false;
    bool finished = false;
    auto handle = Runtime::spawn(
        queue.executor(),
        [&]() -> Async<void> {
            std::function<void()> work = [&] {
                std::this_thread::sleep_for(50ms);
                workDone = true;
            };
            co_await Runtime::runBlocking(std::move(work));
            sawWorkDone = workDone;
        },
        [&](std::exception_ptr) { finished = true; });
    queue.drain();
    handle.cancel();
    ASSERT_TRUE(queue.runUntil([&] { return finished; }));
    EXPECT_TRUE(workDone);
    EXPECT_TRUE(sawWorkDone);
}

// A caller on one executor waits for work on another (an actor's strand, `runOn`); the caller is
// cancelled just as the work ends. The caller's cancellation is on its way to the work's executor
// when the caller resumes and lets go of the hop: what arrives there afterwards must find nothing
// of the hop to touch (the sanitizers see any read of what the caller freed).
TEST(RuntimeTest, ACancellationThatMeetsTheEndOfAHopTouchesNothingItLeft) {
    for (const bool throughActor : {false, true}) {
        SCOPED_TRACE(throughActor ? "actor" : "runOn");
        asio::io_context caller;
        asio::io_context target;
        class Worker : public Actor {
        public:
            explicit Worker(const Executor& executor)
                : Actor(executor) {}
            Async<void> run(std::function<Async<void>()> body) { return isolated(std::move(body)); }
        } worker(target.get_executor());
        OneShotEvent workMayEnd;
        bool workEnded = false;
        bool callerFinished = false;
        std::function<Async<void>()> work = [&]() -> Async<void> {
            co_await workMayEnd.wait();
            workEnded = true;
        };
        auto handle = Runtime::spawn(
            caller.get_executor(),
            [&]() -> Async<void> {
                if (throughActor)
                    co_await worker.run(work);
                else
                    co_await Runtime::runOn(target.get_executor(), work);
            },
            [&](std::exception_ptr) { callerFinished = true; });
        for (int i = 0; i < 10; ++i) {
            caller.poll();
            caller.restart();
            target.poll();
            target.restart();
        }
        ASSERT_FALSE(workEnded);
        // The work's wake is queued on its executor first, the caller's cancellation behind it.
        workMayEnd.set();
        handle.cancel();
        caller.poll();
        caller.restart();
        // The work ends, then the caller resumes, then the cancellation reaches the work's executor.
        target.run_one();
        target.restart();
        ASSERT_TRUE(workEnded);
        caller.poll();
        caller.restart();
        target.poll();
        target.restart();
        caller.poll();
        EXPECT_TRUE(callerFinished);
    }
}

TEST(TaskHandleTest, ATaskMayCancelItsOwnHandleAndFinish) {
    MainQueue queue;
    bool finished = false;
    {
        auto handle = std::make_shared<TaskHandle>();
        *handle = Runtime::spawn(
            queue.executor(),
            [handle]() -> Async<void> {
                handle->cancel();
                co_return;
            },
            [&](std::exception_ptr) { finished = true; });
    }
    ASSERT_TRUE(queue.runUntil([&] { return finished; }));
    queue.drain();
}

#ifndef NDEBUG
// The queue's thread passes, between drains too; another thread aborts once the queue has a thread.
TEST(MainQueueDeathTest, StateTouchedOffTheQueueThreadAbortsInDebugBuilds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MainQueue queue;
    std::thread([&] { queue.assertCurrent(); }).join(); // no thread drained it yet
    queue.drain();
    queue.assertCurrent();
    MainQueue::assertCurrent(Runtime::pool()); // no queue's executor: nothing to tell
    EXPECT_DEATH(std::thread([&] { MainQueue::assertCurrent(queue.executor()); }).join(),
                 "main queue state touched off its thread");
}
#endif

TEST(MainQueueTest, RealTimersAndActorsResumeOnTheQueue) {
    MainQueue queue;
    RuntimeCounter counter;
    bool onQueueAfterTimer = false;
    bool onQueueAfterActor = false;
    int value = 0;
    int wakes = 0;
    queue.setWakeHandler([&] { ++wakes; });
    runToCompletion(queue, [&]() -> Async<void> {
        co_await SystemSleeper::shared().sleep(2ms);
        onQueueAfterTimer = queue.isCurrent();
        value = co_await counter.increment();
        onQueueAfterActor = queue.isCurrent();
    });
    EXPECT_TRUE(onQueueAfterTimer);
    EXPECT_TRUE(onQueueAfterActor);
    EXPECT_EQ(value, 1);
    EXPECT_GT(wakes, 0);
}

namespace {

/// Both ends of a pipe, closed with the test.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void put() { ASSERT_EQ(::write(fds[1], "x", 1), 1); }
    void take() {
        char c = 0;
        ASSERT_EQ(::read(fds[0], &c, 1), 1);
    }
    int fds[2] = {-1, -1};
};

} // namespace

TEST(MainQueueTest, DescriptorWaitsRunOnceOnTheDrainingThread) {
    MainQueue queue;
    auto waits = MainQueue::descriptorWaits(queue.executor());
    ASSERT_TRUE(waits);
    EXPECT_FALSE(MainQueue::descriptorWaits(Runtime::pool()));
    Pipe pipe;
    int reads = 0;
    bool onQueue = false;
    ASSERT_TRUE(waits->wait(pipe.fds[0], false, [&] {
        ++reads;
        onQueue = queue.isCurrent();
    }));
    queue.drain();
    EXPECT_EQ(reads, 0); // nothing to read yet

    // Written from another thread while the queue sleeps: the wait wakes it.
    std::thread writer([&] {
        std::this_thread::sleep_for(20ms);
        pipe.put();
    });
    EXPECT_TRUE(queue.runUntil([&] { return reads == 1; }));
    writer.join();
    EXPECT_TRUE(onQueue);

    // One-shot: still readable, but nobody waits any more.
    EXPECT_FALSE(queue.runUntil([&] { return reads > 1; }, 50ms));
    // Waiting again on what is already readable: the next drain runs it.
    ASSERT_TRUE(waits->wait(pipe.fds[0], false, [&] { ++reads; }));
    queue.drain();
    EXPECT_EQ(reads, 2);

    // A forgotten wait never runs; a write wait on the other end runs at once.
    pipe.take();
    ASSERT_TRUE(waits->wait(pipe.fds[0], false, [&] { ++reads; }));
    bool writable = false;
    ASSERT_TRUE(waits->wait(pipe.fds[1], true, [&] { writable = true; }));
    waits->forget(pipe.fds[0]);
    pipe.put();
    EXPECT_TRUE(queue.runUntil([&] { return writable; }));
    EXPECT_FALSE(queue.runUntil([&] { return reads > 2; }, 50ms));
    waits->forget(pipe.fds[1]);
}

TEST(MainQueueTest, PostsFromOtherThreadsEndTheSleepAndAGoneQueueWaitsNoMore) {
    std::optional<MainQueue::DescriptorWaits> waits;
    auto owner = std::make_shared<int>(0);
    Pipe pipe;
    {
        MainQueue queue;
        waits = MainQueue::descriptorWaits(queue.executor());
        // Many posts, each while the queue may be asleep: none is lost.
        std::atomic<int> ran{0};
        std::thread poster([&] {
            for (int i = 0; i < 200; ++i) {
                queue.post([&] { ++ran; });
                if (i % 20 == 0)
                    std::this_thread::sleep_for(1ms);
            }
        });
        EXPECT_TRUE(queue.runUntil([&] { return ran == 200; }));
        poster.join();
        // A wait still pending when the queue ends is dropped with what it holds.
        ASSERT_TRUE(waits->wait(pipe.fds[0], false, [owner] {}));
        EXPECT_EQ(owner.use_count(), 2);
    }
    EXPECT_EQ(owner.use_count(), 1);
    EXPECT_FALSE(waits->wait(pipe.fds[0], false, [] {}));
    waits->forget(pipe.fds[0]); // harmless
}

namespace {

/// Something work owns: it tells on which thread it was destroyed, and whether the work ran.
struct GoneQueueWitness {
    std::promise<std::thread::id> destroyed;
    std::atomic<bool> ran{false};
    /// A token for the work to hold; its end is the work's end.
    std::shared_ptr<void> token() {
        return std::shared_ptr<void>(nullptr,
                                     [this](void*) { destroyed.set_value(std::this_thread::get_id()); });
    }
    /// The thread the work was destroyed on, once it was (a generous patience for a hang).
    std::optional<std::thread::id> destroyedOn() {
        auto future = destroyed.get_future();
        if (future.wait_for(20s) != std::future_status::ready)
            return std::nullopt;
        return future.get();
    }
};

} // namespace

// A queue's executor, and the hops back to it, outlive the queue: work that reaches a queue that has
// ended is destroyed on the thread that posts it, and never runs (the sanitizers see any touch of
// what the queue's end freed).
TEST(MainQueueTest, WorkReachingAGoneQueueIsDestroyedOnThePosterUnrun) {
    enum class Way { post, blockingWorkReturns, hopReturns };
    for (const Way way : {Way::post, Way::blockingWorkReturns, Way::hopReturns}) {
        SCOPED_TRACE(way == Way::post ? "post" : way == Way::blockingWorkReturns ? "runBlocking" : "runOn");
        GoneQueueWitness witness;
        std::thread::id poster;
        std::promise<void> mayReturn; // for the blocking work, which may outlive the queue but not these
        const std::shared_future<void> returns = mayReturn.get_future().share();
        std::promise<std::thread::id> workThread;
        auto queue = std::make_unique<MainQueue>();
        const Executor executor = queue->executor();
        if (way == Way::post) {
            queue.reset();
            poster = std::this_thread::get_id();
            asio::post(executor, [token = witness.token(), &witness] { witness.ran = true; });
        } else if (way == Way::blockingWorkReturns) {
            Runtime::spawn(executor, [&, token = witness.token()]() -> Async<void> {
                auto held = token;
                co_await Runtime::runBlocking([&] {
                    workThread.set_value(std::this_thread::get_id());
                    returns.wait();
                });
                witness.ran = true;
            });
            queue->drain();
            auto started = workThread.get_future();
            ASSERT_EQ(started.wait_for(20s), std::future_status::ready);
            poster = started.get();
            queue.reset();
            mayReturn.set_value();
        } else {
            asio::io_context target;
            Runtime::spawn(executor, [&, token = witness.token()]() -> Async<void> {
                auto held = token;
                co_await Runtime::runOn(target.get_executor(), []() -> Async<void> { co_return; });
                witness.ran = true;
            });
            queue->drain();
            queue.reset();
            poster = std::this_thread::get_id();
            target.run(); // the hop's body ends here and its end is posted back
        }
        EXPECT_EQ(witness.destroyedOn(), poster);
        EXPECT_FALSE(witness.ran);
    }
}

// Another thread posts through the queue's executor while the queue ends: whatever it posted before
// the end is destroyed with the queue, what it posts after on its own thread; none of it runs.
// A socket bound to the queue has its reads completed by a thread of asio's own; the queue's end
// meets reads that finish on it as bytes arrive.
TEST(MainQueueTest, ReadsThatFinishAsTheQueueEndsRunInNoFreedMemory) {
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        auto queue = std::make_unique<MainQueue>();
        asio::local::stream_protocol::socket reader(queue->executor());
        asio::local::stream_protocol::socket writer(queue->executor());
        asio::local::connect_pair(reader, writer);
        auto bytes = std::make_shared<std::array<char, 16>>();
        for (int i = 0; i < 4; ++i)
            reader.async_read_some(asio::buffer(*bytes), [bytes](boost::system::error_code, std::size_t) {});
        std::atomic<bool> writing{false};
        std::thread sender([&writing, fd = writer.native_handle()] {
            for (int i = 0; i < 200; ++i) {
                [[maybe_unused]] const auto sent = ::write(fd, "x", 1);
                writing = true;
            }
        });
        while (!writing)
            std::this_thread::yield();
        queue.reset();
        sender.join();
    }
}

TEST(MainQueueTest, PostsThatRaceTheQueuesEndAreDestroyedUnrun) {
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> alive{0};
        std::atomic<int> ran{0};
        auto queue = std::make_unique<MainQueue>();
        std::atomic<bool> posting{false};
        std::thread poster([&, executor = queue->executor()] {
            for (int i = 0; i < 50; ++i) {
                ++alive;
                auto token = std::shared_ptr<void>(nullptr, [&](void*) { --alive; });
                asio::post(executor, [token = std::move(token), &ran] { ++ran; });
                posting = true;
            }
        });
        while (!posting)
            std::this_thread::yield();
        queue.reset();
        poster.join();
        EXPECT_EQ(alive, 0);
        EXPECT_EQ(ran, 0);
    }
}
