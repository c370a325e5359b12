#pragma once
// The process's shared thread pool and the helpers that start tasks on executors.

#include "platform/runtime/Async.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <string_view>

namespace zentrova::platform {

class TaskHandle;

struct Runtime {
    /// The shared pool that actors' strands run on (one thread per core, at least two).
    static Executor pool();
    /// One thread that waits on sockets and timers for network sessions and runs their short,
    /// never-blocking handlers. A readiness goes straight to its handler on the thread that saw it,
    /// where the pool's threads would wake one another to take over the wait for every event.
    static Executor reactor();
    /// A new strand on the pool: handlers posted to it never run concurrently.
    static Executor makeStrand();
    /// A new strand on `executor`; a main queue's executor is returned as it is (it is serial).
    static Executor makeStrand(const Executor& executor);
    /// Starts `body` on `executor` and returns its handle. `onDone` (optional) is called on the
    /// task's executor with the exception the task ended with, or null.
    static TaskHandle spawn(const Executor& executor, std::function<Async<void>()> body,
                            std::function<void(std::exception_ptr)> onDone = {});
    /// Waits on the calling coroutine until `body` has run to its end on `executor`; rethrows its
    /// exception. The caller resumes on its own executor.
    static Async<void> runOn(const Executor& executor, std::function<Async<void>()> body);
    /// Runs blocking `work` (a child process, a file scan) on the pool reserved for blocking work and
    /// resumes the caller on its own executor when it returns; rethrows what `work` throws. The work
    /// itself is not interrupted by a cancellation of the caller.
    static Async<void> runBlocking(std::function<void()> work);
    /// Marks a call that blocks the calling thread (waits on a child, a disk or tmux). Debug builds
    /// report, once for each `what`, as an error in the log, such a call made where nothing may
    /// block: on the shared pool (where every actor's strand runs), on the reactor, or while a main
    /// queue is drained. Release builds compile the check away.
    static void assertMayBlock(std::string_view what);
    /// Stops the pools and joins their threads; for process exit.
    static void shutdown();
};

/// The handle of a running task: cancel it, ask whether it has finished. Copies share one task.
/// Cancelling stops the task's timers and its child operations at their next suspension, which then
/// end with CancellationError.
class TaskHandle {
public:
    TaskHandle() = default;
    /// Requests cancellation; safe from any thread, idempotent, a no-op once the task finished.
    void cancel() const;
    bool isCancelled() const;
    bool isFinished() const;
    bool isValid() const { return state_ != nullptr; }
    /// Copies of one task compare equal.
    friend bool operator==(const TaskHandle&, const TaskHandle&) = default;

    struct State;

private:
    friend struct Runtime;
    explicit TaskHandle(std::shared_ptr<State> state)
        : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

} // namespace zentrova::platform
