/*
 * Runs install jobs and keeps their latest status in maps keyed by agent id. Starting a job
 * records its installer and a first status, then spawns a task on the main executor that runs the
 * installer to its end. Reports travel from the installer's observer through a post to the main
 * executor into `relay`, which filters them before `store` writes them and notifies. The maps have
 * no lock, so the members that use them must be called on the main executor. The remaining
 * operations look up the agent's installer, forward the call and return the status that follows.
 */
#include "app/Agents/AgentInstallCenter.hpp"

#include "app/Agents/AgentInstallDryRun.hpp"
#include "app/Agents/AgentText.hpp"
#include "app/Agents/DependencyProbe.hpp"
#include "app/Agents/DeveloperToolsLocator.hpp"
#include "app/Agents/LiveInstallProbe.hpp"
#include "app/Agents/ManagedInstallRunner.hpp"
#include "app/Agents/ShellPathLine.hpp"
#include "app/Agents/UserShell.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/text/Text.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

namespace asio = boost::asio;
using platform::Async;
using Status = kit::AgentInstallStatus;

std::shared_ptr<AgentInstallCenter> AgentInstallCenter::make(platform::Executor mainExecutor,
                                                             Factory makeInstaller) {
    return std::shared_ptr<AgentInstallCenter>(
        new AgentInstallCenter(std::move(mainExecutor), std::move(makeInstaller)));
}

AgentInstallCenter::AgentInstallCenter(platform::Executor mainExecutor, Factory makeInstaller)
    : main_(std::move(mainExecutor))
    , makeInstaller_(std::move(makeInstaller)) {}

std::shared_ptr<AgentInstaller> AgentInstallCenter::installer(AgentCLI agent) const {
    auto it = installers_.find(AgentCLIs::rawValue(agent));
    return it == installers_.end() ? nullptr : it->second;
}

void AgentInstallCenter::store(const std::string& id, Status status) {
    statuses_[id] = std::move(status);
    // The callback runs synchronously after the write, so it already sees the new status.
    if (onChange)
        onChange();
}

std::optional<Status> AgentInstallCenter::status(AgentCLI agent) const {
    auto it = statuses_.find(AgentCLIs::rawValue(agent));
    if (it == statuses_.end())
        return std::nullopt;
    return it->second;
}

void AgentInstallCenter::relay(const std::string& id, const Status& report) {
    auto it = installers_.find(id);
    // A report posted by a job that has since been dismissed or replaced still arrives here;
    // comparing job ids keeps it from overwriting the newer state.
    if (it == installers_.end() || it->second->jobId() != report.jobId)
        return;
    auto stored = statuses_.find(id);
    // A finished status is not reopened by a late progress report, though another terminal report
    // may still replace it.
    if (stored != statuses_.end() && kit::isTerminal(stored->second.phase) && !kit::isTerminal(report.phase))
        return;
    store(id, report);
}

Status AgentInstallCenter::start(AgentCLI agent) {
    const std::string id = AgentCLIs::rawValue(agent);
    // A second start while a job is running returns that job's status and creates nothing. A
    // finished job does not block a new one.
    if (auto running = status(agent); running && !kit::isTerminal(running->phase))
        return *running;
    auto job = makeInstaller_(agent);
    // The installer is registered before the task starts, because `relay` drops reports whose job
    // id does not match the registered one.
    installers_[id] = job;
    Status first;
    first.jobId = job->jobId();
    first.agent = id;
    first.agentName = AgentCLIs::displayName(agent);
    first.phase = kit::AgentInstallPhase::preflight;
    first.steps = AgentInstaller::initialSteps(agent);
    first.message = AgentText::tr("正在准备");
    first.dryRun = AgentInstallDryRun::enabled();
    // Storing this non-terminal status before the task has run is what makes an immediate second
    // start find a running job.
    store(id, first);

    // The task holds the center weakly, so a long install does not keep it alive, but holds the
    // installer strongly, so the job survives being removed from the map.
    std::weak_ptr<AgentInstallCenter> weak = weak_from_this();
    auto mainExecutor = main_;
    tasks_[id] = platform::Runtime::spawn(main_, [weak, job, id, mainExecutor]() -> Async<void> {
        // With this off, a cancelled task does not throw at its next await, so it can still reach
        // the code that records the final status.
        co_await boost::asio::this_coro::throw_if_cancelled(false);
        AgentInstaller::Observer observer = [weak, id, mainExecutor](const Status& report) {
            // The report is copied into the posted handler, and the center is touched only once
            // that handler runs on the main executor.
            asio::post(mainExecutor, [weak, id, report] {
                if (auto self = weak.lock())
                    self->relay(id, report);
            });
        };
        co_await job->setObserver(std::move(observer));
        co_await job->run();
        auto final = co_await job->status();
        // The relayed reports are queued ahead of this point; the final status is written after them.
        co_await asio::post(mainExecutor, boost::asio::use_awaitable);
        auto self = weak.lock();
        if (!self)
            co_return;
        auto current = self->installers_.find(id);
        // The job may have been replaced or dismissed during the run or the hop above. Only the
        // registered job may write its final status and drop the task handle; otherwise an old job
        // would erase the handle of a new one.
        if (current != self->installers_.end() && current->second->jobId() == final.jobId) {
            self->store(id, final);
            self->tasks_.erase(id);
        }
        // Runs for a superseded job too, since its run has also returned.
        if (self->onFinished)
            self->onFinished();
    });
    return first;
}

