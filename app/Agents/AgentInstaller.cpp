/*
 * Drives the installation of one agent from the environment check through an optional Node.js
 * set-up, the install command and its verification to the wait for login. The job and the public
 * operations run on the actor's strand and share the phase, the steps, the log tail and the cancel
 * flag. They interleave wherever the job awaits, so the job looks at cancellation and shared state
 * again after its waits. Changes to phase, steps or log send a full snapshot to the observer.
 * After an unconfirmed login the job is over, but finishLogin can still complete it.
 */
#include "app/Agents/AgentInstaller.hpp"

#include "app/Agents/AgentText.hpp"
#include "app/Agents/InstalledCommand.hpp"
#include "app/Agents/LoginShellPath.hpp"
#include "app/Agents/ToolEnvironment.hpp"
#include "domain/Security/ViolationHandlers.hpp"
#include "kit/Agents/AgentInstallPlanner.hpp"
#include "kit/Agents/VerifiedAgentCommands.hpp"
#include "platform/runtime/Runtime.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

namespace asio = boost::asio;
using kit::AgentInstallPhase;
using kit::AgentInstallStepState;
using platform::Async;

namespace {

/// The reason of a blocked install. A host that this process refuses without a stop (the one-machine
/// mode reaches this computer only) is named as such, not as a network to check.
std::string blockText(const kit::AgentInstallBlock& block) {
    // Only a noNetwork block is tested here, since the test needs its host to build a URL. Other
    // blocks keep their own message.
    if (block.kind == kit::AgentInstallBlock::Kind::noNetwork &&
        domain::ViolationHandlers::refusesWithoutStop(platform::Url::parse("https://" + block.host)))
        return AgentText::format("无法连接到 %@：单机模式只连接这台电脑", {block.host});
    return block.message();
}

std::string present(bool has) {
    return AgentText::tr(has ? "有" : "无");
}

} // namespace

// The executor must be checked before construction, because the constructor dereferences it for
// the base class. The object has to live in a shared_ptr, as runTable relies on weak_from_this().
std::shared_ptr<AgentInstaller> AgentInstaller::make(Configuration configuration) {
    if (!configuration.executor || configuration.clock == nullptr || configuration.sleeper == nullptr)
        throw std::invalid_argument("AgentInstaller: no executor, clock or sleeper");
    return std::shared_ptr<AgentInstaller>(new AgentInstaller(std::move(configuration)));
}

// The base class is initialised first, so it reads the executor before the configuration is moved
// into the member.
AgentInstaller::AgentInstaller(Configuration configuration)
    : platform::Actor(*configuration.executor)
    , configuration_(std::move(configuration)) {
    auto& c = configuration_;
    // Each hook from here on is filled only when the caller left it empty, so a supplied one is
    // kept.
    if (!c.baseEnvironment)
        c.baseEnvironment = [] { return ToolEnvironment::augmentedEnvironment(); };
    if (!c.locateInstalled)
        c.locateInstalled = [](AgentCLI agent) { return InstalledCommand::location(agent); };
    // For an agent outside this list waitForLogin never calls the readiness probe; it waits for
    // finishLogin or the deadline.
    if (!c.readinessKnown)
        c.readinessKnown = [](AgentCLI agent) {
            return agent == AgentCLI::claude || agent == AgentCLI::codex;
        };
    if (!c.commandLookup)
        c.commandLookup = [](const std::string& id) { return InstalledCommand::findForEnvironmentCheck(id); };
    if (!c.loginShellDirectories)
        c.loginShellDirectories = [] { return LoginShellPath::directories(); };
    if (!c.decide)
        c.decide = [](const std::string& agent, const kit::AgentInstallFacts& facts,
                      const std::string& home) {
            return kit::AgentInstallPlanner::decide(agent, facts, home);
        };
    name_ = AgentCLIs::displayName(c.agent);
    steps_ = initialSteps(c.agent);
    message_ = AgentText::tr("正在准备");
}

AgentInstaller::~AgentInstaller() = default;

