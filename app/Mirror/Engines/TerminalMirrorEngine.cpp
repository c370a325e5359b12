// The engine object: construction, the loop that paces its passes, status and problem reporting,
// credentials and the query of running relay sessions.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Mirror/Engines/TerminalMirrorEngine.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/Mirror/Engines/MirrorLoopSignals.hpp"
#include "app/Sessions/MirrorStateStore.hpp"
#include "domain/Localization/ZVLocalizer.hpp"
#include "platform/Files.hpp"
#include "platform/watch/FolderWatch.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zentrova::app {

namespace asio = boost::asio;
using platform::Async;

namespace {

Async<bool> cancelled() {
    auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

Async<void> checkCancellationExplicitly() {
    co_await asio::this_coro::throw_if_cancelled(false);
}

std::chrono::nanoseconds toNanos(std::chrono::duration<double> d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d);
}

} // namespace

std::shared_ptr<TerminalMirrorEngine> TerminalMirrorEngine::make(Configuration configuration) {
    if (!configuration.executor)
        throw std::invalid_argument("TerminalMirrorEngine needs an executor");
    if (configuration.clock == nullptr)
        throw std::invalid_argument("TerminalMirrorEngine needs a clock");
    if (configuration.sleeper == nullptr)
        throw std::invalid_argument("TerminalMirrorEngine needs a sleeper");
    if (!configuration.keyLog)
        throw std::invalid_argument("TerminalMirrorEngine needs a key log");
    return std::shared_ptr<TerminalMirrorEngine>(new TerminalMirrorEngine(std::move(configuration)));
}

TerminalMirrorEngine::TerminalMirrorEngine(Configuration configuration)
    : platform::Actor(*configuration.executor)
    , config_(std::move(configuration))
    , clock_(*config_.clock)
    , sleeper_(*config_.sleeper) {
    if (!config_.parentPids) {
        config_.parentPids = &TerminalMirrorEngine::parentPids;
    }
    if (!config_.backgroundDirs) {
        config_.backgroundDirs = std::make_shared<BackgroundDirectoryCache>(nullptr);
    }
    // The state folder is this engine's: the temporaries of state writes a killed process left go first.
    if (!config_.stateDirectory.empty()) {
        platform::Files::removeStaleTemporaries(config_.stateDirectory);
    }
}

TerminalMirrorEngine::~TerminalMirrorEngine() {
    if (loop_) {
        loop_->cancel();
    }
}

TerminalMirrorEngine::Time TerminalMirrorEngine::now() const {
    return clock_.now();
}

Async<void> TerminalMirrorEngine::start(std::chrono::duration<double> initialDelay) {
    return isolated([this, initialDelay]() -> Async<void> {
        assertOnStrand();
        startedAt_ = now();
        if (loop_) {
            loop_->cancel();
        }
        wake_ = std::make_shared<MirrorLoopWake>();
        std::weak_ptr<TerminalMirrorEngine> weak = weak_from_this();
        platform::Sleeper* sleeper = &sleeper_;
        const platform::Clock* clock = &clock_;
        std::erase_if(loopEnds_, [](const platform::OneShotEvent& end) { return end.isSet(); });
        platform::OneShotEvent end;
        loopEnds_.push_back(end);
        loop_ = platform::Runtime::spawn(
            strand(),
            [weak, wake = wake_, initialDelay, sleeper, clock] {
                return runLoop(weak, wake, initialDelay, sleeper, clock);
            },
            [end](std::exception_ptr) { end.set(); });
        if (config_.watchFolders && !watch_) {
            // projects/<project folder>/<session>.jsonl
            watch_ = platform::FolderWatch::start({{config_.scanner.projectsDirectory, 1}},
                                                  [weak, strand = strand()] {
                                                      asio::post(strand, [weak] {
                                                          if (auto self = weak.lock(); self && self->wake_) {
                                                              self->wake_->note();
                                                          }
                                                      });
                                                  });
        }
        co_return;
    });
}

void TerminalMirrorEngine::noteChange() {
    asio::post(strand(), [weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->wake_) {
            self->wake_->note();
        }
    });
}

