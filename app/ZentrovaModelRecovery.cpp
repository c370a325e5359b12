#include "app/Daemon/DaemonStatusProbe.hpp"
#include "app/Daemon/DaemonSupervisor.hpp"
#include "app/Dashboard/LiveSessionProbe.hpp"
#include "app/MCP/McpDaemonControlClient.hpp"
#include "app/Mirror/Controller/TerminalMirrorController.hpp"
#include "app/System/ConnectionRecovery.hpp"
#include "app/System/SleepNoticeController.hpp"
#include "app/ZentrovaModel.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

bool ZentrovaModel::runsPeriodicServices() const {
    return parts_.services.periodicServices;
}

// Built once at construction, outside a preview: the recovery and the agent rescan. The periodic
// work runs only where the services ask.
void ZentrovaModel::configureSystemServices() {
    if (uiPreviewEnabled_ || !runsPeriodicServices())
        return;
    std::weak_ptr<ZentrovaModel> weak = weak_from_this();
    ConnectionRecovery::Configuration c;
    c.observer = parts_.networkPathObserver;
    c.interval = parts_.recoveryInterval;
    c.isOffline = [weak] {
        auto model = weak.lock();
        return model && recoveryConsidersOffline(model->credentialsExist_.peek(), model->daemonState_.peek());
    };
    c.recheck = [weak]() -> Async<void> {
        if (auto model = weak.lock())
            co_await model->recheckConnection();
    };
    c.sleeper = parts_.sleeper.get();
    c.reportsOfflineChanges = true;
    connectionRecovery_.set(ConnectionRecovery::make(mainExecutor_, std::move(c)));
    connectionRecovery_.peek()->start();
    followOfflineForRecovery();
    startAgentRescanning(std::chrono::seconds(300));
}

// Built with the terminal mirror: the notice goes through the daemon's first active session, else the
// mirror's first running one, with the account identity of the data home.
void ZentrovaModel::configureSleepNotice() {
    // A process without the login manager's locks (a test's) never asks the login manager of the
    // machine it runs on for a delay lock.
    if (sleepNotice_ || !parts_.services.loginManagerLocks)
        return;
    std::weak_ptr<ZentrovaModel> weak = weak_from_this();
    SleepNoticeController::Configuration c;
    c.runningSessionIds = [weak]() -> Async<std::vector<std::string>> {
        std::vector<std::string> ids;
        auto model = weak.lock();
        if (!model)
            co_return ids;
        if (auto probe = model->daemonStatusProbe_) {
            auto asking = probe->activeSessionIds();
            ids = co_await std::move(asking);
        }
        if (auto mirror = model->terminalMirror_.peek()) {
            auto asking = mirror->runningSessionIds();
            auto running = co_await std::move(asking);
            ids.insert(ids.end(), running.begin(), running.end());
        }
        co_return ids;
    };
    RelaySleepNoticeSender::Configuration sender;
    sender.context = [home = peltoHomeURL_, server = serverURL_, keys = parts_.accountKeys]() {
        return UsageAccountContext::load(home, server, false, keys.get());
    };
    sender.session = parts_.relaySession;
    sender.sleeper = parts_.sleeper;
    c.sender = std::make_shared<RelaySleepNoticeSender>(std::move(sender));
    c.warnings = std::make_shared<LogindSleepWarnings>();
    c.clock = parts_.clock.get();
    c.sleeper = parts_.sleeper.get();
    sleepNotice_ = SleepNoticeController::make(mainExecutor_, std::move(c));
    sleepNotice_->start();
}

void ZentrovaModel::endSystemServices() {
    stopKeepAwake();
    agentRescanTask_.cancel();
    liveSessionTask_.cancel();
}

// Every change of what the offline test reads wakes the recovery's poll, which otherwise waits while
// the application is online instead of waking every 10 s for nothing.
void ZentrovaModel::followOfflineForRecovery() {
    std::weak_ptr<ZentrovaModel> weak = weak_from_this();
    observation_.track(
        [this] {
            (void)credentialsExist_.get();
            (void)daemonState_.get();
        },
        [weak] {
            auto model = weak.lock();
            if (!model)
                return;
            if (const auto& recovery = model->connectionRecovery_.peek())
                recovery->offlineMayHaveChanged();
            model->followOfflineForRecovery();
        });
}

bool ZentrovaModel::recoveryConsidersOffline(bool credentials, const DaemonState& state) {
    return credentials && !state.is(DaemonState::Kind::running) && !state.is(DaemonState::Kind::external);
}

Async<void> ZentrovaModel::recheckConnection() {
    platform::MainQueue::assertCurrent(mainExecutor_);
    if (!credentialsExist_.peek())
        co_return;
    if (auto supervisor = daemon_.peek()) {
        co_await supervisor->recheckNow();
        // The supervisor's new state reaches the model through a post to the main queue: it is
        // taken in before the state is read.
        co_await boost::asio::post(mainExecutor_, boost::asio::use_awaitable);
    }
    if (daemonState_.peek().is(DaemonState::Kind::failed) && autostartDaemon_)
        co_await startDaemonReportingFailure(false);
    refreshSystemState();
}

void ZentrovaModel::measureServerLatency() {
    platform::MainQueue::assertCurrent(mainExecutor_);
    if (!credentialsExist_.peek() || uiPreviewEnabled_ || !runsPeriodicServices() || !parts_.latencySession)
        return;
    std::weak_ptr<ZentrovaModel> weak = weak_from_this();
    platform::HttpRequest request(serverURL_, "HEAD");
    request.timeoutInterval = std::chrono::seconds(4);
    auto session = parts_.latencySession;
    auto clock = parts_.clock;
    spawnOnMain([weak, request, session, clock]() -> Async<void> {
        const auto started = clock->monotonicNow();
        std::optional<int> latency;
        try {
            auto sending = session->data(request);
            co_await std::move(sending);
            // Whatever the status: an answer is an answer.
            latency = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(clock->monotonicNow() - started)
                    .count());
        } catch (const platform::CancellationError&) {
            throw;
        } catch (const std::exception&) {
            latency.reset();
        }
        if (auto model = weak.lock())
            model->serverLatencyMs_.set(latency);
    });
}

void ZentrovaModel::startLiveSessionPolling() {
    platform::MainQueue::assertCurrent(mainExecutor_);
    if (liveSessionTask_.isValid() || uiPreviewEnabled_ || !runsPeriodicServices())
        return;
    // The endpoint and token are read from the state file at every call.
    auto client = mcp::McpDaemonControlClient::forStateFile(peltoHomeURL_ / "daemon.state.json",
                                                            mcp::McpDaemonControlClient::defaultTransport(),
                                                            std::chrono::seconds(3));
    std::weak_ptr<ZentrovaModel> weak = weak_from_this();
    std::shared_ptr<platform::Sleeper> sleeper = parts_.sleeper;
    liveSessionTask_ = spawnOnMain([weak, client, sleeper]() -> Async<void> {
        for (;;) {
            auto probing = LiveSessionProbe::liveAgents(client);
            auto live = co_await std::move(probing);
            // A poll cancelled while its probe ran (the panel closed, or closed and opened again)
            // leaves the list to the poll that follows it.
            co_await platform::throwIfCancelled();
            if (auto model = weak.lock())
                model->liveAgentIDs_.set(std::move(live));
            auto sleeping = sleeper->sleepUnlessCancelled(std::chrono::seconds(5));
            if (!co_await std::move(sleeping))
                co_return;
        }
    });
}

void ZentrovaModel::cancelLiveSessionPolling() {
    liveSessionTask_.cancel();
    liveSessionTask_ = {};
}

} // namespace zentrova::app
