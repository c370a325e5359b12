/*
 * Runs a command on a blocking worker and hands the outcome to a coroutine that waits for it
 * regardless of cancellation. run spawns runBlockingRun on the pool, and the two share one
 * PendingOutcome: the task stores its result there with finish, and the caller parks its
 * continuation there through OutcomeInitiation. Whichever side comes second under the mutex sees
 * to the resumption, so either order works. runSynchronously goes straight to
 * BoundedCommandProcess on the calling thread.
 */
#include "platform/process/CommandRunner.hpp"

#include "platform/process/BoundedCommandProcess.hpp"
#include "platform/runtime/MoveOnlyFunction.hpp"
#include "platform/runtime/Runtime.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>

namespace zentrova::platform {

namespace asio = boost::asio;

namespace {

/// The outcome of one run, handed from the run's own task to the waiting caller.
struct PendingOutcome {
    std::mutex mutex;
    bool done = false;
    CommandOutcome outcome;
    MoveOnlyFunction<void()> resume;

    // Stores the result and takes the parked continuation in one locked step. When the run ends
    // before the caller starts waiting, resume is still empty, and done tells OutcomeInitiation to
    // resume by itself.
    void finish(CommandOutcome value) {
        MoveOnlyFunction<void()> handler;
        {
            std::lock_guard lock(mutex);
            outcome = std::move(value);
            done = true;
            handler = std::move(resume);
        }
        // Called with the mutex released, as the resumed caller locks it again to take the
        // outcome.
        if (handler)
            handler();
    }
};

/// Waits for the outcome without listening to the caller's cancellation: a run is never cut short.
struct OutcomeInitiation {
    std::shared_ptr<PendingOutcome> pending;
    Executor executor;
    template <typename Handler>
    void operator()(Handler handler) {
        // finish runs in the run's own task, so the continuation is posted to the caller's
        // executor, not called in place. The executor passed in serves when the handler has none
        // associated.
        auto target = asio::get_associated_executor(handler, executor);
        MoveOnlyFunction<void()> resume = [h = std::move(handler), target]() mutable {
            asio::post(target, [h = std::move(h)]() mutable { h(); });
        };
        {
            std::lock_guard lock(pending->mutex);
            // Checking done and parking resume under one lock leaves no gap in which finish finds
            // nothing to call and the caller then waits forever.
            if (!pending->done) {
                pending->resume = std::move(resume);
                return;
            }
        }
        resume();
    }
};

template <typename Token>
auto waitForOutcome(std::shared_ptr<PendingOutcome> pending, Executor executor, Token token) {
    return asio::async_initiate<Token, void()>(OutcomeInitiation{std::move(pending), std::move(executor)},
                                               token);
}

Async<void> runBlockingRun(std::shared_ptr<PendingOutcome> pending, std::string executablePath,
                           std::vector<std::string> arguments,
                           std::optional<std::map<std::string, std::string>> environment,
                           std::chrono::milliseconds limit) {
    CommandOutcome outcome;
    // The references point into this coroutine's frame, so the co_await below must not return
    // before the work has finished.
    std::function<void()> work = [&] {
        outcome = BoundedCommandProcess::run(executablePath, arguments, environment, limit);
    };
    co_await Runtime::runBlocking(std::move(work));
    pending->finish(std::move(outcome));
}

} // namespace

CommandOutcome CommandRunning::runSynchronously(const std::string&, const std::vector<std::string>&,
                                                const std::optional<std::map<std::string, std::string>>&) {
    return CommandOutcome{-1, "", "synchronous runs are not supported by this runner", false};
}

CommandOutcome
CommandRunner::runSynchronously(const std::string& executablePath, const std::vector<std::string>& arguments,
                                const std::optional<std::map<std::string, std::string>>& environment) {
    return BoundedCommandProcess::run(executablePath, arguments, environment, timeout_);
}

CommandRunner::CommandRunner(std::chrono::milliseconds timeout)
    : timeout_(timeout) {}

CommandRunner& CommandRunner::shared() {
    // Never destroyed: work on the blocking pool may still be running it while statics are torn down.
    static auto* runner = new CommandRunner();
    return *runner;
}

Async<CommandOutcome> CommandRunner::run(std::string executablePath, std::vector<std::string> arguments,
                                         std::optional<std::map<std::string, std::string>> environment,
                                         std::optional<std::chrono::milliseconds> timeoutOverride) {
    // The run is a task of its own, so a cancellation of the caller never reaches it; the caller, even
    // a cancelled one, waits for its outcome.
    bool previous = co_await asio::this_coro::throw_if_cancelled();
    co_await asio::this_coro::throw_if_cancelled(false);
    auto pending = std::make_shared<PendingOutcome>();
    // An override replaces the runner's limit for this run alone, longer or shorter: 10 seconds
    // given to a runner of 4 means 10.
    std::chrono::milliseconds limit = timeoutOverride.value_or(timeout_);
    Runtime::spawn(Runtime::pool(), [pending, executablePath, arguments, environment, limit] {
        return runBlockingRun(pending, executablePath, arguments, environment, limit);
    });
    auto executor = co_await asio::this_coro::executor;
    co_await waitForOutcome(pending, executor, asio::use_awaitable);
    // Restored only once the wait is over. No co_await follows, so a cancelled caller still gets
    // the outcome instead of an exception.
    co_await asio::this_coro::throw_if_cancelled(previous);
    CommandOutcome outcome;
    {
        std::lock_guard lock(pending->mutex);
        outcome = std::move(pending->outcome);
    }
    co_return outcome;
}

} // namespace zentrova::platform
