#pragma once
// What an engine's loop and the engine tell each other: the loop's end (a one-shot event set by the
// loop task's completion handler), which stop() waits for, and the wake by which a change under the
// watched folders cuts the loop's wait short (another one-shot event, raced against the pacing's sleep).
// The wake is touched only on the engine's strand and is shared with the loop, which may outlive the
// engine. Include only from the engines' .cpp files.

#include "platform/runtime/Async.hpp"
#include "platform/runtime/Deadline.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

/// Waits until the end of every loop in `ends` (each set by its loop task's completion handler), then
/// forgets them.
inline platform::Async<void> waitForLoopEnds(std::vector<platform::OneShotEvent>& ends) {
    const auto waiting = ends;
    for (const auto& end : waiting) {
        auto ended = end.wait();
        co_await std::move(ended);
    }
    std::erase_if(ends, [](const platform::OneShotEvent& end) { return end.isSet(); });
}

/// A change under the watched folders, as a one-shot event the loop's waits race against: a change
/// since the latest pass began ends the wait early; passes that changes start keep `spacing` between
/// their starts (`fastSpacing` for the Claude Code engine's fast passes).
struct MirrorLoopWake {
    /// Between discovery passes, which list every session folder.
    static constexpr std::chrono::milliseconds spacing{250};
    /// Between fast passes, which read only the running sessions' grown transcripts: a line written
    /// while a pass sends follows within this rather than waiting out a quarter of a second.
    static constexpr std::chrono::milliseconds fastSpacing{25};

    platform::OneShotEvent change;

    void note() const { change.set(); }
    bool changed() const { return change.isSet(); }
    /// A pass begins: changes from now on count.
    void rearm() {
        if (change.isSet())
            change = platform::OneShotEvent();
    }

    /// Sleeps `duration` on `sleeper` unless a change comes first (or came since the pass began); true
    /// when the whole duration passed, false for a change or a cancelled task.
    static platform::Async<bool> sleep(std::shared_ptr<MirrorLoopWake> wake, platform::Sleeper& sleeper,
                                       std::chrono::nanoseconds duration) {
        bool woken = false;
        try {
            auto racing = platform::withDeadline(sleeper, duration, wake->change.wait());
            woken = co_await std::move(racing);
        } catch (...) {
            co_return false; // the task was cancelled: its loop ends at its next check
        }
        co_return !woken;
    }
};

} // namespace zentrova::app

#pragma GCC diagnostic pop
