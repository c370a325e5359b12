#pragma once
// What an engine's loop and the engine tell each other: the loop's end, which stop() waits for, and
// the wake by which a change under the watched folders cuts the loop's wait short. Both are touched
// only on the engine's strand and are shared with the loop, which may outlive the engine. Include only
// from the engines' .cpp files.

#include "platform/runtime/Async.hpp"
#include "platform/runtime/MoveOnlyFunction.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <memory>
#include <vector>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

/// The end of one loop task. Its completion handler runs on the strand and resumes the waiters by a
/// post to their own executor (no timer: a main queue in tests runs no timer service).
struct MirrorLoopEnd {
    bool finished = false;
    std::vector<platform::MoveOnlyFunction<void()>> waiters;

    void finish() {
        finished = true;
        auto resumed = std::move(waiters);
        waiters.clear();
        for (auto& resume : resumed)
            resume();
    }

    struct Initiation {
        std::shared_ptr<MirrorLoopEnd> end;
        template <typename Handler>
        void operator()(Handler handler) {
            auto executor = boost::asio::get_associated_executor(handler);
            end->waiters.emplace_back([h = std::move(handler), executor]() mutable {
                boost::asio::post(executor, [h = std::move(h)]() mutable { h(); });
            });
        }
    };

    /// Waits until every end in `ends` has finished, then forgets them.
    static platform::Async<void> waitAll(std::vector<std::shared_ptr<MirrorLoopEnd>>& ends) {
        const auto waiting = ends;
        for (const auto& end : waiting) {
            if (end->finished)
                continue;
            auto ended = boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
                Initiation{end}, boost::asio::use_awaitable);
            co_await std::move(ended);
        }
        std::erase_if(ends, [](const auto& end) { return end->finished; });
    }
};

/// A change under the watched folders. The loop's waits are bound to `signal`, so a change, a stop or
/// a restart ends them early; passes that changes start keep `spacing` between their starts.
struct MirrorLoopWake {
    static constexpr std::chrono::milliseconds spacing{250};

    boost::asio::cancellation_signal signal;
    /// A change came since the latest pass began.
    bool changed = false;
    bool waiting = false;

    void note() {
        changed = true;
        interrupt();
    }
    /// Ends the current wait, if any.
    void interrupt() {
        if (!waiting)
            return;
        waiting = false;
        signal.emit(boost::asio::cancellation_type::terminal);
    }

    /// Sleeps `duration` on `sleeper` unless a change comes (or came since the pass began) or the wait
    /// is interrupted; true when the whole duration passed.
    static platform::Async<bool> sleep(std::shared_ptr<MirrorLoopWake> wake, platform::Sleeper& sleeper,
                                       std::chrono::nanoseconds duration) {
        if (wake->changed)
            co_return false;
        auto executor = co_await boost::asio::this_coro::executor;
        wake->waiting = true;
        auto sleeping = boost::asio::co_spawn(
            executor, sleeper.sleepUnlessCancelled(duration),
            boost::asio::bind_cancellation_slot(wake->signal.slot(), boost::asio::use_awaitable));
        const bool slept = co_await std::move(sleeping);
        wake->waiting = false;
        co_return slept;
    }
};

} // namespace zentrova::app

#pragma GCC diagnostic pop
