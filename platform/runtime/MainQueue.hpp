#pragma once
// The main thread's serial executor: the user interface and the observable models run on it. The
// application's toolkit host drains it from its event loop (it is told through the wake handler
// whenever work arrives); tests drain it themselves.

#include "platform/runtime/Async.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zentrova::platform {

class MainQueue {
public:
    MainQueue();
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;
    ~MainQueue();

    /// The process's main queue.
    static MainQueue& shared();

    /// An executor whose handlers run, in order, on whichever thread drains the queue.
    Executor executor() const;
    /// Queues `work`; callable from any thread.
    void post(std::function<void()> work) const;
    /// Runs the descriptor waits that are ready, then queued handlers, including those they queue,
    /// until none is ready; returns how many ran.
    std::size_t drain();
    /// Drains repeatedly until `done()` is true or `timeout` of real time passed (work from other
    /// threads, timers); true when `done()` became true.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// Called from the posting thread after each post, so a toolkit loop can schedule a drain.
    /// Returns once no post is calling the handler it replaces (but one the calling thread is
    /// inside), so that what that handler reaches may go right after (a quit clears it before its
    /// toolkit application goes).
    void setWakeHandler(std::function<void()> wake);
    /// True while the calling thread is draining this queue.
    bool isCurrent() const;
    /// Debug builds abort with "main queue state touched off its thread" unless the calling thread
    /// is the queue's thread: the one draining it now, or, between drains, the one that drained it
    /// last (before its first drain any thread passes). Release builds compile it away. At the top of
    /// every method of a main-queue object that only its queue may call, as actors assert their
    /// strand.
    void assertCurrent() const {
#ifndef NDEBUG
        checkThread(state_.get());
#endif
    }
    /// The same for the queue that `executor` posts to; passes for an executor that is no queue's.
    static void assertCurrent([[maybe_unused]] const Executor& executor) {
#ifndef NDEBUG
        checkThread(executor);
#endif
    }
    /// True when `executor` is a main queue's own executor (which is serial already).
    static bool isQueueExecutor(const Executor& executor);
    /// True while the calling thread is draining the queue that `executor` posts to.
    static bool isDraining(const Executor& executor);
    /// True while the calling thread is draining some main queue.
    static bool isDrainingAny();

    struct State;

    /// Waits on file descriptors (a network session's sockets) on the queue's own thread, so that
    /// work of the queue that waits for one wakes no other thread. A wait is one-shot: `ready` runs
    /// once, on the thread draining the queue, when the descriptor can be read (or written) or has
    /// failed. Copies refer to one queue and do not keep it alive.
    class DescriptorWaits {
    public:
        /// False when the queue is gone or cannot wait on `fd`; nothing was registered then.
        bool wait(int fd, bool forWriting, std::function<void()> ready) const;
        /// Drops the descriptor's waits and registration; called before the descriptor is closed.
        void forget(int fd) const;
        friend bool operator==(const DescriptorWaits& a, const DescriptorWaits& b) {
            return !a.state_.owner_before(b.state_) && !b.state_.owner_before(a.state_);
        }

    private:
        friend class MainQueue;
        std::weak_ptr<State> state_;
    };
    /// The descriptor waits of the main queue that `executor` posts to; nothing for other executors.
    static std::optional<DescriptorWaits> descriptorWaits(const Executor& executor);
    /// Readable while a descriptor wait of this queue is ready: a host loop watches it and then calls
    /// `runReadyWaits` (`runUntil` and `drain` do that themselves).
    int readinessDescriptor() const;
    /// Runs, on this thread, the waits whose descriptors are ready; returns how many ran.
    std::size_t runReadyWaits();

private:
    static void checkThread(const State* state);
    static void checkThread(const Executor& executor);
    std::size_t drainQueued();
    std::shared_ptr<State> state_;
};

/// Runs `body` on `queue` to its end, draining the queue meanwhile, and returns its result or rethrows;
/// for tests and for start-up code that must finish before the loop starts.
void runToCompletion(MainQueue& queue, std::function<Async<void>()> body,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace zentrova::platform