// The ids are the keys that setStep searches for. Renaming one here without its callers would
// leave that step at its old state, with no error.
std::vector<kit::AgentInstallStepStatus> AgentInstaller::initialSteps(AgentCLI agent) {
    return {{"preflight", AgentText::tr("检查环境"), AgentInstallStepState::pending},
            {"install", AgentText::format("安装 %@", {AgentCLIs::displayName(agent)}),
             AgentInstallStepState::pending},
            {"verify", AgentText::tr("验证安装"), AgentInstallStepState::pending},
            {"login", AgentText::tr("登录"), AgentInstallStepState::pending}};
}

// The folder "/home/u/.npm-global/bin" gives export PATH="/home/u/.npm-global/bin:$PATH". $PATH
// stays unexpanded, so the shell that reads the line puts in its own value.
std::optional<std::string> AgentInstaller::pathLine(const std::string& directory) {
    // The line goes into a shell profile: a folder whose name the shell would read as code gets none.
    if (directory.find_first_of("\"`$\\\n\r") != std::string::npos)
        return std::nullopt;
    return "export PATH=\"" + directory + ":$PATH\"";
}

const std::filesystem::path& AgentInstaller::logFileURL() const {
    return configuration_.log->url();
}

// --- reporting ---

kit::AgentInstallStatus AgentInstaller::currentStatus() const {
    kit::AgentInstallStatus s;
    s.jobId = configuration_.jobId;
    s.agent = AgentCLIs::rawValue(configuration_.agent);
    s.agentName = name_;
    s.phase = phase_;
    s.steps = steps_;
    // The size is compared first because stepping back statusLines from the end of a shorter tail
    // would land before its beginning. A shorter tail is sent whole.
    auto first = logTail_.size() > statusLines ? logTail_.end() - statusLines : logTail_.begin();
    s.logTail.assign(first, logTail_.end());
    s.message = message_;
    s.dryRun = configuration_.dryRun;
    // Derived from the phase, so the flag and the phase cannot disagree in a snapshot.
    s.needsNodeConfirm = phase_ == AgentInstallPhase::awaitingNodeConfirm;
    s.pathHint = pathHint_;
    return s;
}

// The observer is called directly on the strand, so a slow one holds up the job and its log lines.
void AgentInstaller::report() {
    assertOnStrand();
    if (onChange_)
        onChange_(currentStatus());
}

// A line goes to the log file, to the bounded tail in memory and, through the report, to the
// observer.
void AgentInstaller::emit(const std::string& line) {
    assertOnStrand();
    // The first such npm warning is kept apart because the tail may have dropped it by the time
    // verification fails and runJob needs it for its explanation.
    if (!engineWarning_ && line.find("EBADENGINE") != std::string::npos)
        engineWarning_ = line;
    configuration_.log->write(line);
    logTail_.push_back(line);
    // Only the tail in memory is cut to keptLines, oldest first; the line has already been handed
    // to the log.
    while (logTail_.size() > keptLines)
        logTail_.pop_front();
    report();
}

// Phase and text change before the single report, so no snapshot pairs a new phase with the old
// text.
void AgentInstaller::setPhase(AgentInstallPhase phase, const std::string& text) {
    assertOnStrand();
    phase_ = phase;
    message_ = text;
    report();
}

// An unknown id changes no step, yet a report is still sent.
void AgentInstaller::setStep(const std::string& id, AgentInstallStepState state) {
    assertOnStrand();
    for (auto& step : steps_)
        if (step.id == id) {
            step.state = state;
            break;
        }
    report();
}

// Steps are changed directly, without setStep, so that the observer gets one snapshot with the
// failed step and the cancelled phase together. Steps not yet started stay pending.
void AgentInstaller::finishCancelled() {
    for (auto& step : steps_)
        if (step.state == AgentInstallStepState::running)
            step.state = AgentInstallStepState::failed;
    setPhase(AgentInstallPhase::cancelled, AgentText::tr("已取消"));
}

