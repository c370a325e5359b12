#pragma once
// Waiting in real time for something another thread or process does: polls a condition until it
// holds or the time is up, running an optional pump (for example draining a main queue) before each
// look. The default allows a slow, loaded machine running the sanitizers; a passing test returns
// as soon as the condition holds.

#include "platform/runtime/MainQueue.hpp"

#include <chrono>
#include <functional>
#include <thread>

namespace zentrova::testing {

inline constexpr std::chrono::milliseconds eventuallyTimeout{20'000};

/// True as soon as `condition` holds; false when it still does not after `timeout`.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = eventuallyTimeout,
                       const std::function<void()>& pump = {}) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pump)
            pump();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

/// As above, draining `queue` before each look.
inline bool eventually(platform::MainQueue& queue, const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = eventuallyTimeout) {
    return eventually(condition, timeout, [&queue] { queue.drain(); });
}

} // namespace zentrova::testing
