#include "app/System/KeepAwakeController.hpp"

#include "app/Localization/AppResources.hpp"
#include "platform/Log.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <stdexcept>

namespace zentrova::app {

namespace {

using platform::Async;

const platform::Logger& logger() {
    static const platform::Logger log(platform::logSubsystem, "keep-awake");
    return log;
}

} // namespace

std::shared_ptr<KeepAwakeController> KeepAwakeController::make(platform::Executor main,
                                                               Configuration configuration) {
    return std::shared_ptr<KeepAwakeController>(
        new KeepAwakeController(std::move(main), std::move(configuration)));
}

KeepAwakeController::KeepAwakeController(platform::Executor main, Configuration configuration)
    : main_(std::move(main))
    , config_(std::move(configuration)) {
    if (config_.clock == nullptr || config_.sleeper == nullptr)
        throw std::invalid_argument("KeepAwakeController: no clock or sleeper");
}

void KeepAwakeController::start() {
    platform::MainQueue::assertCurrent(main_);
    if (pollTask_.isValid())
        return;
    std::weak_ptr<KeepAwakeController> weak = weak_from_this();
    platform::Sleeper* sleeper = config_.sleeper;
    const auto interval = config_.pollInterval;
    const auto generation = generation_;
    pollTask_ = platform::Runtime::spawn(main_, [weak, sleeper, interval, generation]() -> Async<void> {
        for (;;) {
            {
                auto self = weak.lock();
                if (!self || self->generation_ != generation)
                    co_return;
                bool running = false;
                if (self->config_.hasRunningSessions) {
                    auto asking = self->config_.hasRunningSessions();
                    running = co_await std::move(asking);
                }
                // A stop while the answer was on its way: it decides nothing.
                if (self->generation_ != generation)
                    co_return;
                auto deciding = self->evaluate(running);
                co_await std::move(deciding);
            }
            auto sleeping = sleeper->sleepUnlessCancelled(interval);
            if (!co_await std::move(sleeping))
                co_return;
        }
    });
}

void KeepAwakeController::stop() {
    platform::MainQueue::assertCurrent(main_);
    ++generation_;
    pollTask_.cancel();
    pollTask_ = {};
    lastRunningAt_.reset();
    // Released even when not holding: a take still under way then lets its lock go.
    const auto failure = config_.assertion->setActive(false);
    if (isHolding_)
        applied(false, failure);
}

Async<void> KeepAwakeController::evaluate(bool running) {
    platform::MainQueue::assertCurrent(main_);
    if (!config_.isEnabled || !config_.isEnabled()) {
        lastRunningAt_.reset();
        co_await setHolding(false);
        co_return;
    }
    const auto now = config_.clock->monotonicNow();
    if (running) {
        lastRunningAt_ = now;
        co_await setHolding(true);
        co_return;
    }
    if (!isHolding_ || !lastRunningAt_)
        co_return;
    if (now - *lastRunningAt_ >= config_.graceInterval) {
        lastRunningAt_.reset();
        co_await setHolding(false);
    }
}

Async<void> KeepAwakeController::setHolding(bool holding) {
    platform::MainQueue::assertCurrent(main_);
    if (holding == isHolding_)
        co_return;
    if (!holding) {
        // Closing a descriptor never blocks.
        applied(false, config_.assertion->setActive(false));
        co_return;
    }
    // The take is a bus call: it runs on the blocking pool, and its answer is kept in shared state so
    // that a task cancelled meanwhile leaves nothing dangling.
    auto answer = std::make_shared<std::optional<std::string>>();
    auto assertion = config_.assertion;
    const auto generation = generation_;
    std::function<void()> take = [assertion, answer] { *answer = assertion->setActive(true); };
    auto taking = platform::Runtime::runBlocking(std::move(take));
    co_await std::move(taking);
    // Stopped while the lock was being taken: the stop's release made this take let its lock go. A
    // release from here would reach the lock of a poll started since.
    if (generation != generation_)
        co_return;
    applied(true, *answer);
}

void KeepAwakeController::applied(bool holding, const std::optional<std::string>& failure) {
    if (failure) {
        // Without a system bus every poll fails the same way: the log hears of a cause once, and again
        // only after a success, while the polls keep trying quietly.
        auto line =
            std::string(holding ? "cannot keep the computer awake: " : "cannot let the computer sleep: ") +
            *failure;
        if (loggedFailure_ != line) {
            logger().error(line);
            loggedFailure_ = std::move(line);
        }
        if (config_.onError)
            config_.onError(AppResources::tr(holding ? holdFailedText : releaseFailedText));
        return;
    }
    loggedFailure_.reset();
    isHolding_ = holding;
    if (config_.onHoldingChange)
        config_.onHoldingChange(holding);
}

} // namespace zentrova::app
