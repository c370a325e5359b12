/*
 * Races an operation against a deadline without letting real time pass: tasks move when the queue
 * is drained, and time moves when a test advances a manual clock or sleeper. A case starts a
 * caller around a scripted call, drains so that the race gets under way, then answers, advances or
 * cancels, and drains again before it reads the outcome. The caller's value, error and resume
 * count show which side won and that it won once; the call's flags and the sleeper's count show
 * that the losing side has ended.
 */
#include "zent/ZentDeadline.hpp"

#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/TransferBootClock.hpp"
#include "zent/ZentClient.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace std::chrono_literals;
using namespace zentrova::domain;
using namespace zentrova::zent;
using zentrova::platform::Async;
using zentrova::platform::MainQueue;
using zentrova::platform::ManualClock;
using zentrova::platform::ManualSleeper;
using zentrova::platform::OneShotEvent;
using zentrova::platform::Runtime;
using zentrova::platform::TaskHandle;

namespace {

/// A remote call that answers (or fails) when the test says so, and tells whether it was cancelled
/// and whether its task has ended.
struct ZentScriptedCall {
    OneShotEvent release;
    std::string answer = "answer";
    bool fail = false;
    bool immediate = false;
    bool started = false;
    bool cancelled = false;
    bool ended = false;

    std::function<Async<std::string>()> operation() {
        // Captures this, so the call object must outlive the task that runs the operation.
        return [this]() -> Async<std::string> {
            started = true;
            // The destructor runs on a return and on a throw alike, so ended is set however the
            // body finishes once it has begun.
            struct Ended {
                bool& flag;
                ~Ended() { flag = true; }
            } ended{this->ended};
            if (!immediate) {
                try {
                    co_await release.wait();
                } catch (...) {
                    // Any exception out of the wait counts as cancellation. It is rethrown so that
                    // the task ends there instead of going on to an answer.
                    cancelled = true;
                    throw;
                }
            }
            if (fail)
                throw std::runtime_error("link down");
            co_return answer;
        };
    }
};

// What one caller saw of its race. value is set only when withTimeout returns; a throw leaves it
// empty and arrives in error instead.
struct ZentRaceCaller {
    TaskHandle handle;
    bool done = false;
    int resumes = 0;
    std::optional<std::string> value;
    std::exception_ptr error;
    bool cancelSelfFirst = false;
};

class ZentDeadlineTest : public ::testing::Test {
protected:
    std::shared_ptr<ZentRaceCaller> start(ZentScriptedCall& call, double seconds, ZentTiming timing) {
        // Both lambdas hold the shared record, so it lives as long as they do even if the test
        // drops its own pointer.
        auto caller = std::make_shared<ZentRaceCaller>();
        caller->handle = Runtime::spawn(
            queue.executor(),
            [caller, &call, seconds, timing]() -> Async<void> {
                // The handle is already assigned here, because the task body first runs on a drain
                // after start has returned.
                if (caller->cancelSelfFirst)
                    caller->handle.cancel();
                auto operation = call.operation();
                caller->value = co_await ZentClient::withTimeout(timing, seconds, std::move(operation));
            },
            [caller](std::exception_ptr e) {
                caller->error = e;
                caller->done = true;
                ++caller->resumes;
            });
        return caller;
    }
    std::shared_ptr<ZentRaceCaller> start(ZentScriptedCall& call, double seconds) {
        return start(call, seconds, {&clock, &sleeper});
    }

    void advance(std::chrono::nanoseconds by) {
        sleeper.advance(by);
        queue.drain();
    }

    // error must not be null, as std::rethrow_exception requires an exception to throw.
    static bool isTimeout(const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const ZentClientError& e) {
            return e == ZentClientError::hostOffline("timeout");
        } catch (...) {
            return false;
        }
    }

    /// Nothing of the race is left: no timer asleep, the operation's task ended.
    void expectNothingLeft(const ZentScriptedCall& call) {
        // Lets a cancelled loser unwind first; its timer or its ended flag could otherwise still
        // be pending.
        queue.drain();
        EXPECT_EQ(sleeper.sleeperCount(), 0u);
        // A call cancelled before its body ran never sets ended, so there is nothing to check for
        // it.
        if (call.started) {
            EXPECT_TRUE(call.ended);
        }
    }

    MainQueue queue;
    // Must stay declared before sleeper, which is constructed from it.
    ManualClock clock;
    ManualSleeper sleeper{clock};
};

} // namespace

TEST_F(ZentDeadlineTest, AnswerBeforeTheDeadlineWinsAndStopsTheTimer) {
    ZentScriptedCall call;
    auto caller = start(call, 12);
    queue.drain();
    advance(11s);
    EXPECT_FALSE(caller->done);
    call.release.set();
    queue.drain();
    ASSERT_TRUE(caller->done);
    EXPECT_FALSE(caller->error);
    EXPECT_EQ(caller->value, "answer");
    expectNothingLeft(call);
}

TEST_F(ZentDeadlineTest, NoAnswerTimesOutAtTheDeadlineAndALateAnswerIsDropped) {
    ZentScriptedCall call;
    auto caller = start(call, 12);
    queue.drain();
    advance(11s);
    EXPECT_FALSE(caller->done);
    // 11 + 1 reaches the limit of 12 exactly, and that already counts as expired.
    advance(1s);
    ASSERT_TRUE(caller->done);
    EXPECT_TRUE(isTimeout(caller->error));
    EXPECT_TRUE(call.cancelled);
    call.release.set(); // the computer answers after all
    queue.drain();
    // The late answer must neither resume the caller again nor fill in value.
    EXPECT_EQ(caller->resumes, 1);
    EXPECT_FALSE(caller->value);
    expectNothingLeft(call);
    // The expired deadline is not the computer's own "timeout" code.
    EXPECT_NE(ZentClientError::hostOffline("timeout"), ZentClientError::rpc({"timeout", ""}));
    EXPECT_NE(ZentClientError::hostOffline("timeout"), ZentClientError::hostOffline("link down"));
}

