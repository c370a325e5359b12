#include "app/Daemon/SignOutTeardown.hpp"

#include "platform/runtime/Deadline.hpp"

#include <algorithm>
#include <stdexcept>

namespace zentrova::app {

using platform::Async;

namespace {

/// A deadline as a sleep: negative counts as 0, anything beyond a century as a century (so that it
/// still fits in nanoseconds).
std::chrono::nanoseconds deadlineDuration(std::chrono::milliseconds deadline) {
    constexpr std::chrono::milliseconds century = std::chrono::hours(100 * 8766);
    return std::chrono::nanoseconds(std::clamp(deadline, std::chrono::milliseconds(0), century));
}

} // namespace

struct SignOutTeardown::Batch {
    std::vector<Step> steps;
    std::vector<platform::TaskHandle> jobs;
    std::vector<std::shared_ptr<platform::OneShotEvent>> jobEnded;
    std::mutex mutex;
    std::vector<Outcome> outcomes; // in the order the races ended
    std::size_t racesLeft = 0;
    platform::OneShotEvent racesDone;
    /// The batch's steps have raced (and every earlier run had settled before they started).
    platform::OneShotEvent ready;
};

struct SignOutTeardown::OutcomeTask::State {
    platform::OneShotEvent ready;
    std::vector<Outcome> outcomes;
};

Async<std::vector<SignOutTeardown::Outcome>> SignOutTeardown::OutcomeTask::value() const {
    co_await state_->ready.wait();
    co_return state_->outcomes;
}

bool SignOutTeardown::OutcomeTask::isReady() const {
    return state_->ready.isSet();
}

SignOutTeardown::SignOutTeardown(Environment environment)
    : mainQueue_(environment.mainQueue)
    , sleeper_(environment.sleeper)
    , clock_(environment.clock)
    , workers_(*environment.workers) {}

std::shared_ptr<SignOutTeardown> SignOutTeardown::make(Environment environment) {
    if (!environment.mainQueue || !environment.sleeper || !environment.clock || !environment.workers)
        throw std::invalid_argument("the sign-out teardown needs its main queue, sleeper, clock and workers");
    return std::shared_ptr<SignOutTeardown>(new SignOutTeardown(std::move(environment)));
}

SignOutTeardown::OutcomeTask
SignOutTeardown::run(std::function<void()> local, std::vector<Step> steps,
                     std::function<void(const std::vector<Outcome>&)> onFinished) {
    if (local)
        local();
    ++pending_;
    auto previous = settled_;
    auto batch = std::make_shared<Batch>();
    auto main = mainQueue_->executor();
    platform::Executor workers = workers_;
    platform::Sleeper* sleeper = sleeper_;
    platform::Runtime::spawn(main, [previous, steps = std::move(steps), batch, workers, sleeper] {
        return runBatch(previous, steps, batch, workers, sleeper);
    });

    // The watcher ends only after every job of this run (and so of every earlier run) has ended.
    auto watcher = std::make_shared<platform::OneShotEvent>();
    settled_ = watcher;
    std::weak_ptr<SignOutTeardown> weak = weak_from_this();
    platform::Runtime::spawn(main, [batch, watcher, weak]() -> Async<void> {
        co_await batch->ready.wait();
        for (const auto& ended : batch->jobEnded)
            co_await ended->wait();
        if (auto self = weak.lock())
            --self->pending_;
        watcher->set();
    });

    auto state = std::make_shared<OutcomeTask::State>();
    platform::Runtime::spawn(main, [batch, state, onFinished = std::move(onFinished)]() -> Async<void> {
        co_await batch->ready.wait();
        std::vector<Outcome> outcomes;
        {
            std::lock_guard lock(batch->mutex);
            outcomes = batch->outcomes;
        }
        if (onFinished)
            onFinished(outcomes);
        state->outcomes = std::move(outcomes);
        state->ready.set();
    });
    return OutcomeTask(state);
}

Async<void> SignOutTeardown::runBatch(std::shared_ptr<platform::OneShotEvent> previous,
                                      std::vector<Step> steps, std::shared_ptr<Batch> batch,
                                      platform::Executor workers, platform::Sleeper* sleeper) {
    // Runs never overlap in their remote steps.
    if (previous)
        co_await previous->wait();
    batch->steps = std::move(steps);
    batch->racesLeft = batch->steps.size();
    // Every job starts before any race begins, so the steps' work runs concurrently.
    for (const auto& step : batch->steps) {
        auto ended = std::make_shared<platform::OneShotEvent>();
        batch->jobEnded.push_back(ended);
        std::function<Async<void>()> work =
            step.work ? step.work : std::function<Async<void>()>([]() -> Async<void> { co_return; });
        batch->jobs.push_back(platform::Runtime::spawn(workers, std::move(work),
                                                       [ended](std::exception_ptr) { ended->set(); }));
    }
    if (batch->steps.empty())
        batch->racesDone.set();
    for (std::size_t i = 0; i < batch->steps.size(); ++i)
        platform::Runtime::spawn(workers, [batch, i, sleeper] { return race(batch, i, sleeper); });
    co_await batch->racesDone.wait();
    batch->ready.set();
}

Async<void> SignOutTeardown::race(std::shared_ptr<Batch> batch, std::size_t index,
                                  platform::Sleeper* sleeper) {
    const Step& step = batch->steps[index];
    auto ended = batch->jobEnded[index]->wait();
    auto bound = platform::withDeadline(*sleeper, deadlineDuration(step.deadline), std::move(ended));
    bool finished = false;
    try {
        finished = co_await std::move(bound);
    } catch (const std::exception&) {
        // Counts as not finished: the step is cancelled below when it may be.
    }
    // Cancelling only asks the work to stop; the run settles when it really has.
    if (!finished && step.cancelsAtDeadline)
        batch->jobs[index].cancel();
    std::lock_guard lock(batch->mutex);
    batch->outcomes.push_back(Outcome{step.name, !finished});
    if (--batch->racesLeft == 0)
        batch->racesDone.set();
}

Async<bool> SignOutTeardown::waitUntilSettled(std::chrono::milliseconds timeout) {
    auto deadline = clock_->now() + std::chrono::duration_cast<platform::Clock::WallTime::duration>(
                                        deadlineDuration(timeout));
    for (;;) {
        if (pending_ <= 0 || !settled_)
            co_return true;
        auto remaining = deadline - clock_->now();
        if (remaining <= platform::Clock::WallTime::duration::zero())
            co_return false;
        auto latest = settled_;
        auto settled = latest->wait();
        auto bound = platform::withDeadline(*sleeper_, remaining, std::move(settled));
        bool finished = co_await std::move(bound);
        if (!finished)
            co_return pending_ == 0;
    }
}

} // namespace zentrova::app
