// The sign-out teardown in virtual time: step work sleeps on the same manual sleeper as the deadlines.

#include "app/Daemon/SignOutTeardown.hpp"

#include "app/tests/DaemonTestSupport.hpp"

#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using platform::Async;
using namespace std::chrono_literals;
using SignOutTeardownOutcome = SignOutTeardown::Outcome;

namespace {

// Holds one teardown with a hand-driven queue, clock and sleeper. The queue also serves as the
// workers' executor, so step work and deliveries move only when a test drains it, and time passes
// only when the sleeper is advanced.
class TeardownWorld {
public:
    TeardownWorld() {
        SignOutTeardown::Environment environment;
        environment.mainQueue = &queue;
        environment.sleeper = &sleeper;
        environment.clock = &clock;
        environment.workers = queue.executor();
        teardown = SignOutTeardown::make(environment);
    }
    // Lets work still asleep run out while the members it uses through `this` exist: the longest
    // work here takes 1h, so one advance of that length wakes what is left, and the drain runs it
    // to its end.
    ~TeardownWorld() {
        sleeper.advance(1h);
        queue.drain();
    }

    /// Work that takes `duration`; with `stubborn` it carries on through a cancellation.
    std::function<Async<void>()> work(std::chrono::milliseconds duration, bool stubborn, std::string name) {
        return [this, duration, stubborn, name]() -> Async<void> {
            started.push_back(name);
            // The end is fixed when the work starts, not when the step is built, so a step queued
            // behind another run still takes its full duration.
            auto end = clock.now() + duration;
            // By default an Asio coroutine throws at its next co_await once it is cancelled.
            // Turning that off is what lets stubborn work sleep again after the catch.
            if (stubborn)
                co_await boost::asio::this_coro::throw_if_cancelled(false);
            // A cancelled sleep returns early, so the remainder is worked out anew: 6s of stubborn
            // work cancelled at 4s sleeps another 2s and ends at 6s.
            while (clock.now() < end) {
                try {
                    co_await sleeper.sleep(end - clock.now());
                } catch (const platform::CancellationError&) {
                    sawCancellation.push_back(name);
                    if (!stubborn)
                        throw;
                }
            }
            finished.push_back(name);
        };
    }
    // Goes in 100ms ticks, draining after each, so that code woken by one tick can set its next
    // sleep before time moves on. The first drain starts posted work at the current time. A total
    // that is no multiple of 100ms is rounded up: 250ms moves the clock by 300ms.
    void advance(std::chrono::milliseconds total) {
        queue.drain();
        for (std::chrono::milliseconds passed{0}; passed < total; passed += 100ms) {
            sleeper.advance(100ms);
            queue.drain();
        }
    }

    platform::MainQueue queue;
    platform::ManualClock clock;
    // Built on `clock`, which must therefore be declared before it.
    platform::ManualSleeper sleeper{clock};
    std::shared_ptr<SignOutTeardown> teardown;
    std::vector<std::string> started, finished, sawCancellation;
};

} // namespace

TEST(SignOutTeardownTest, RacesEveryStepAgainstItsOwnDeadlineAndSettlesWhenAllWorkEnded) {
    TeardownWorld w;
    bool localRan = false;
    std::vector<std::vector<SignOutTeardownOutcome>> delivered;
    // Each step gives its name, its deadline, whether its work is cancelled at that deadline, and
    // the work. Revoke ends at 1s and daemon at 3s; usage and mirror both reach their deadline at
    // 4s, and mirror works on until 6s.
    std::vector<SignOutTeardown::Step> steps{
        {"daemon", 10s, false, w.work(3s, false, "daemon")},
        {"usage", 4s, true, w.work(1h, false, "usage")},
        {"mirror", 4s, true, w.work(6s, true, "mirror")},
        {"revoke", 4s, true, w.work(1s, false, "revoke")},
    };
    auto task = w.teardown->run([&] { localRan = true; }, steps,
                                [&](const std::vector<SignOutTeardownOutcome>& outcomes) {
                                    EXPECT_TRUE(w.queue.isCurrent());
                                    delivered.push_back(outcomes);
                                });
    // Checked before any drain: the local part runs inside the call to run() itself, and the run
    // counts as pending from then on.
    EXPECT_TRUE(localRan);
    EXPECT_EQ(w.teardown->pending(), 1);
    w.advance(100ms);
    EXPECT_EQ(w.started, (std::vector<std::string>{"daemon", "usage", "mirror", "revoke"}));
    // Brings the time to exactly 4s, the deadline of usage and mirror. The outcomes come in the
    // order the steps were decided, not listed, and the flag is true for a step that ran out of
    // time.
    w.advance(3900ms);
    EXPECT_TRUE(task.isReady());
    const std::vector<SignOutTeardownOutcome> expected{
        {"revoke", false}, {"daemon", false}, {"usage", true}, {"mirror", true}};
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], expected);
    std::vector<SignOutTeardownOutcome> yielded;
    platform::runToCompletion(w.queue, [&]() -> Async<void> { yielded = co_await task.value(); });
    EXPECT_EQ(yielded, expected);
    EXPECT_EQ(w.sawCancellation, (std::vector<std::string>{"usage", "mirror"}));
    // The stubborn step keeps the run unsettled until its work returns.
    EXPECT_EQ(w.teardown->pending(), 1);
    // Now at 6.1s, just past the end of mirror's work. The run settles without delivering its
    // outcomes a second time.
    w.advance(2100ms);
    EXPECT_EQ(w.finished.back(), "mirror");
    EXPECT_EQ(w.teardown->pending(), 0);
    EXPECT_EQ(delivered.size(), 1u);
}