Async<void> TerminalMirrorEngine::runLoop(std::weak_ptr<TerminalMirrorEngine> weak,
                                          std::shared_ptr<MirrorLoopWake> wake,
                                          std::chrono::duration<double> initialDelay,
                                          platform::Sleeper* sleeper, const platform::Clock* clock) {
    co_await checkCancellationExplicitly();
    if (initialDelay.count() > 0) {
        auto wait = sleeper->sleepUnlessCancelled(toNanos(initialDelay));
        co_await std::move(wait);
    }
    while (!co_await cancelled()) {
        auto self = weak.lock();
        if (!self) {
            co_return;
        }
        if (self->watch_) {
            self->watch_->refresh();
        }
        wake->rearm();
        auto began = clock->monotonicNow();
        auto pass = self->tickOnStrand();
        co_await std::move(pass);
        // A cancellation that came while the pass waited on blocking work reached no timer: without
        // these checks the loop would sleep on, or run one more fast pass after stop().
        if (co_await cancelled()) {
            co_return;
        }
        const auto delay = self->nextDelayOnStrand();
        if (self->hasRunningSessionsOnStrand() && delay <= std::chrono::seconds(10)) {
            const auto deadline = clock->now() + std::chrono::duration_cast<Time::duration>(delay);
            while (!co_await cancelled() && clock->now() < deadline) {
                // A change under the projects folder cuts the second short; passes that changes
                // start keep their spacing.
                auto second = MirrorLoopWake::sleep(wake, *sleeper, std::chrono::seconds(1));
                bool slept = co_await std::move(second);
                if (!slept && wake->changed() && !co_await cancelled()) {
                    const auto since = clock->monotonicNow() - began;
                    slept = true;
                    if (since < MirrorLoopWake::fastSpacing) {
                        auto spacing = sleeper->sleepUnlessCancelled(MirrorLoopWake::fastSpacing - since);
                        slept = co_await std::move(spacing);
                    }
                }
                if (!slept || co_await cancelled()) {
                    co_return;
                }
                wake->rearm();
                began = clock->monotonicNow();
                auto fast = self->fastTickOnStrand();
                co_await std::move(fast);
                if (self->gateOpenedOnStrand()) {
                    break;
                }
            }
        } else if (self->heldAtGate_ && self->consecutiveFailures_ == 0) {
            // A new session waits for the daemon's claim (or the grace): the gate is looked at each
            // second, and the full pass that admits the session follows as soon as it opens rather
            // than after the rest of the pacing.
            const auto deadline = clock->now() + std::chrono::duration_cast<Time::duration>(delay);
            while (!co_await cancelled() && clock->now() < deadline && !self->gateOpenedOnStrand()) {
                auto second = sleeper->sleepUnlessCancelled(std::chrono::seconds(1));
                if (!co_await std::move(second)) {
                    co_return;
                }
            }
        } else {
            auto wait = sleeper->sleepUnlessCancelled(toNanos(delay));
            co_await std::move(wait);
        }
        self.reset();
    }
}

Async<void> TerminalMirrorEngine::stop() {
    return isolated([this]() -> Async<void> {
        auto stopped = stopAndWaitOnStrand();
        co_await std::move(stopped);
    });
}

Async<void> TerminalMirrorEngine::stopAndWaitOnStrand() {
    assertOnStrand();
    stopOnStrand();
    // The loop's completion handler runs on this strand and resumes the wait.
    auto ended = waitForLoopEnds(loopEnds_);
    co_await std::move(ended);
}

void TerminalMirrorEngine::stopOnStrand() {
    assertOnStrand();
    ++generation_;
    if (loop_) {
        loop_->cancel();
        loop_.reset();
    }
    watch_.reset();
}

Async<void> TerminalMirrorEngine::tick() {
    return isolated([this]() -> Async<void> {
        auto pass = tickOnStrand();
        co_await std::move(pass);
    });
}

Async<void> TerminalMirrorEngine::fastTick() {
    return isolated([this]() -> Async<void> {
        auto pass = fastTickOnStrand();
        co_await std::move(pass);
    });
}

Async<TerminalMirrorStatus> TerminalMirrorEngine::status() {
    return isolated<TerminalMirrorStatus>([this]() -> Async<TerminalMirrorStatus> {
        assertOnStrand();
        co_return status_;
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
    if (consecutiveFailures_ <= 0) {
        return std::chrono::seconds(hasRunningSessionsOnStrand() ? 10 : 30);
    }
    const double backoff = 10.0 * std::pow(2.0, double(std::min(consecutiveFailures_, 6)));
    return std::chrono::duration<double>(std::min(120.0, backoff));
}

std::optional<TerminalMirrorEngine::Credentials>
TerminalMirrorEngine::credentials(const std::optional<UsageAccountContext>& override) const {
    std::optional<UsageAccountContext> context = override;
    if (!context && config_.context) {
        context = config_.context();
    }
    if (!context || context->machineId.empty()) {
        return std::nullopt;
    }
    const auto& seed = context->machineKey ? context->machineKey : context->masterSecret;
    if (!seed) {
        return std::nullopt;
    }
    Credentials out{*context, *seed};
    return out;
}

MirrorStateStore TerminalMirrorEngine::storeFor(const UsageAccountContext& context) const {
    MirrorStateStore store;
    store.directory = config_.stateDirectory;
    store.accountKey = context.contentPublicKey;
    store.serverURL = context.serverURL.string();
    return store;
}

void TerminalMirrorEngine::reportStatus() {
    if (config_.onStatus) {
        config_.onStatus(status_);
    }
}

void TerminalMirrorEngine::setProblem(const std::string& text) {
    status_.errorMessage = text;
    if (!lastProblem_ || *lastProblem_ != text) {
        lastProblem_ = text;
        if (config_.onProblem) {
            config_.onProblem(text);
        }
    }
    reportStatus();
}

Async<std::vector<std::string>> TerminalMirrorEngine::runningPeltoSessionIds() {
    return isolated<std::vector<std::string>>([this]() -> Async<std::vector<std::string>> {
        assertOnStrand();
        std::vector<std::string> ids;
        const auto creds = credentials(std::nullopt);
        if (!creds) {
            co_return ids;
        }
        const auto state = storeFor(creds->context).load();
        for (const auto& [id, session] : state.sessions) {
            (void)id;
            if (session.peltoSessionId && !session.ended && !session.managed) {
                ids.push_back(*session.peltoSessionId);
            }
        }
        co_return ids;
    });
}

} // namespace zentrova::app