Async<std::optional<Status>> AgentInstallCenter::cancel(AgentCLI agent) {
    // The local shared pointer keeps the installer alive across the awaits even if the map entry
    // is removed meanwhile. The three operations below rely on the same thing.
    auto job = installer(agent);
    if (!job)
        co_return std::nullopt;
    // The installer's cancel stops its command and its questions itself; the job task then ends at
    // its next check, so the task is not cancelled from outside.
    co_await job->cancel();
    co_return co_await job->status();
}

Async<std::optional<Status>> AgentInstallCenter::confirmNode(AgentCLI agent, bool accept) {
    auto job = installer(agent);
    if (!job)
        co_return std::nullopt;
    co_await job->confirmNode(accept);
    co_return co_await job->status();
}

Async<std::optional<Status>> AgentInstallCenter::openLogin(AgentCLI agent) {
    auto job = installer(agent);
    if (!job)
        co_return std::nullopt;
    co_await job->openLogin();
    co_return co_await job->status();
}

Async<std::optional<Status>> AgentInstallCenter::finishLogin(AgentCLI agent) {
    auto job = installer(agent);
    if (!job)
        co_return std::nullopt;
    co_await job->finishLogin();
    co_return co_await job->status();
}

Async<std::optional<std::filesystem::path>> AgentInstallCenter::logFileURL(AgentCLI agent) {
    auto job = installer(agent);
    if (!job)
        co_return std::nullopt;
    // Works for a finished job as well, until it is dismissed, because its installer stays
    // registered.
    co_return job->logFileURL();
}

bool AgentInstallCenter::addPathLine(AgentCLI agent) {
    auto current = status(agent);
    // Without a job, or when its status carries no hint, there is no line to add and the profile
    // is left alone.
    if (!current || !current->pathHint)
        return false;
    return ShellPathLine::appendToProfile(*current->pathHint, AgentCLIs::displayName(agent),
                                          domain::FileLocationGuard::homePath(), UserShell::path());
}

void AgentInstallCenter::dismiss(AgentCLI agent) {
    const std::string id = AgentCLIs::rawValue(agent);
    auto it = statuses_.find(id);
    // A running job must keep its entries: without the installer its reports would be dropped, and
    // without the status a second job could start beside it.
    if (it == statuses_.end() || !kit::isTerminal(it->second.phase))
        return;
    statuses_.erase(it);
    installers_.erase(id);
    if (onChange)
        onChange();
}

Async<std::optional<bool>> AgentInstallCenter::liveReadiness(AgentCLI agent) {
    if (agent != AgentCLI::claude && agent != AgentCLI::codex)
        co_return std::nullopt;
    // Each object is built over the one before it, and all three stay in the coroutine frame until
    // the snapshot has returned.
    auto runner = std::make_shared<platform::CommandRunner>(std::chrono::seconds(4));
    auto tools = std::make_shared<DeveloperToolsLocator>(*runner);
    auto probe = std::make_shared<DependencyProbe>(*tools);
    auto snapshot = co_await probe->snapshot();
    auto state = snapshot[agent];
    switch (state.kind) {
    case InstallationState::Kind::available:
        co_return true;
    case InstallationState::Kind::loginMissing:
        co_return false;
    // Any other state says nothing about the login, so the answer is unknown rather than false.
    default:
        co_return std::nullopt;
    }
}

std::shared_ptr<AgentInstaller> AgentInstallCenter::liveInstaller(AgentCLI agent, const LiveParts& parts) {
    AgentInstaller::Configuration c;
    c.agent = agent;
    // Each installer gets a fresh id, which is what lets `relay` tell a new job from an earlier
    // one of the same agent.
    c.jobId = platform::text::lowercased(platform::SecureRandom::upperCaseUUID());
    c.home = domain::FileLocationGuard::homePath();
    auto probe = std::make_shared<LiveInstallProbe>();
    auto runner = std::make_shared<ManagedInstallRunner>();
    c.probe = probe;
    c.runner = runner;
    // The provisioner shares the job's own runner and probe instead of getting separate ones.
    c.node = parts.node(runner, probe);
    c.terminal = parts.terminal();
    c.readiness = liveReadiness;
    c.log = std::make_shared<InstallLogWriter>(AgentCLIs::rawValue(agent),
                                               domain::FileLocationGuard::logsDirectory(),
                                               std::chrono::system_clock::now());
    c.dryRun = AgentInstallDryRun::enabled();
    c.pollInterval = std::chrono::seconds(3);
    c.executor = parts.executor;
    c.clock = parts.clock;
    c.sleeper = parts.sleeper;
    return AgentInstaller::make(std::move(c));
}

} // namespace zentrova::app