// With the cancel flag off, a deadline only decides the outcome. The negative one counts as
// already passed, so "late" is reported first although its work needs just 1s; usage follows at 4s
// and daemon at 10s. All three works still finish, the last two at 20s.
TEST(SignOutTeardownTest, StepsThatAreNotCancelledKeepRunningAfterTheirDeadline) {
    TeardownWorld w;
    std::vector<SignOutTeardownOutcome> outcomes;
    w.teardown->run({},
                    {{"daemon", 10s, false, w.work(20s, false, "daemon")},
                     {"usage", 4s, false, w.work(20s, false, "usage")},
                     {"late", -3s, false, w.work(1s, false, "late")}},
                    [&](const std::vector<SignOutTeardownOutcome>& o) { outcomes = o; });
    w.advance(10100ms);
    EXPECT_EQ(outcomes,
              (std::vector<SignOutTeardownOutcome>{{"late", true}, {"usage", true}, {"daemon", true}}));
    EXPECT_TRUE(w.sawCancellation.empty());
    w.advance(10s);
    EXPECT_EQ(w.finished.size(), 3u);
    EXPECT_EQ(w.teardown->pending(), 0);
}

TEST(SignOutTeardownTest, RunsQueueBehindEachOtherAndWaitingForThemIsBounded) {
    TeardownWorld w;
    bool settled = false;
    // With no run pending, even a wait of zero length reports settled.
    platform::runToCompletion(w.queue,
                              [&]() -> Async<void> { settled = co_await w.teardown->waitUntilSettled(0s); });
    EXPECT_TRUE(settled);

    std::vector<int> pendingSeen;
    bool secondLocal = false;
    w.teardown->run({}, {{"daemon", 10s, false, w.work(3s, false, "first")}});
    pendingSeen.push_back(w.teardown->pending());
    // The second run's local part does not wait for the first run; only its steps do.
    w.teardown->run([&] { secondLocal = true; }, {{"daemon", 10s, false, w.work(2s, false, "second")}});
    pendingSeen.push_back(w.teardown->pending());
    EXPECT_TRUE(secondLocal);

    std::optional<bool> immediate, bounded;
    platform::Runtime::spawn(w.queue.executor(),
                             [&]() -> Async<void> { immediate = co_await w.teardown->waitUntilSettled(0s); });
    platform::Runtime::spawn(w.queue.executor(),
                             [&]() -> Async<void> { bounded = co_await w.teardown->waitUntilSettled(10s); });
    // The zero-length wait answers false at once because two runs are pending, and only the first
    // run's step has started.
    w.advance(100ms);
    EXPECT_EQ(immediate, false);
    EXPECT_EQ(w.started, (std::vector<std::string>{"first"}));
    // At 3.1s the first work has ended and the second has begun. It ends at 5s, so the pending
    // count falls to 1 here and to 0 after the next advance, when the 10s wait answers true ahead
    // of its limit.
    w.advance(3s);
    EXPECT_EQ(w.started, (std::vector<std::string>{"first", "second"}));
    pendingSeen.push_back(w.teardown->pending());
    EXPECT_FALSE(bounded.has_value());
    w.advance(2s);
    pendingSeen.push_back(w.teardown->pending());
    EXPECT_EQ(pendingSeen, (std::vector<int>{1, 2, 1, 0}));
    EXPECT_EQ(bounded, true);
    EXPECT_GE(w.clock.now() - platform::ManualClock().now(), 5s);

    // A run that does not settle in time: the wait gives up at its time-out.
    w.teardown->run({}, {{"hang", 1s, false, w.work(1h, false, "hang")}});
    std::optional<bool> timedOut;
    platform::Runtime::spawn(w.queue.executor(),
                             [&]() -> Async<void> { timedOut = co_await w.teardown->waitUntilSettled(10s); });
    w.advance(9900ms);
    EXPECT_FALSE(timedOut.has_value());
    w.advance(200ms);
    EXPECT_EQ(timedOut, false);
}

TEST(SignOutTeardownTest, EmptyStepListDeliversNoOutcomesAndSettles) {
    TeardownWorld w;
    // The optional tells a callback that never came from one that came with an empty list.
    std::optional<std::vector<SignOutTeardownOutcome>> outcomes;
    w.teardown->run({}, {}, [&](const std::vector<SignOutTeardownOutcome>& o) { outcomes = o; });
    w.advance(100ms);
    ASSERT_TRUE(outcomes.has_value());
    EXPECT_TRUE(outcomes->empty());
    EXPECT_EQ(w.teardown->pending(), 0);
}

TEST(SignOutTeardownTest, ATeardownWithoutItsQueueSleeperClockOrWorkersIsNotMade) {
    platform::MainQueue queue;
    // Builds a new complete environment for each case, so that exactly one part is absent each
    // time.
    const auto full = [&] {
        return SignOutTeardown::Environment{.mainQueue = &queue,
                                            .sleeper = &platform::SystemSleeper::shared(),
                                            .clock = &platform::SystemClock::shared(),
                                            .workers = queue.executor()};
    };
    const std::vector<std::function<void(SignOutTeardown::Environment&)>> missing{
        [](auto& e) { e.mainQueue = nullptr; }, [](auto& e) { e.sleeper = nullptr; },
        [](auto& e) { e.clock = nullptr; }, [](auto& e) { e.workers.reset(); }};
    for (std::size_t i = 0; i < missing.size(); ++i) {
        auto environment = full();
        missing[i](environment);
        EXPECT_THROW(SignOutTeardown::make(environment), std::invalid_argument) << i;
    }
    // The counterpart to the loop: the same environment with nothing removed is accepted, so each
    // throw above comes from the one part taken away.
    EXPECT_NE(SignOutTeardown::make(full()), nullptr);
}
