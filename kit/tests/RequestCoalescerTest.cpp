/*
 * Checks how fetches with the same key share one run and what each waiting caller gets when a
 * fetch succeeds, fails, is cancelled or loses its queue. Callers are tasks on a queue that moves
 * only when the test drains it, and the fetches sleep on a clock that only the test advances. A
 * test therefore starts callers, waits until the expected number of fetches is asleep, moves the
 * clock and drains the queue until the callers are done. The run counter and the different answers
 * show whose operation really ran.
 */
#include "kit/API/RequestCoalescer.hpp"

#include "kit/Wire/PeltoAPIError.hpp"
#include "kit/Wire/PeltoTransferStats.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/Eventually.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zentrova::kit;
using namespace zentrova::platform;
using namespace std::chrono_literals;

namespace {

/// Fetches that finish when the test advances the clock, with callers on a queue the test drains.
class RequestCoalescerTest : public ::testing::Test {
protected:
    /// An operation that counts its runs and answers `body` (or fails) once the clock moves 1 s.
    RequestCoalescer::Operation operation(std::string body, bool fail = false) {
        // runs goes up before the sleep, so it counts fetches started, not finished. The body and
        // the fail flag are read after the sleep from the lambda object itself, so that object has
        // to live until the coroutine ends.
        return [this, body, fail]() -> Async<FetchedResponse> {
            ++runs;
            co_await sleeper.sleep(1s);
            if (fail)
                throw PeltoAPIError::http(503, std::string("busy"));
            co_return FetchedResponse{body, 200, std::nullopt};
        };
    }

    // The outcome of one call. done is set last, so value and error may be read once it is true; a
    // cancelled or failed call leaves value empty.
    struct Caller {
        std::optional<FetchedResponse> value;
        std::exception_ptr error;
        bool done = false;
        TaskHandle handle;
    };

    // Starts a fetch as a task on the test's queue and returns before it has run. The completion
    // handler runs on success as well, with a null error, so done covers both outcomes. The
    // lambdas share the caller, which keeps it alive even if the test lets go of it.
    std::shared_ptr<Caller> call(const std::string& key, bool join, RequestCoalescer::Operation op) {
        auto caller = std::make_shared<Caller>();
        caller->handle = Runtime::spawn(
            queue.executor(),
            [this, caller, key, join, op]() -> Async<void> {
                caller->value = co_await coalescer->fetch(key, join, op);
            },
            [caller](std::exception_ptr e) {
                caller->error = e;
                caller->done = true;
            });
        return caller;
    }

    // Passes the queue along so that it is drained during the wait; otherwise the callers would
    // make no progress and the condition could not come true.
    bool eventually(const std::function<bool()>& condition) {
        return zentrova::testing::eventually(queue, condition);
    }

    /// Waits until `count` fetches are asleep, then lets them finish.
    void release(std::size_t count) {
        // The wait has to come first: a fetch that fell asleep after the advance would need
        // another second that no one gives it.
        ASSERT_TRUE(eventually([&] { return sleeper.sleeperCount() == count; }));
        sleeper.advance(1s);
    }

    MainQueue queue;
    ManualClock clock;
    // Built on clock, so it must stay below it: members are initialised in the order of
    // declaration.
    ManualSleeper sleeper{clock};
    std::shared_ptr<RequestCoalescer> coalescer = RequestCoalescer::make();
    std::atomic<int> runs{0};
};

} // namespace

TEST_F(RequestCoalescerTest, IdenticalJoinableFetchesShareOneRun) {
    // The statistics are shared by the whole process, so the test compares the difference and not
    // the total.
    auto hitsBefore = PeltoTransferStats::shared().snapshot().coalescedHits;
    auto a = call("S|u|t", true, operation("one"));
    auto b = call("S|u|t", true, operation("two"));
    auto c = call("S|u|other", true, operation("three"));
    // Three callers but two sleepers: b joins a's fetch, while c has another key.
    release(2);
    ASSERT_TRUE(eventually([&] { return a->done && b->done && c->done; }));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(a->value->data, "one");
    // b gets the answer of a's operation; its own, which would say "two", is not run.
    EXPECT_EQ(b->value->data, "one");
    EXPECT_EQ(c->value->data, "three");
    EXPECT_EQ(PeltoTransferStats::shared().snapshot().coalescedHits - hitsBefore, 1);
    EXPECT_EQ(coalescer->inflightCount(), 0u);
}