TEST_F(ZentDeadlineTest, QuickFailureAndImmediateAnswerEndTheRaceAtOnce) {
    for (bool fail : {true, false}) {
        SCOPED_TRACE(fail);
        ZentScriptedCall call;
        call.immediate = true; // ends before the tasks are handed to the gate, or just after
        call.fail = fail;
        auto caller = start(call, 12);
        queue.drain();
        ASSERT_TRUE(caller->done);
        if (fail) {
            ASSERT_TRUE(caller->error);
            EXPECT_THROW(std::rethrow_exception(caller->error), std::runtime_error);
        } else {
            EXPECT_EQ(caller->value, "answer");
        }
        expectNothingLeft(call);
        // Goes past the 12 second limit: a timer left behind would resume the caller a second time
        // here.
        advance(20s);
        EXPECT_EQ(caller->resumes, 1);
    }
}

TEST_F(ZentDeadlineTest, AnswerAndDeadlineTogetherDeliverOnce) {
    ZentScriptedCall call;
    auto caller = start(call, 12);
    queue.drain();
    // Moves the sleeper directly because advance would also drain, and the timeout would finish
    // before release is set. This way both are ready in the same drain.
    sleeper.advance(12s);
    call.release.set();
    queue.drain();
    ASSERT_TRUE(caller->done);
    EXPECT_EQ(caller->resumes, 1);
    // Either side may win. The value is tested first, so isTimeout is not handed the null error of
    // a success.
    EXPECT_TRUE(caller->value == "answer" || isTimeout(caller->error));
    expectNothingLeft(call);
}

TEST_F(ZentDeadlineTest, CancelledCallerFailsWithCancellationAtOnce) {
    // Cancelled before the race starts.
    {
        ZentScriptedCall call;
        auto caller = start(call, 12);
        caller->cancelSelfFirst = true; // read when the task runs, on the next drain
        queue.drain();
        ASSERT_TRUE(caller->done);
        EXPECT_TRUE(zentrova::platform::isCancellation(caller->error));
        EXPECT_FALSE(isTimeout(caller->error));
        expectNothingLeft(call);
    }
    // Cancelled while waiting: at that moment, not at the deadline.
    {
        ZentScriptedCall call;
        auto caller = start(call, 12);
        queue.drain();
        advance(3s);
        caller->handle.cancel();
        queue.drain();
        ASSERT_TRUE(caller->done);
        EXPECT_TRUE(zentrova::platform::isCancellation(caller->error));
        EXPECT_TRUE(call.cancelled);
        expectNothingLeft(call);
        advance(20s);
        EXPECT_EQ(caller->resumes, 1);
    }
}

TEST_F(ZentDeadlineTest, ZeroNegativeAndNonFiniteDeadlines) {
    // Already expired at the start: the timeout must come on the first drain, with no time
    // advanced.
    for (double seconds : {0.0, -5.0}) {
        SCOPED_TRACE(seconds);
        ZentScriptedCall call;
        auto caller = start(call, seconds);
        queue.drain();
        ASSERT_TRUE(caller->done);
        EXPECT_TRUE(isTimeout(caller->error));
        expectNothingLeft(call);
    }
    // A non-finite limit means no deadline, negative infinity included: no timer is left asleep
    // and the call can still answer after 1000 hours. So -5 expires at once, while negative
    // infinity waits for the answer.
    for (double seconds :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::nan("")}) {
        SCOPED_TRACE(seconds);
        ZentScriptedCall call;
        auto caller = start(call, seconds);
        queue.drain();
        advance(1000h);
        EXPECT_FALSE(caller->done);
        EXPECT_EQ(sleeper.sleeperCount(), 0u);
        call.release.set();
        queue.drain();
        EXPECT_EQ(caller->value, "answer");
        expectNothingLeft(call);
    }
}

TEST_F(ZentDeadlineTest, TimeSpentSuspendedCountsTowardsTheDeadline) {
    // The boot-time clock runs on while the machine sleeps; the sleeper's timers do not.
    ManualClock bootClock;
    ZentScriptedCall call;
    auto caller = start(call, 12, {&bootClock, &sleeper});
    queue.drain();
    // Takes the boot clock past 12 seconds on its own, which wakes no timer.
    bootClock.advance(20s);
    // One slice on the sleeper is enough to wake the race, which then finds 20 seconds gone on the
    // boot clock.
    advance(ZentDeadline::timerSlice);
    ASSERT_TRUE(caller->done);
    EXPECT_TRUE(isTimeout(caller->error));
    EXPECT_TRUE(call.cancelled);
    expectNothingLeft(call);
    // Bounded sleeps limit how late an expiry during suspension is noticed.
    for (auto asked : sleeper.requested())
        EXPECT_LE(asked, ZentDeadline::timerSlice);
}

TEST_F(ZentDeadlineTest, RaceKeepsTheValueTypeAndTheSystemTimingIsBootTime) {
    auto timing = ZentTiming::system();
    EXPECT_NE(dynamic_cast<zentrova::platform::TransferBootClock*>(timing.clock), nullptr);
    std::optional<std::optional<int>> got;
    zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
        std::function<Async<int>()> seven = []() -> Async<int> { co_return 7; };
        got = co_await ZentDeadline::race<int>({&clock, &sleeper}, 5s, std::move(seven));
    });
    EXPECT_EQ(got, std::optional<int>(7));
}
