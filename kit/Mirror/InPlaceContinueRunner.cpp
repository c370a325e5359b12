// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/Mirror/InPlaceContinueRunner.hpp"

#include "kit/Diagnostics/UserFacingError.hpp"
#include "kit/Mirror/ContinueStateMachine.hpp"
#include "kit/Mirror/InPlaceContinue.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <boost/asio/this_coro.hpp>

#include <chrono>

namespace zentrova::kit {

using platform::Async;

/// One started loop: its task and whether it was cancelled.
struct InPlaceContinueRunner::Run {
    platform::TaskHandle task;
    // Kept apart from the task's own cancellation because an operation may ignore that and finish
    // normally; the loop can still see this flag afterwards.
    bool cancelled = false;
    // Set by the task's completion callback whether the loop returned or threw, so the wait in run
    // ends either way.
    platform::OneShotEvent finished;
};

namespace {

/// The error's own user-facing description, when it has one.
std::optional<std::string> ownDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const LocalizedError& e) {
        return e.errorDescription();
    } catch (...) {
        // Any other failure has no description of its own; the caller words one.
    }
    return std::nullopt;
}

} // namespace

std::shared_ptr<InPlaceContinueRunner> InPlaceContinueRunner::make(Sleep sleep,
                                                                   platform::Executor mainExecutor) {
    // Uses new because make_shared cannot reach the private constructor. The runner must be owned
    // by a shared_ptr for shared_from_this in run to work.
    return std::shared_ptr<InPlaceContinueRunner>(
        new InPlaceContinueRunner(std::move(sleep), std::move(mainExecutor)));
}

InPlaceContinueRunner::InPlaceContinueRunner(Sleep sleep, platform::Executor mainExecutor)
    : sleep_(std::move(sleep))
    , executor_(std::move(mainExecutor)) {}

InPlaceContinueRunner::Sleep InPlaceContinueRunner::sleeping(platform::Sleeper& sleeper) {
    return [&sleeper](std::chrono::milliseconds pause) -> Async<void> { co_await sleeper.sleep(pause); };
}

void InPlaceContinueRunner::setPhase(ContinuePhase next) {
    if (next == phase_)
        return;
    // Stored before the callback runs, so a listener that reads phase() sees the new value.
    phase_ = std::move(next);
    if (onChange)
        onChange(phase_);
}

void InPlaceContinueRunner::apply(const ContinueEvent& event) {
    setPhase(ContinueStateMachine::reduce(phase_, event, InPlaceContinue::maxAttempts));
}

Async<ContinuePhase> InPlaceContinueRunner::run(Resume resume, Deliver deliver) {
    // The operations passed to such a call are dropped; they are not queued behind the active
    // continue.
    if (phase_.isActive())
        co_return phase_;
    // The phase turns active before the first suspension, so a second run on the main queue finds
    // it active and starts no loop of its own.
    setPhase(ContinuePhase::attempting(1));
    auto started = std::make_shared<Run>();
    current_ = started;
    // Held by the spawned loop, so the runner stays alive until the loop ends even if its owner
    // lets go.
    auto self = shared_from_this();
    auto finished = started->finished;
    started->task = platform::Runtime::spawn(
        executor_,
        [self, started, resume = std::move(resume), deliver = std::move(deliver)]() -> Async<void> {
            co_await self->loop(started, resume, deliver);
        },
        [finished](std::exception_ptr) { finished.set(); });
    bool callerCancelled = false;
    try {
        co_await finished.wait();
    } catch (...) {
        callerCancelled = true;
    }
    if (callerCancelled) {
        // A cancelled caller stops the loop and still returns the phase it ends in, once it has.
        started->task.cancel();
        // Without this reset, asio would make the next co_await throw again in the cancelled
        // coroutine, and the loop's end would not be awaited.
        co_await boost::asio::this_coro::reset_cancellation_state();
        co_await finished.wait();
    }
    // After a cancel, a new run may have replaced current_ before this one resumes, so a run
    // clears only its own entry.
    if (current_ == started)
        current_.reset();
    co_return phase_;
}

Async<void> InPlaceContinueRunner::loop(std::shared_ptr<Run> run, Resume resume, Deliver deliver) {
    for (;;) {
        // Delivery, failure and refusal end the loop here: each changes the phase and continues,
        // and the phase is then no longer attempting.
        if (phase_.kind != ContinuePhase::Kind::attempting || run->cancelled)
            co_return;
        std::exception_ptr failure;
        try {
            std::string sessionID = co_await resume();
            // A resume that finished despite a cancel must not lead to a delivery.
            if (run->cancelled)
                co_return;
            co_await deliver(sessionID);
            apply(ContinueEvent::attemptDelivered(sessionID));
            continue;
        } catch (...) {
            // The error is handled after the try block because co_await, needed for the pause, is
            // not allowed inside a handler.
            failure = std::current_exception();
        }
        if (run->cancelled)
            co_return;
        if (!InPlaceContinue::isBusy(failure)) {
            apply(ContinueEvent::attemptFailed(
                ownDescription(failure).value_or(InPlaceContinue::sendFailedText())));
            continue;
        }
        // A busy answer with details ends the continue at once as a refusal, whatever the attempt
        // number. Only one without details goes on to wait and retry.
        if (auto info = InPlaceContinue::busyInfo(failure)) {
            apply(ContinueEvent::attemptRefused(ownDescription(failure).value_or(""), info->forkSupported));
            continue;
        }
        apply(ContinueEvent::attemptBusy());
        if (phase_.kind != ContinuePhase::Kind::busyQueued)
            continue;
        // A busy answer on attempt 3, for example, waits 12 seconds, and retryFired then starts
        // attempt 4.
        try {
            co_await sleep_(InPlaceContinue::retryDelay(phase_.attempt));
        } catch (...) {
            // A sleep that fails ends the loop and leaves the phase as it is.
            co_return;
        }
        if (run->cancelled)
            co_return;
        apply(ContinueEvent::retryFired());
    }
}

void InPlaceContinueRunner::cancel() {
    if (current_) {
        current_->cancelled = true;
        current_->task.cancel();
    }
    // The loop's cancellation checks return without changing the phase, so it has to be set here.
    if (phase_.isActive())
        setPhase(ContinuePhase::cancelled());
}

void InPlaceContinueRunner::reset() {
    // The loop steers by the phase, so going idle during an attempt or a pause would break off its
    // retries.
    if (!phase_.isActive())
        setPhase(ContinuePhase::idle());
}

} // namespace zentrova::kit
