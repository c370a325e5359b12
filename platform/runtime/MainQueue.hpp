#pragma once
// The main thread's serial executor: the user interface and the observable models run on it. The
// application's toolkit host drains it from its event loop (it is told through the wake handler
// whenever work arrives); tests drain it themselves.

#include "platform/runtime/Async.hpp"

#include <chrono>
#include <functional>
#include <memory>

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
    /// Runs queued handlers, including those they queue, until none is ready; returns how many ran.
    std::size_t drain();
    /// Drains repeatedly until `done()` is true or `timeout` of real time passed (work from other
    /// threads, timers); true when `done()` became true.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// Called from the posting thread after each post, so a toolkit loop can schedule a drain.
    void setWakeHandler(std::function<void()> wake);
    /// True while the calling thread is draining this queue.
    bool isCurrent() const;
    /// True when `executor` is a main queue's own executor (which is serial already).
    static bool isQueueExecutor(const Executor& executor);
    /// True while the calling thread is draining the queue that `executor` posts to.
    static bool isDraining(const Executor& executor);

    struct State;

private:
    std::shared_ptr<State> state_;
};

/// Runs `body` on `queue` to its end, draining the queue meanwhile, and returns its result or rethrows;
/// for tests and for start-up code that must finish before the loop starts.
void runToCompletion(MainQueue& queue, std::function<Async<void>()> body,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace zentrova::platform