TEST_F(RequestCoalescerTest, FetchesThatMayNotJoinRunAlone) {
    // The keys are equal, but join is false, so both operations run and each caller gets its own
    // answer.
    auto a = call("S|messages", false, operation("one"));
    auto b = call("S|messages", false, operation("two"));
    release(2);
    ASSERT_TRUE(eventually([&] { return a->done && b->done; }));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(b->value->data, "two");
}

TEST_F(RequestCoalescerTest, ACancelledWaiterLeavesWhileTheFetchGoesOn) {
    auto a = call("k", true, operation("answer"));
    auto b = call("k", true, operation("unused"));
    ASSERT_TRUE(eventually([&] { return sleeper.sleeperCount() == 1; }));
    b->handle.cancel();
    ASSERT_TRUE(eventually([&] { return b->done; }));
    // The clock has not moved yet, so b left on its own account and the shared fetch is still
    // asleep for a.
    EXPECT_FALSE(a->done);
    ASSERT_TRUE(b->error);
    EXPECT_THROW(std::rethrow_exception(b->error), CancellationError);
    sleeper.advance(1s);
    ASSERT_TRUE(eventually([&] { return a->done; }));
    EXPECT_EQ(a->value->data, "answer");
}

TEST_F(RequestCoalescerTest, AWaiterAlreadyCancelledGetsOnlyAFinishedResult) {
    // Registers the key directly, without an operation, so the test itself decides when the fetch
    // is resolved.
    auto registration = coalescer->registerKey("k", true);
    ASSERT_TRUE(registration.id.has_value());
    // The task refers to the local registration, so the test must wait for the caller to be done
    // before it returns.
    auto waitCancelled = [&](std::shared_ptr<Caller> caller) {
        caller->handle = Runtime::spawn(
            queue.executor(),
            [&, caller]() -> Async<void> { caller->value = co_await registration.fetch.result(); },
            [caller](std::exception_ptr e) {
                caller->error = e;
                caller->done = true;
            });
        caller->handle.cancel(); // before the task has run at all
    };
    auto early = std::make_shared<Caller>();
    waitCancelled(early);
    ASSERT_TRUE(eventually([&] { return early->done; }));
    EXPECT_TRUE(early->error);

    registration.fetch.resolve(FetchedResponse{"done", 200, std::nullopt});
    auto late = std::make_shared<Caller>();
    // This waiter is not cancelled and comes after the result was set: it is handed the stored
    // answer. No completion handler is passed, so the body sets done itself.
    late->handle = Runtime::spawn(queue.executor(), [&, late]() -> Async<void> {
        late->value = co_await registration.fetch.result();
        late->done = true;
    });
    ASSERT_TRUE(eventually([&] { return late->done; }));
    EXPECT_EQ(late->value->data, "done");
}

TEST_F(RequestCoalescerTest, EmptyingTheTableStartsNewFetchesWithoutLosingOldWaiters) {
    auto first = call("k", true, operation("old"));
    ASSERT_TRUE(eventually([&] { return sleeper.sleeperCount() == 1; }));
    // Without this, second would join a fetch that began before the write and could get an answer
    // from before it. The first fetch keeps running for the caller it already has.
    coalescer->removeAll(); // a write was sent
    auto second = call("k", true, operation("new"));
    ASSERT_TRUE(eventually([&] { return sleeper.sleeperCount() == 2; }));
    // The first fetch ends first; it must not remove the entry of the second.
    auto joiner = call("k", true, operation("unused"));
    ASSERT_TRUE(eventually([&] { return coalescer->inflightCount() == 1 && runs == 2; }));
    // Wakes both fetches. first still gets "old", while second and joiner share "new" from a
    // single run, so runs stays at 2.
    sleeper.advance(1s);
    ASSERT_TRUE(eventually([&] { return first->done && second->done && joiner->done; }));
    EXPECT_EQ(first->value->data, "old");
    EXPECT_EQ(second->value->data, "new");
    EXPECT_EQ(joiner->value->data, "new");
    EXPECT_EQ(runs, 2);
}

