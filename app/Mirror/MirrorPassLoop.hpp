#pragma once
// The loop of the Codex and dsh engines, run on the engine's strand: after the initial delay, a pass,
// then the wait of `CodexMirrorEngine::nextWait` for the engine's failures and running sessions, until
// the loop is cancelled. It holds the engine only during a pass, so an engine let go ends its loop.
// Include only from the engines' .cpp files.

#include "app/Mirror/CodexMirrorEngine.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <memory>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

struct MirrorPassLoop {
    /// `Engine` names this a friend: it reads the engine's sleeper, pass, failure count and status.
    template <typename Engine>
    static platform::Async<void> run(std::weak_ptr<Engine> weak, std::chrono::milliseconds initialDelay) {
        std::shared_ptr<platform::Sleeper> sleeper;
        {
            auto self = weak.lock();
            if (!self)
                co_return;
            sleeper = self->c_.sleeper;
        }
        if (initialDelay > std::chrono::milliseconds::zero()) {
            try {
                auto sleep = sleeper->sleep(initialDelay);
                co_await std::move(sleep);
            } catch (...) {
            }
        }
        for (;;) {
            try {
                auto check = platform::throwIfCancelled();
                co_await std::move(check);
            } catch (...) {
                co_return;
            }
            std::chrono::seconds wait{30};
            {
                auto self = weak.lock();
                if (!self)
                    co_return;
                auto passing = self->pass();
                co_await std::move(passing);
                wait = CodexMirrorEngine::nextWait(self->consecutiveFailures_, self->status_.runningCount);
            }
            try {
                auto sleep = sleeper->sleep(wait);
                co_await std::move(sleep);
            } catch (...) {
            }
        }
    }
};

} // namespace zentrova::app

#pragma GCC diagnostic pop
