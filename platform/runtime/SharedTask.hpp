#pragma once
// One operation whose one result (a value or an exception) several coroutines join: a fetch in
// flight that later callers share, a collector's run, the answer to a remote call. The operation is
// either a body the task starts itself (`start`) or something outside that delivers the result
// (`resolve` / `fail`, from a socket callback say).
//
// Contract:
// - The first delivery is the result; later ones are refused. A started body's result, or its
//   exception, is delivered when it ends; a body that is destroyed unfinished (its executor's context
//   ended) delivers CancellationError.
// - `result` returns a copy of the value, or rethrows the exception, to every waiter on its own
//   executor; a waiter that comes after the end gets it at once.
// - A waiter may leave at any time: a waiter whose task is cancelled ends with CancellationError and
//   the operation goes on for the others. A waiter whose executor's context ends first goes with it;
//   the task never posts to a gone executor and never owns a waiter's coroutine (see OneShotEvent).
// - `cancel` ends the operation itself: a started body is cancelled (its end, usually
//   CancellationError, is the result); an outside operation fails with CancellationError.
// - Every member is callable from any thread. Copies share one task; its state lives while a copy, a
//   waiter or the running body holds it.

#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Runtime.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace zentrova::platform {

template <typename T>
class SharedTask {
    static_assert(std::is_void_v<T> || std::is_copy_constructible_v<T>,
                  "every waiter gets a copy of the value");

public:
    /// A task whose result is delivered from outside with `resolve` or `fail`.
    SharedTask()
        : state_(std::make_shared<State>()) {}

    /// Starts `body` on `executor` in a task of its own; its end is the result.
    static SharedTask start(const Executor& executor, std::function<Async<T>()> body) {
        SharedTask task;
        auto unfinished = std::make_shared<Unfinished>(task.state_);
        task.state_->handle = Runtime::spawn(
            executor, [state = task.state_, unfinished, body = std::move(body)]() -> Async<void> {
                std::exception_ptr error;
                try {
                    if constexpr (std::is_void_v<T>) {
                        co_await body();
                        deliver(*state, Stored{}, nullptr);
                    } else {
                        deliver(*state, Stored(co_await body()), nullptr);
                    }
                } catch (...) {
                    error = std::current_exception();
                }
                if (error)
                    deliver(*state, std::nullopt, isCancellation(error) ? cancelled() : error);
            });
        return task;
    }

    /// Delivers the value; false when the task has a result already.
    template <typename U = T>
    requires(!std::is_void_v<U>) bool resolve(U value) const {
        return deliver(*state_, Stored(std::move(value)), nullptr);
    }
    /// Delivers success; false when the task has a result already.
    template <typename U = T>
    requires std::is_void_v<U>
    bool resolve() const { return deliver(*state_, Stored{}, nullptr); }
    /// Delivers `error`; false when the task has a result already.
    bool fail(std::exception_ptr error) const { return deliver(*state_, std::nullopt, std::move(error)); }

    /// Ends the operation: cancels a started body, fails an outside operation with CancellationError.
    void cancel() const {
        if (isFinished())
            return;
        if (state_->handle.isValid())
            state_->handle.cancel();
        else
            fail(cancelled());
    }
    /// True once the result is there.
    bool isFinished() const { return state_->finished.isSet(); }
    /// The result, on the caller's executor; throws the operation's exception, or CancellationError
    /// when the waiting task is cancelled first (the operation goes on).
    Async<T> result() const& { return await(state_); }
    /// The same from a copy that is given up for it (it is left empty): when nothing else holds the
    /// task once its result is there (no other copy, waiter or running body), the value is moved to
    /// this waiter instead of copied.
    Async<T> result() && { return await(std::move(state_)); }

private:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        std::mutex mutex;
        bool delivered = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        OneShotEvent finished; // set after the result is stored
        TaskHandle handle;     // the started body, if any
    };

    /// Captured by a started body: when the body goes unfinished, so does the task, with
    /// CancellationError instead of leaving its waiters waiting.
    class Unfinished {
    public:
        explicit Unfinished(std::shared_ptr<State> state)
            : state_(std::move(state)) {}
        Unfinished(const Unfinished&) = delete;
        Unfinished& operator=(const Unfinished&) = delete;
        ~Unfinished() { deliver(*state_, std::nullopt, cancelled()); }

    private:
        std::shared_ptr<State> state_;
    };

    static std::exception_ptr cancelled() { return std::make_exception_ptr(CancellationError()); }

    static bool deliver(State& state, std::optional<Stored> value, std::exception_ptr error) {
        {
            std::lock_guard lock(state.mutex);
            if (state.delivered)
                return false;
            state.delivered = true;
            state.value = std::move(value);
            state.error = std::move(error);
        }
        state.finished.set();
        return true;
    }

    static Async<T> await(std::shared_ptr<State> state) {
        co_await state->finished.wait();
        std::unique_lock lock(state->mutex);
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) {
            // Only this waiter holds the state: nobody can ask for the value again.
            if (state.use_count() == 1)
                co_return std::move(*state->value);
            T value = *state->value;
            lock.unlock();
            co_return value;
        } else {
            co_return;
        }
    }

    std::shared_ptr<State> state_;
};

} // namespace zentrova::platform
