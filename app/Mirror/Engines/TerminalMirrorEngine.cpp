// The engine object: construction, what it adds to the core's loop (the window of fast passes while
// sessions run, the looks at the daemon gate while a new session waits at it) and its folders.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Mirror/Engines/TerminalMirrorEngine.hpp"

#include "app/Mirror/Engines/MirrorLoopSignals.hpp"
#include "platform/Files.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <stdexcept>

namespace zentrova::app {

namespace asio = boost::asio;
using platform::Async;

namespace {

Async<bool> cancelled() {
    auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

std::chrono::nanoseconds toNanos(std::chrono::duration<double> d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d);
}

} // namespace

std::shared_ptr<TerminalMirrorEngine> TerminalMirrorEngine::make(Configuration configuration) {
    if (!configuration.executor)
        throw std::invalid_argument("TerminalMirrorEngine needs an executor");
    if (!configuration.keyLog)
        throw std::invalid_argument("TerminalMirrorEngine needs a key log");
    const platform::Executor executor = *configuration.executor;
    return std::shared_ptr<TerminalMirrorEngine>(
        new TerminalMirrorEngine(std::move(configuration), executor));
}

TerminalMirrorEngine::TerminalMirrorEngine(Configuration configuration, platform::Executor executor)
    : MirrorEngineCore(static_cast<Shared&&>(configuration), MirrorAgent::claude(), std::string(),
                       std::move(executor))
    , config_(static_cast<Collaborators&&>(configuration)) {
    if (!config_.parentPids) {
        config_.parentPids = &TerminalMirrorEngine::parentPids;
    }
    if (!config_.backgroundDirs) {
        config_.backgroundDirs = std::make_shared<BackgroundDirectoryCache>(nullptr);
    }
    // The state folder is this engine's: the temporaries of state writes a killed process left go first.
    if (!s_.stateDirectory.empty()) {
        platform::Files::removeStaleTemporaries(s_.stateDirectory);
    }
}

TerminalMirrorEngine::~TerminalMirrorEngine() = default;

TerminalMirrorEngine::Time TerminalMirrorEngine::now() const {
    return s_.clock->now();
}

std::vector<std::pair<std::filesystem::path, int>> TerminalMirrorEngine::watchedFolders() const {
    // projects/<project folder>/<session>.jsonl
    return {{config_.scanner.projectsDirectory, 1}};
}

std::vector<std::string> TerminalMirrorEngine::sessionIdsOnDisk() const {
    return config_.scanner.allSessionIds();
}

Async<bool> TerminalMirrorEngine::pace(std::shared_ptr<MirrorLoopWake> wake,
                                       platform::Clock::MonotonicTime began) {
    assertOnStrand();
    const auto& clock = *s_.clock;
    auto& sleeper = *s_.sleeper;
    // A cancellation that came while the pass waited on blocking work reached no timer: without these
    // checks the loop would sleep on, or run one more fast pass after stop().
    if (co_await cancelled()) {
        co_return false;
    }
    const auto delay = nextDelayOnStrand();
    if (hasRunningSessionsOnStrand() && delay <= std::chrono::seconds(10)) {
        const auto deadline = clock.now() + std::chrono::duration_cast<Time::duration>(delay);
        while (!co_await cancelled() && clock.now() < deadline) {
            // A change under the projects folder cuts the second short; passes that changes start keep
            // their spacing.
            auto second = MirrorLoopWake::sleep(wake, sleeper, std::chrono::seconds(1));
            bool slept = co_await std::move(second);
            if (!slept && wake->changed() && !co_await cancelled()) {
                const auto since = clock.monotonicNow() - began;
                slept = true;
                if (since < MirrorLoopWake::fastSpacing) {
                    auto spacing = sleeper.sleepUnlessCancelled(MirrorLoopWake::fastSpacing - since);
                    slept = co_await std::move(spacing);
                }
            }
            if (!slept || co_await cancelled()) {
                co_return false;
            }
            wake->rearm();
            began = clock.monotonicNow();
            auto fast = fastTickOnStrand();
            co_await std::move(fast);
            if (gateOpenedOnStrand()) {
                break;
            }
        }
    } else if (heldAtGate_ && consecutiveFailures_ == 0) {
        // A new session waits for the daemon's claim (or the grace): the gate is looked at each second,
        // and the full pass that admits the session follows as soon as it opens rather than after the
        // rest of the pacing.
        const auto deadline = clock.now() + std::chrono::duration_cast<Time::duration>(delay);
        while (!co_await cancelled() && clock.now() < deadline && !gateOpenedOnStrand()) {
            auto second = sleeper.sleepUnlessCancelled(std::chrono::seconds(1));
            if (!co_await std::move(second)) {
                co_return false;
            }
        }
    } else {
        auto wait = sleeper.sleepUnlessCancelled(toNanos(delay));
        co_await std::move(wait);
    }
    co_return true;
}

Async<void> TerminalMirrorEngine::fastTick() {
    return isolated([this]() -> Async<void> {
        auto pass = fastTickOnStrand();
        co_await std::move(pass);
    });
}

Async<std::chrono::duration<double>> TerminalMirrorEngine::nextDelay() {
    return isolated<std::chrono::duration<double>>(
        [this]() -> Async<std::chrono::duration<double>> { co_return nextDelayOnStrand(); });
}

bool TerminalMirrorEngine::hasRunningSessionsOnStrand() const {
    return status_.runningCount > 0;
}

bool TerminalMirrorEngine::gateOpenedOnStrand() const {
    if (!heldAtGate_ || consecutiveFailures_ > 0 || !config_.daemonGate) {
        return false;
    }
    const auto at = now();
    return config_.daemonGate->isOpen(at, startedAt_.value_or(at));
}

std::chrono::duration<double> TerminalMirrorEngine::nextDelayOnStrand() const {
    return nextWait(consecutiveFailures_, status_.runningCount);
}

} // namespace zentrova::app
