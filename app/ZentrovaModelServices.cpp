#include "app/Agents/DependencyProbe.hpp"
#include "app/Daemon/DaemonStatusProbe.hpp"
#include "app/ZentrovaModel.hpp"
#include "platform/runtime/SharedTask.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

bool ZentrovaModel::needsSetup() const {
    return false;
}

// The refresh rebuilds what the panel shows of the computer and decides whether the daemon should
// be started. Of its steps only those the daemon start needs exist yet: the settings health, the
// dependency snapshot, the start decision and the daemon's session count. The login item, its
// automatic registration and the dsh Node notice join with their wiring.
void ZentrovaModel::refreshSystemState() {
    if (uiPreviewEnabled || refreshRunning_)
        return;
    refreshRunning_ = true;
    std::weak_ptr<ZentrovaModel> weak = weak_from_this();
    refreshTask_ = platform::Runtime::spawn(
        mainExecutor_,
        [weak]() -> platform::Async<void> {
            if (auto model = weak.lock())
                co_await model->refreshBody();
        },
        [weak](std::exception_ptr) {
            if (auto model = weak.lock()) {
                model->refreshRunning_ = false;
                model->refreshTask_ = {};
            }
        });
}

platform::Async<void> ZentrovaModel::refreshBody() {
    refreshSettingsHealth();
    if (auto probe = parts_.dependencyProbe) {
        // The probe works on its own strand and keeps itself until it is done, whatever becomes of
        // this refresh.
        auto snapshot = platform::SharedTask<DependencySnapshot>::start(
            platform::Runtime::pool(), [probe] { return probe->snapshot(); });
        dependencies.set(applyingPeltoSource(co_await snapshot.result()));
    }
    const bool credentialsChanged =
        credentialsExist.peek() &&
        daemonStatusProbe_->credentialFileIsNewerThanDaemonStart(peltoHomeURL / "access.key");
    if (autostartDaemon && credentialsExist.peek() && !daemonUserStopped.peek()) {
        const DaemonState& state = daemonState.peek();
        const bool up = state.is(DaemonState::Kind::running) || state.is(DaemonState::Kind::external);
        // A daemon of this model that is restarting, failing, starting, unreachable or stopping is
        // the supervisor's to handle; one that started before access.key was last written is
        // replaced.
        if (credentialsChanged || (!up && (!daemonOwned.peek() || state.is(DaemonState::Kind::stopped))))
            co_await startDaemonReportingFailure(credentialsChanged);
    }
    activeSessionCount.set(co_await daemonStatusProbe_->activeSessionCount());
}

void ZentrovaModel::measureServerLatency() {}

void ZentrovaModel::startLiveSessionPolling() {}

void ZentrovaModel::cancelLiveSessionPolling() {
    liveSessionTask_.cancel();
    liveSessionTask_ = {};
}

void ZentrovaModel::updateSleepAssertion() {}

} // namespace zentrova::app
