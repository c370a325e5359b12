#pragma once
// The base of every service with long-running work. An actor owns a strand; each public operation
// hops onto it with `isolated`, so operations never run at the same time. Like the platform's actors,
// an operation that suspends lets another one run: state must be consistent at every co_await.

#include "platform/runtime/Async.hpp"

#include <functional>
#include <optional>
#include <utility>

namespace zentrova::platform {

class Actor {
public:
    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;
    virtual ~Actor() = default;

    /// The actor's serial executor.
    const Executor& strand() const { return strand_; }
    /// True when the calling thread is running on this actor's strand.
    bool isOnStrand() const;

protected:
    /// A new strand on the shared pool.
    Actor();
    /// A new strand on `executor` (tests pass an io_context they pump).
    explicit Actor(const Executor& executor);

    /// Runs `body` on the strand and returns its result to the caller, who resumes on its own executor.
    template <typename T>
    Async<T> isolated(std::function<Async<T>()> body) {
        std::optional<T> result;
        std::function<Async<void>()> store = [&result, &body]() -> Async<void> {
            result.emplace(co_await body());
        };
        co_await runIsolated(std::move(store));
        co_return std::move(*result);
    }
    Async<void> isolated(std::function<Async<void>()> body) { return runIsolated(std::move(body)); }

    /// Debug builds abort when private state is touched off the strand.
    void assertOnStrand() const;

private:
    Async<void> runIsolated(std::function<Async<void>()> body);
    Executor strand_;
};

} // namespace zentrova::platform