// There are two ways to be cancelled: the flag set by cancel(), and a cancellation of the
// coroutine itself. The second can be read here because run() has switched off throwing on
// cancellation.
Async<bool> AgentInstaller::isCancelled() {
    if (cancelRequested_)
        co_return true;
    auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

// Both caught errors end the pause normally, so the loop in waitForLogin goes on to test its own
// conditions.
Async<void> AgentInstaller::pause(std::chrono::nanoseconds duration) {
    try {
        auto sleep = configuration_.sleeper->sleep(duration);
        co_await std::move(sleep);
    } catch (const platform::CancellationError&) {
        // Cancelled: the caller checks isCancelled() after the pause.
    } catch (const boost::system::system_error&) {
        // A wait cut short only ends the pause sooner.
    }
}

// The post queues behind handlers already posted to the strand, so when this returns, the output
// lines queued before it have been emitted.
Async<void> AgentInstaller::flushStrand() {
    co_await asio::post(strand(), asio::use_awaitable);
}

// --- public operations ---

Async<kit::AgentInstallStatus> AgentInstaller::status() {
    // Going through the strand keeps the snapshot from being read while another handler is
    // changing it.
    return isolated<kit::AgentInstallStatus>(
        [this]() -> Async<kit::AgentInstallStatus> { co_return currentStatus(); });
}

Async<void> AgentInstaller::setObserver(Observer observer) {
    return isolated([this, observer = std::move(observer)]() -> Async<void> {
        // The observer is not called at once; it first hears of the next change. An empty observer
        // turns reports off.
        onChange_ = observer;
        co_return;
    });
}

Async<kit::AgentInstallPhase> AgentInstaller::phase() {
    return isolated<AgentInstallPhase>([this]() -> Async<AgentInstallPhase> { co_return phase_; });
}

Async<std::optional<std::string>> AgentInstaller::pathHint() {
    return isolated<std::optional<std::string>>(
        [this]() -> Async<std::optional<std::string>> { co_return pathHint_; });
}

Async<void> AgentInstaller::emitLine(std::string line) {
    return isolated([this, line = std::move(line)]() -> Async<void> {
        emit(line);
        co_return;
    });
}

Async<void> AgentInstaller::cancel() {
    return isolated([this]() -> Async<void> {
        // Set before the waiter is woken. The "no" given below would otherwise look like a refusal
        // of Node.js, and runJob would end as failed instead of cancelled.
        cancelRequested_ = true;
        emit(AgentText::tr("已请求取消"));
        resolveNodeDecision(false);
        // A running command's tree is stopped here, so a cancel needs no cancellation of the task.
        configuration_.runner->cancelAll();
        co_return;
    });
}

Async<void> AgentInstaller::confirmNode(bool accept) {
    return isolated([this, accept]() -> Async<void> {
        resolveNodeDecision(accept);
        co_return;
    });
}

// Gives the answer to a waiting provisionNode, or stores it when the question is not being waited
// on yet. A confirmNode(true) that arrives during preflight is kept and used later without a wait.
// In other phases nothing asks for an answer, so it is dropped.
void AgentInstaller::resolveNodeDecision(bool accept) {
    assertOnStrand();
    if (nodeDecision_) {
        // The waiter is taken out of the member before it is resolved, so a second answer cannot
        // resolve the same task again.
        auto waiter = std::move(*nodeDecision_);
        nodeDecision_.reset();
        waiter.resolve(accept);
        return;
    }
    if (phase_ == AgentInstallPhase::preflight || phase_ == AgentInstallPhase::awaitingNodeConfirm)
        pendingNodeDecision_ = accept;
}

Async<void> AgentInstaller::openLogin() {
    return isolated([this]() -> Async<void> {
        auto setup = kit::VerifiedAgentCommands::setup(AgentCLIs::rawValue(configuration_.agent));
        if (!setup)
            co_return;
        // $HOME and $PATH are left for the terminal's shell to expand. The two folders go in front
        // so that a fresh terminal can find a command installed there even if its own PATH lacks
        // them.
        std::string command =
            "export PATH=\"$HOME/.local/bin:$HOME/.npm-global/bin:$PATH\"; " + setup->login.command;
        if (configuration_.dryRun) {
            emit(AgentText::format("[dry-run] 将在终端打开：%@", {command}));
            co_return;
        }
        // A terminal that cannot be opened is only logged. The phase stays as it is, so the user
        // can still log in by hand.
        try {
            configuration_.terminal->open(command);
            emit(AgentText::tr("已在终端打开登录命令"));
        } catch (const std::exception& e) {
            emit(AgentText::format("无法打开终端：%@", {e.what()}));
        }
    });
}

// What happens depends on who is checking. In awaitingLogin the job's own loop is alive, so only a
// flag is set, which the loop sees after its current probe or pause. In installedUnverified the
// job has ended, so the probe is made here. In other phases the call does nothing.
Async<void> AgentInstaller::finishLogin() {
    return isolated([this]() -> Async<void> {
        if (phase_ == AgentInstallPhase::awaitingLogin) {
            loginFinished_ = true;
            co_return;
        }
        if (phase_ != AgentInstallPhase::installedUnverified)
            co_return;
        auto check = configuration_.readiness(configuration_.agent);
        auto result = co_await std::move(check);
        bool cancelled = co_await isCancelled();
        // The phase is tested again because other operations can run during the probe. With two
        // overlapping calls, one may already have reached ready, and the slower one must not set
        // it back.
        if (phase_ == AgentInstallPhase::installedUnverified && !cancelled)
            reportLogin(result);
    });
}

// Takes three answers: true makes the job ready, false asks for a login, and no value says it
// cannot be told. The last two put the step back to pending and leave the phase in which
// finishLogin probes again.
void AgentInstaller::reportLogin(std::optional<bool> result) {
    if (result && *result) {
        setStep("login", AgentInstallStepState::done);
        setPhase(AgentInstallPhase::ready, AgentText::format("已登录 %@。", {name_}));
    } else if (result) {
        setStep("login", AgentInstallStepState::pending);
        setPhase(AgentInstallPhase::installedUnverified, AgentText::tr("还没检测到登录。请先在电脑上登录。"));
    } else {
        setStep("login", AgentInstallStepState::pending);
        setPhase(AgentInstallPhase::installedUnverified,
                 AgentText::tr("无法确认是否登录。请在电脑上试发一句话。"));
    }
}

// --- the job ---

Async<void> AgentInstaller::run() {
    return isolated([this]() -> Async<void> {
        // Cancellation is noticed where the job looks for it; it never turns a wait into an error.
        co_await asio::this_coro::throw_if_cancelled(false);
        co_await runJob();
        report();
    });
}

// The stages share one pattern: mark the step and phase, await the work, look for a cancel, then
// look at the result. The cancel comes first because a stopped command may also report a failing
// exit code, which would show as a failed install.
Async<void> AgentInstaller::runJob() {
    assertOnStrand();
    setStep("preflight", AgentInstallStepState::running);
    setPhase(AgentInstallPhase::preflight, AgentText::tr("正在检查环境"));
    auto decided = preflight();
    auto decision = co_await std::move(decided);
    if (co_await isCancelled()) {
        finishCancelled();
        co_return;
    }
    if (decision.kind == kit::AgentInstallDecision::Kind::blocked) {
        setStep("preflight", AgentInstallStepState::failed);
        // A blocked decision without a block still ends the job, with an empty message.
        auto text = decision.block ? blockText(*decision.block) : std::string();
        emit(text);
        setPhase(AgentInstallPhase::failed, text);
        co_return;
    }
    if (decision.kind == kit::AgentInstallDecision::Kind::needsNode) {
        nodeOffers_ = decision.offers;
        auto provision = provisionNode(decision.offers);
        bool ok = co_await std::move(provision);
        if (!ok) {
            setStep("preflight", AgentInstallStepState::failed);
            // A false answer covers a cancel as well as a refusal, so the flag decides between the
            // cancelled and the failed phase.
            if (cancelRequested_ || co_await isCancelled()) {
                finishCancelled();
            } else {
                auto text = AgentText::tr("需要 Node.js，已取消。可以先安装 Node.js 再重试。");
                emit(text);
                setPhase(AgentInstallPhase::failed, text);
            }
            co_return;
        }
    }
    // A decision that gets this far must carry a plan, as it is dereferenced unchecked. The local
    // copy lives in this coroutine, so the reference given to runTable stays valid across its
    // waits.
    plan_ = decision.plan;
    const auto plan = *plan_;
    setStep("preflight", AgentInstallStepState::done);

    const std::string id = AgentCLIs::rawValue(configuration_.agent);
    // The dry run leaves only here, after the real environment checks and the Node.js question. It
    // prints the planned lines and ends as ready with the remaining steps skipped.
    if (configuration_.dryRun) {
        for (const auto& line : kit::AgentInstallPlanner::dryRunLines(id, plan))
            emit(line);
        setStep("install", AgentInstallStepState::skipped);
        setStep("verify", AgentInstallStepState::skipped);
        setStep("login", AgentInstallStepState::skipped);
        setPhase(AgentInstallPhase::ready, AgentText::tr("演习模式：没有安装任何东西"));
        co_return;
    }

    const std::string logPath = configuration_.log->url().string();
    setStep("install", AgentInstallStepState::running);
    setPhase(AgentInstallPhase::installing, AgentText::format("正在安装 %@", {name_}));
    auto installing = runTable(plan.install.command, plan, std::nullopt);
    auto installed = co_await std::move(installing);
    if (co_await isCancelled() || installed.cancelled) {
        setStep("install", AgentInstallStepState::failed);
        finishCancelled();
        co_return;
    }
    // A command that runTable refuses also lands here: it comes back with a launch error and exit
    // code -1.
    if (installed.launchError || installed.exitCode != 0) {
        setStep("install", AgentInstallStepState::failed);
        auto text = AgentText::format("安装命令失败（退出码 %@）。完整日志：%@",
                                      {std::to_string(installed.exitCode), logPath});
        emit(text);
        setPhase(AgentInstallPhase::failed, text);
        co_return;
    }
    setStep("install", AgentInstallStepState::done);

    // Locating may run the login shell and npm; it runs off the strand.
    std::optional<AgentLocation> located;
    // Captured by reference by the work below, which is possible because this coroutine stays
    // suspended, with its locals alive, until the work is done. The login directories are asked
    // for only when the command was found.
    std::vector<std::string> loginDirectories;
    std::function<void()> locating = [&located, &loginDirectories, agent = configuration_.agent,
                                      locate = configuration_.locateInstalled,
                                      directories = configuration_.loginShellDirectories] {
        located = locate(agent);
        if (located)
            loginDirectories = directories();
    };
    co_await platform::Runtime::runBlocking(std::move(locating));
    installedLocation_ = located;
    std::optional<std::string> verifyPath;
    // Two separate questions follow: whether the verify command needs this folder on its PATH, and
    // whether a new terminal would find the command. A tool found at /home/u/.npm-global/bin/x by
    // neither PATH nor login shell gets that bin folder for verification, and a hint if the login
    // PATH lacks it.
    if (installedLocation_) {
        auto dir = std::filesystem::path(installedLocation_->path).parent_path().string();
        if (installedLocation_->source != AgentLocationSource::path &&
            installedLocation_->source != AgentLocationSource::loginShell)
            verifyPath = dir;
        if (std::find(loginDirectories.begin(), loginDirectories.end(), dir) == loginDirectories.end()) {
            // Without a usable line neither the hint nor the messages appear, and the install goes
            // on.
            if (auto line = pathLine(dir)) {
                pathHint_ = line;
                emit(AgentText::format("%@ 装在 %@，它不在你的登录 PATH 里（来源：%@）。",
                                       {name_, dir, label(installedLocation_->source)}));
                emit(AgentText::format("要在新的终端里直接运行，可以加入这一行：%@", {*line}));
            }
        }
    }

    setStep("verify", AgentInstallStepState::running);
    setPhase(AgentInstallPhase::verifying, AgentText::format("正在检查能否打开 %@", {name_}));
    // Verification also runs when the command was not located; its exit code decides, with no
    // folder added to PATH.
    auto verifying = runTable(plan.verify.command, plan, verifyPath);
    auto verified = co_await std::move(verifying);
    if (co_await isCancelled() || verified.cancelled) {
        setStep("verify", AgentInstallStepState::failed);
        finishCancelled();
        co_return;
    }
    if (verified.launchError || verified.exitCode != 0) {
        setStep("verify", AgentInstallStepState::failed);
        // The Node.js version warning from the install is used as the likelier explanation of the
        // failure; without it the text names the command that failed.
        std::string text =
            engineWarning_
                ? AgentText::format(
                      "安装完成，但验证失败：npm 提示 Node.js 版本过低（EBADENGINE），%@ 需要更高版本的 "
                      "Node.js。请用你的 Node 管理工具升级 Node 后重试。完整日志：%@",
                      {name_, logPath})
                : AgentText::format("安装完成，但验证失败（%@）。完整日志：%@",
                                    {plan.verify.command, logPath});
        emit(text);
        setPhase(AgentInstallPhase::failed, text);
        co_return;
    }
    // The same warning does not fail an install whose verification passed; it is only passed on as
    // a note.
    if (engineWarning_)
        emit(AgentText::tr(
            "注意：安装时 npm 提示 Node.js 版本不满足依赖要求（EBADENGINE），如遇运行问题请升级 Node.js"));
    setStep("verify", AgentInstallStepState::done);
    setStep("login", AgentInstallStepState::running);
    // The phase must be set before the wait starts, since finishLogin accepts the user's word only
    // in this phase.
    setPhase(AgentInstallPhase::awaitingLogin, AgentText::format("装好了，请登录 %@。", {name_}));
    auto waiting = waitForLogin();
    auto loggedIn = co_await std::move(waiting);
    // waitForLogin also returns no value on a cancel, which reportLogin would show as a login that
    // cannot be told. The cancel is therefore sorted out first.
    if (co_await isCancelled()) {
        setStep("login", AgentInstallStepState::failed);
        finishCancelled();
        co_return;
    }
    reportLogin(loggedIn);
}

// Gathers the facts, lets the planner decide and only then probes the network, because the host to
// probe is part of the plan.
Async<kit::AgentInstallDecision> AgentInstaller::preflight() {
    assertOnStrand();
    // The lookups may run the login shell; they run off the strand.
    bool hasNode = false, hasNpm = false, hasBrew = false;
    auto lookup = configuration_.commandLookup;
    std::function<void()> work = [&] {
        hasNode = lookup("node").has_value();
        hasNpm = lookup("npm").has_value();
        hasBrew = lookup("brew").has_value();
    };
    co_await platform::Runtime::runBlocking(std::move(work));

    auto& probe = *configuration_.probe;
    // Stays true without npm, so a missing npm is not taken for an unwritable prefix.
    bool writable = true;
    if (hasNpm) {
        auto ask = probe.npmPrefixWritable();
        writable = co_await std::move(ask);
    }
    // Empty has two meanings, told apart by hasNode: no Node.js at all, or one whose version could
    // not be read.
    std::optional<std::string> nodeVersion;
    if (hasNode) {
        auto ask = probe.nodeVersion();
        nodeVersion = co_await std::move(ask);
    }
    kit::AgentInstallFacts facts;
    facts.hasNode = hasNode;
    facts.hasNpm = hasNpm;
    facts.hasBrew = hasBrew;
    facts.npmPrefixWritable = writable;
    facts.freeDiskBytes = probe.freeDiskBytes();
    facts.nodeVersion = nodeVersion;
    std::string nodeText = nodeVersion ? *nodeVersion
                           : hasNode   ? AgentText::tr("有（版本未知）")
                                       : AgentText::tr("无");
    emit(AgentText::format("环境：node %@，npm %@，brew %@", {nodeText, present(hasNpm), present(hasBrew)}));

    // The npm host comes from the machine's own npm set-up, so the reachability probe asks the host
    // the install will really use.
    if (hasNpm) {
        // Must run before the decision, which takes its facts from here. If no host is found, the
        // default already in the facts stays.
        auto ask = probe.npmRegistryHost();
        if (auto host = co_await std::move(ask))
            facts.downloadHosts.npmRegistry = *host;
    }
    const std::string id = AgentCLIs::rawValue(configuration_.agent);
    if (auto notice = kit::AgentInstallPlanner::nodeNotice(id, facts))
        emit(*notice);
    auto decision = configuration_.decide(id, facts, configuration_.home);
    // A decision without a plan has no host to probe, so it is returned as it stands.
    if (decision.kind == kit::AgentInstallDecision::Kind::blocked || !decision.plan)
        co_return decision;
    const auto host = decision.plan->networkHost;
    // An empty host means there is nothing to probe. The probe also covers a plan that still needs
    // Node.js, so the user is not asked about Node.js when the agent's own host cannot be reached.
    if (!host.empty()) {
        auto ask = probe.networkReachable(host);
        if (!co_await std::move(ask))
            co_return kit::AgentInstallDecision::blocked(kit::AgentInstallBlock::noNetwork(host));
    }
    if (decision.kind == kit::AgentInstallDecision::Kind::proceed && decision.plan->usesUserNpmPrefix) {
        auto it = decision.plan->environmentOverrides.find("NPM_CONFIG_PREFIX");
        emit(AgentText::format(
            "npm 全局目录不可写，本次改用 %@（只对这次安装生效）",
            {it == decision.plan->environmentOverrides.end() ? std::string() : it->second}));
    }
    co_return decision;
}

// Parks the job until resolveNodeDecision or a cancellation of the task. The member and the local
// variable share one task, and the member is set on the strand before the first wait, so an answer
// cannot slip in between.
Async<bool> AgentInstaller::awaitNodeDecision() {
    assertOnStrand();
    platform::SharedTask<bool> decision;
    nodeDecision_ = decision;
    std::optional<bool> answer;
    std::exception_ptr failure;
    try {
        answer = co_await decision.result();
    } catch (...) {
        failure = std::current_exception();
    }
    // Only a cancellation becomes a "no"; other errors go on to the caller.
    if (failure && !platform::isCancellation(failure))
        std::rethrow_exception(failure);
    if (failure) {
        // A cancelled task answers no, and nobody waits for an answer any more.
        assertOnStrand();
        // Without the reset a later confirmNode would go to a waiter that has already gone.
        nodeDecision_.reset();
        co_return false;
    }
    co_return *answer;
}

// Returns true when the job may go on. An empty list of offers, a refusal, a cancel or a failed
// installation gives false.
Async<bool> AgentInstaller::provisionNode(std::vector<kit::NodeInstallMethod> offers) {
    assertOnStrand();
    setPhase(AgentInstallPhase::awaitingNodeConfirm,
             AgentText::format("%@ 需要 Node.js，是否现在安装？", {name_}));
    report();
    bool answer = false;
    // An answer given before the question was asked is used up here, with no wait.
    if (pendingNodeDecision_) {
        answer = *pendingNodeDecision_;
        pendingNodeDecision_.reset();
    } else if (!cancelRequested_) {
        // Skipped after a cancel: its "no" was given before this waiter existed, so the job could
        // wait for an answer that never comes.
        auto wait = awaitNodeDecision();
        answer = co_await std::move(wait);
    }
    if (!answer || cancelRequested_ || offers.empty())
        co_return false;
    // The dry run takes the yes but installs nothing, so the job can go on to print its plan.
    if (configuration_.dryRun)
        co_return true;
    setPhase(AgentInstallPhase::installingNode, AgentText::tr("正在安装 Node.js"));
    // The callback holds its own copy of the log. These lines go to the log only, so they do not
    // show in the status tail.
    auto log = configuration_.log;
    auto installing =
        configuration_.node->install(offers.front(), [log](const std::string& line) { log->write(line); });
    bool ok = co_await std::move(installing);
    emit(AgentText::tr(ok ? "Node.js 已安装" : "Node.js 安装未完成"));
    // Earlier lookups may have remembered that node and npm were missing. The caches are dropped
    // after a failure too, since it may have left something behind.
    InstalledCommand::invalidateCaches();
    // A cancel that came during the installation stops the job even if Node.js went in.
    co_return ok && !cancelRequested_;
}

// Runs one command of the plan with a prepared environment. A refused command comes back as -1
// with a launch error, a cancel before the start as -1 with cancelled set, so the caller can tell
// both from a command's own failure.
Async<InstallProcessResult> AgentInstaller::runTable(std::string command, const kit::AgentInstallPlan& plan,
                                                     std::optional<std::string> prependPath) {
    assertOnStrand();
    const std::string id = AgentCLIs::rawValue(configuration_.agent);
    // The last gate before the runner: the planner must allow this command for this agent,
    // wherever the plan came from.
    if (!kit::AgentInstallPlanner::isAllowedCommand(command, id)) {
        emit(AgentText::tr("拒绝运行不在官方清单里的命令"));
        co_return InstallProcessResult{-1, false, std::string("command not in verified table")};
    }
    // The tool environment may run the login shell; it is made off the strand.
    Environment env;
    std::function<void()> making = [&env, base = configuration_.baseEnvironment] { env = base(); };
    co_await platform::Runtime::runBlocking(std::move(making));
    // A cancel that came meanwhile found no command to stop: this one is not started.
    if (cancelRequested_)
        co_return InstallProcessResult{-1, true, std::nullopt};
    // Set before the plan's overrides, so a plan can replace it.
    env["NONINTERACTIVE"] = "1";
    for (const auto& [k, v] : plan.environmentOverrides)
        env[k] = v;
    const auto currentPath = [&env] {
        auto it = env.find("PATH");
        return it == env.end() ? std::string() : it->second;
    };
    // A command installed under the user prefix lies in its bin folder. With prefix
    // /home/u/.npm-global and PATH /usr/bin, the result is /home/u/.npm-global/bin:/usr/bin.
    if (plan.usesUserNpmPrefix) {
        auto it = plan.environmentOverrides.find("NPM_CONFIG_PREFIX");
        if (it != plan.environmentOverrides.end())
            env["PATH"] = it->second + "/bin:" + currentPath();
    }
    // Added last and so searched first: verification then finds the copy that was located, ahead
    // of others of the same name.
    if (prependPath && !prependPath->empty())
        env["PATH"] = *prependPath + ":" + currentPath();
    emit("$ " + command);
    // Lines arrive on the runner's thread and are emitted on the strand, in order.
    std::weak_ptr<AgentInstaller> weak = weak_from_this();
    auto strandExecutor = strand();
    // The callback holds only a weak pointer, so lines still in the queue do not keep the
    // installer alive; once it is gone they are dropped.
    auto running = configuration_.runner->run(command, env, [weak, strandExecutor](const std::string& line) {
        asio::post(strandExecutor, [weak, line] {
            if (auto self = weak.lock())
                self->emit(line);
        });
    });
    auto result = co_await std::move(running);
    // The result can arrive while output lines are still queued on the strand. Without this step
    // runJob could judge the install before an EBADENGINE line has been seen.
    co_await flushStrand();
    co_return result;
}

// Polls until the login is confirmed, the user says it is done, the time runs out or the job is
// cancelled. True or false is the probe's answer; no value means that it cannot be told or that
// the job was cancelled.
Async<std::optional<bool>> AgentInstaller::waitForLogin() {
    assertOnStrand();
    auto& clock = *configuration_.clock;
    const auto deadline = clock.now() + loginWait;
    const bool known = configuration_.readinessKnown(configuration_.agent);
    while (!cancelRequested_ && !(co_await isCancelled()) && !loginFinished_ && clock.now() < deadline) {
        if (known) {
            auto check = configuration_.readiness(configuration_.agent);
            auto ready = co_await std::move(check);
            // Only a clear yes ends the polling; a no and an unknown are both asked again after
            // the pause.
            if (ready && *ready)
                co_return true;
        }
        // finishLogin may have come during the probe, and the pause would then only delay the
        // final check.
        if (!loginFinished_)
            co_await pause(configuration_.pollInterval);
    }
    if (cancelRequested_ || co_await isCancelled())
        co_return std::nullopt;
    // With cancels handled above, leaving the loop without this flag means that the deadline has
    // passed.
    if (!loginFinished_)
        emit(AgentText::tr("等待登录超时，可稍后重新检查"));
    // A tool whose login cannot be told gets no probe at all: the answer is "cannot tell".
    if (!known)
        co_return std::nullopt;
    // One more probe after the user's word or the deadline, so the result reflects the state now
    // and not that of the last poll.
    auto last = configuration_.readiness(configuration_.agent);
    co_return co_await std::move(last);
}

} // namespace zentrova::app