TEST_F(RequestCoalescerTest, AFailureReachesEveryWaiter) {
    auto a = call("k", true, operation("", true));
    auto b = call("k", true, operation("", true));
    // One sleeper for two callers: the same failure must be handed to both.
    release(1);
    ASSERT_TRUE(eventually([&] { return a->done && b->done; }));
    for (const auto& caller : {a, b}) {
        ASSERT_TRUE(caller->error);
        try {
            std::rethrow_exception(caller->error);
        } catch (const PeltoAPIError& e) {
            EXPECT_EQ(e, PeltoAPIError::http(503, std::string("busy")));
        }
    }
}

// A caller whose queue ends while it waits, whether its request was cancelled first (the cancellation
// run, or still queued when the queue ends) or not, is never posted to when the fetch ends later (the
// sanitizer sees a use after free otherwise); a fetch whose own task ends with the starting caller's queue
// ends the other waiters with cancellation instead of leaving them waiting.
TEST_F(RequestCoalescerTest, ACallerWhoseQueueEndedIsNeverPostedTo) {
    auto starter = call("k", true, operation("answer"));
    ASSERT_TRUE(eventually([&] { return sleeper.sleeperCount() == 1; }));
    enum class Leaving { cancelled, cancelQueuedWhenTheQueueEnds, notCancelled };
    for (const auto leaving :
         {Leaving::cancelled, Leaving::cancelQueuedWhenTheQueueEnds, Leaving::notCancelled}) {
        // Destroyed at the end of each round, while the shared fetch still sleeps and the test's
        // own queue lives on.
        MainQueue own;
        auto joiner = std::make_shared<Caller>();
        joiner->handle = Runtime::spawn(own.executor(), [this, joiner]() -> Async<void> {
            joiner->value = co_await coalescer->fetch("k", true, operation("unused"));
        });
        // Runs the joiner up to its wait on the fetch. Without this drain the queue would end
        // before the joiner had asked for anything.
        own.drain();
        if (leaving != Leaving::notCancelled)
            joiner->handle.cancel(); // runs on the queue, when it is drained
        if (leaving == Leaving::cancelled)
            own.drain();
    }
    // Only now does the fetch end, with all three joiners' queues gone. It must pass them over and
    // still answer the starter.
    sleeper.advance(1s);
    ASSERT_TRUE(eventually([&] { return starter->done; }));
    EXPECT_EQ(starter->value->data, "answer");
    EXPECT_EQ(runs, 1);

    // Nothing sets this event, so a fetch waiting on it cannot end by itself; only the end of its
    // task can release the joiner.
    OneShotEvent never;
    RequestCoalescer::Operation hanging = [never]() -> Async<FetchedResponse> {
        co_await never.wait();
        co_return FetchedResponse{};
    };
    // Declared outside the block because its outcome is read after the inner queue is gone.
    std::shared_ptr<Caller> joiner;
    {
        MainQueue own;
        Runtime::spawn(own.executor(), [this, hanging]() -> Async<void> {
            co_await coalescer->fetch("gone", true, hanging);
        });
        // The order matters: this drain starts the fetch on the inner queue, and only then does
        // the joiner enter from the outer one. The other way round the fetch would belong to the
        // outer queue and hang on.
        own.drain();
        joiner = call("gone", true, hanging);
        // Brings the joiner to its wait before the block ends and takes the inner queue, and the
        // fetch with it, away.
        queue.drain();
    }
    ASSERT_TRUE(eventually([&] { return joiner->done; }));
    ASSERT_TRUE(joiner->error);
    EXPECT_THROW(std::rethrow_exception(joiner->error), CancellationError);
}
