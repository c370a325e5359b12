/*
 * Runs the two triggers of a recheck, network updates and a timed poll, and sends both through
 * guardedRecheck(), where one flag keeps them from overlapping. The observer callback and the
 * tasks hold weak references, so neither keeps the object alive while it waits. start() and stop()
 * may be repeated: each stop moves the generation on, and a poll from an earlier run compares it
 * after waking.
 */
#include "app/System/ConnectionRecovery.hpp"

#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/OneShotEvent.hpp"

#include <boost/asio/post.hpp>

#include <stdexcept>

namespace zentrova::app {

using platform::Async;

// The object must be owned by a shared_ptr, because start(), pathChanged() and guardedRecheck()
// call weak_from_this().
std::shared_ptr<ConnectionRecovery> ConnectionRecovery::make(platform::Executor main,
                                                             Configuration configuration) {
    return std::shared_ptr<ConnectionRecovery>(
        new ConnectionRecovery(std::move(main), std::move(configuration)));
}

ConnectionRecovery::ConnectionRecovery(platform::Executor main, Configuration configuration)
    : main_(std::move(main))
    , config_(std::move(configuration)) {
    if (config_.sleeper == nullptr)
        throw std::invalid_argument("ConnectionRecovery: no sleeper");
}

ConnectionRecovery::~ConnectionRecovery() {
    // Released with its owner: the observer calls nothing more and the poll ends at its next wake-up.
    if (config_.observer)
        config_.observer->stop();
    pollTask_.cancel();
}

void ConnectionRecovery::start() {
    platform::MainQueue::assertCurrent(main_);
    stop();
    std::weak_ptr<ConnectionRecovery> weak = weak_from_this();
    auto main = main_;
    if (config_.observer)
        config_.observer->start([weak, main](bool usable) {
            // pathChanged() asserts the main queue, so the observer's report is posted there
            // whatever thread it comes from.
            boost::asio::post(main, [weak, usable] {
                if (auto self = weak.lock())
                    self->pathChanged(usable);
            });
        });
    // Copied out of config_ so the task can wait without holding the object; the sleeper must
    // outlive that wait.
    platform::Sleeper* sleeper = config_.sleeper;
    const auto interval = config_.interval;
    // Taken after stop() has raised it. A first start captures 1; a second raises it to 2, and the
    // old poll then finds a mismatch.
    const auto generation = generation_;
    pollTask_ = platform::Runtime::spawn(main_, [weak, sleeper, interval, generation]() -> Async<void> {
        for (;;) {
            // Without an isOffline function the owner counts as online, so this mode parks and the
            // timed mode never rechecks.
            if (auto self = weak.lock(); self && self->config_.reportsOfflineChanges &&
                                         !(self->config_.isOffline && self->config_.isOffline())) {
                // Online: nothing to poll for until the owner says the state moved.
                platform::OneShotEvent moved;
                self->parked_ = moved;
                // The strong reference must go before the wait, or a parked poll would keep the
                // object alive.
                self.reset();
                auto waiting = moved.wait();
                co_await std::move(waiting);
                continue;
            }
            auto sleeping = sleeper->sleepUnlessCancelled(interval);
            if (!co_await std::move(sleeping))
                co_return;
            // A stop may come between the wake-up and this task's turn.
            auto self = weak.lock();
            if (!self || self->generation_ != generation)
                co_return;
            if (self->config_.isOffline && self->config_.isOffline()) {
                auto rechecking = self->guardedRecheck();
                co_await std::move(rechecking);
            }
        }
    });
}

void ConnectionRecovery::stop() {
    platform::MainQueue::assertCurrent(main_);
    if (config_.observer)
        config_.observer->stop();
    ++generation_;
    pollTask_.cancel();
    pollTask_ = {};
    parked_.reset();
}

void ConnectionRecovery::offlineMayHaveChanged() {
    platform::MainQueue::assertCurrent(main_);
    if (!parked_)
        return;
    // The copy shares its state with the event the poll waits on. Clearing parked_ after set()
    // could discard the event of a poll that had already parked again.
    const auto moved = *parked_;
    parked_.reset();
    moved.set();
}

void ConnectionRecovery::pathChanged(bool reachable) {
    platform::MainQueue::assertCurrent(main_);
    networkReachable_ = reachable;
    if (!reachable)
        return;
    std::weak_ptr<ConnectionRecovery> weak = weak_from_this();
    // This task is not held in pollTask_, so stop() does not cancel it.
    platform::Runtime::spawn(main_, [weak]() -> Async<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        auto rechecking = self->guardedRecheck();
        co_await std::move(rechecking);
    });
}

Async<void> ConnectionRecovery::guardedRecheck() {
    platform::MainQueue::assertCurrent(main_);
    // No suspension lies between this test and setting the flag, so two callers on the main queue
    // cannot both pass.
    if (recheckInFlight_ || !config_.recheck)
        co_return;
    recheckInFlight_ = true;
    // The recheck runs in a task of its own: a stop while it runs ends the poll's wait, not the
    // recheck, which finishes and clears the flag.
    platform::OneShotEvent finished;
    std::weak_ptr<ConnectionRecovery> weak = weak_from_this();
    auto recheck = config_.recheck;
    platform::Runtime::spawn(
        main_,
        [recheck]() -> Async<void> {
            auto rechecking = recheck();
            co_await std::move(rechecking);
        },
        [weak, finished](std::exception_ptr) {
            if (auto self = weak.lock())
                self->recheckInFlight_ = false;
            finished.set();
        });
    co_await finished.wait();
}

} // namespace zentrova::app
