#pragma once
// Signing this computer out: the local part runs at once and completely; then every remote step (stop
// the daemon, retract what was published on the relay, revoke the token) starts at the same moment,
// each bounded by its own deadline. The outcomes tell which steps finished in time; later operations
// can wait until all step work of every run has really ended (settled), overrunning work included.
//
// Lives on the main queue: `run`, `pending` and `waitUntilSettled` are called there; the steps' work
// runs on the worker pool.

#include "platform/runtime/Async.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

class SignOutTeardown : public std::enable_shared_from_this<SignOutTeardown> {
public:
    struct Step {
        std::string name;
        /// From the start of the race; a negative value counts as 0.
        std::chrono::milliseconds deadline{0};
        /// Ask the work to cancel when the deadline passes first.
        bool cancelsAtDeadline = false;
        /// Reports no error; may run on any thread.
        std::function<platform::Async<void>()> work;
    };

    struct Outcome {
        std::string name;
        /// The deadline passed before the work ended.
        bool timedOut = false;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    /// The outcomes of one run, once every race has ended.
    class OutcomeTask {
    public:
        /// Waits for the outcomes (in the order the races ended).
        platform::Async<std::vector<Outcome>> value() const;
        bool isReady() const;

        struct State;
        explicit OutcomeTask(std::shared_ptr<State> state)
            : state_(std::move(state)) {}

    private:
        std::shared_ptr<State> state_;
    };

    /// Every member is required; `make` throws std::invalid_argument without one.
    struct Environment {
        /// The main thread's queue.
        platform::MainQueue* mainQueue = nullptr;
        /// Deadlines and the settle time-out; must outlive every run.
        platform::Sleeper* sleeper = nullptr;
        const platform::Clock* clock = nullptr;
        /// Where the steps' work and races run.
        std::optional<platform::Executor> workers;
    };

    static std::shared_ptr<SignOutTeardown> make(Environment environment);

    /// Runs `local` synchronously, then, once every earlier run has settled, starts every step's work
    /// concurrently and races each against its deadline. `onFinished` is called on the main queue with
    /// the outcomes. Returns at once.
    OutcomeTask run(std::function<void()> local, std::vector<Step> steps,
                    std::function<void(const std::vector<Outcome>&)> onFinished = {});
    /// True when no run is pending any more, false when `timeout` passed first.
    platform::Async<bool> waitUntilSettled(std::chrono::milliseconds timeout);
    /// Runs whose step work has not all ended.
    int pending() const { return pending_; }

private:
    explicit SignOutTeardown(Environment environment);

    struct Batch;
    static platform::Async<void> runBatch(std::shared_ptr<platform::OneShotEvent> previous,
                                          std::vector<Step> steps, std::shared_ptr<Batch> batch,
                                          platform::Executor workers, platform::Sleeper* sleeper);
    static platform::Async<void> race(std::shared_ptr<Batch> batch, std::size_t index,
                                      platform::Sleeper* sleeper);

    platform::MainQueue* mainQueue_;
    platform::Sleeper* sleeper_;
    const platform::Clock* clock_;
    platform::Executor workers_;
    int pending_ = 0;
    std::shared_ptr<platform::OneShotEvent> settled_;
};

} // namespace zentrova::app
