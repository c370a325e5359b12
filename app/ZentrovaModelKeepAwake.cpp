#include "app/Daemon/DaemonStatusProbe.hpp"
#include "app/Mirror/Controller/TerminalMirrorController.hpp"
#include "app/System/KeepAwakeController.hpp"
#include "app/ZentrovaModel.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/runtime/MainQueue.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

void ZentrovaModel::toggleSleep() {
    platform::MainQueue::assertCurrent(mainExecutor_);
    preventSleep_.set(!preventSleep_.peek());
    defaults().set("preventSleepWhileWorking", platform::DefaultsValue(preventSleep_.peek()));
    updateSleepAssertion();
}

// The poll runs only while the daemon process is up (whoever started it) and the switch is on; a
// daemon that goes away releases the lock at once, without the grace period. No controller is made
// just to be stopped, and none at all without a sleep lock to hold.
void ZentrovaModel::updateSleepAssertion() {
    platform::MainQueue::assertCurrent(mainExecutor_);
    const DaemonState& state = daemonState_.peek();
    const bool up = state.is(DaemonState::Kind::running) || state.is(DaemonState::Kind::external);
    if (up && preventSleep_.peek() && parts_.sleepAssertion) {
        keepAwakeController().start();
        return;
    }
    stopKeepAwake();
}

void ZentrovaModel::stopKeepAwake() {
    if (auto controller = keepAwake_.peek())
        controller->stop();
}

KeepAwakeController& ZentrovaModel::keepAwakeController() {
    if (auto existing = keepAwake_.peek())
        return *existing;
    std::weak_ptr<ZentrovaModel> weak = weak_from_this();
    KeepAwakeController::Configuration c;
    c.assertion = parts_.sleepAssertion;
    c.isEnabled = [weak] {
        auto model = weak.lock();
        return model && model->preventSleep_.peek();
    };
    c.hasRunningSessions = [weak]() -> Async<bool> {
        auto model = weak.lock();
        if (!model)
            co_return false;
        co_return co_await model->anyAgentSessionRunning();
    };
    c.clock = parts_.clock.get();
    c.sleeper = parts_.sleeper.get();
    c.graceInterval = std::chrono::seconds(120);
    c.pollInterval = std::chrono::seconds(5);
    c.onHoldingChange = [weak](bool holding) {
        if (auto model = weak.lock())
            model->isKeepingAwake_.set(holding);
    };
    c.onError = [weak](const std::string& text) {
        if (auto model = weak.lock())
            model->errorMessage_.set(text);
    };
    keepAwake_.set(KeepAwakeController::make(mainExecutor_, std::move(c)));
    return *keepAwake_.peek();
}

Async<bool> ZentrovaModel::anyAgentSessionRunning() {
    // The probe and the mirror are held for the awaits; the model itself is kept by the caller.
    auto probe = daemonStatusProbe_;
    const int count = co_await probe->activeSessionCount();
    activeSessionCount_.set(count);
    if (count > 0)
        co_return true;
    auto mirror = terminalMirror_.peek();
    if (!mirror)
        co_return false;
    auto running = co_await mirror->runningSessionIds();
    co_return !running.empty();
}

} // namespace zentrova::app
