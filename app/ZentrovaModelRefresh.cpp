#include "app/Agents/DependencyProbe.hpp"
#include "app/Agents/InstalledCommand.hpp"
#include "app/Daemon/DaemonStatusProbe.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/System/DshNodeRequirement.hpp"
#include "app/System/LoginItemManager.hpp"
#include "app/ZentrovaModel.hpp"
#include "db/KXDB.hpp"
#include "db/Visibility/KXVisibility.hpp"
#include "platform/Log.hpp"
#include "platform/process/CommandRunner.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/SharedTask.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "store/Conversation/KXStoreProvider.hpp"

#include <algorithm>
// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

namespace {

const platform::Logger& logger() {
    static const platform::Logger log(platform::logSubsystem, "refresh");
    return log;
}

bool isUp(const DaemonState& state) {
    return state.is(DaemonState::Kind::running) || state.is(DaemonState::Kind::external);
}

} // namespace

bool ZentrovaModel::refreshShouldStartDaemon(bool autostart, bool credentials, bool userStopped, bool owned,
                                             const DaemonState& state, bool credentialsChanged) {
    if (!autostart || !credentials || userStopped)
        return false;
    // A daemon of this model that is restarting, failing, starting, unreachable or stopping is the
    // supervisor's to handle; one that started before access.key was last written is replaced.
    return credentialsChanged || (!isUp(state) && (!owned || state.is(DaemonState::Kind::stopped)));
}

bool ZentrovaModel::refreshShouldRegisterLoginItem(bool credentials, const InstallationState& pelto,
                                                   const LoginItemStatus& status) {
    return credentials && pelto.isAvailable() && status.kind == LoginItemStatus::Kind::disabled;
}

// The refresh rebuilds what the panel shows of the computer and decides whether the daemon should be
// started. One runs at a time: a request while one runs is dropped. Its steps run strictly in order.
void ZentrovaModel::refreshSystemState() {
    if (uiPreviewEnabled_ || refreshRunning_)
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
            backgroundPool(), [probe] { return probe->snapshot(); });
        dependencies_.set(applyingPeltoSource(co_await snapshot.result()));
    }
    {
        // The one login-item service of the model (the autostart entry by default, in the guard's
        // autostart folder: the sandbox's in a test process).
        auto reading = loginItemService().status();
        loginItem_.set(co_await std::move(reading));
    }
    if (refreshShouldRegisterLoginItem(credentialsExist_.peek(), dependencies_.peek().pelto,
                                       loginItem_.peek()))
        co_await registerLoginItemAutomatically(false);
    const bool credentialsChanged =
        credentialsExist_.peek() &&
        daemonStatusProbe_->credentialFileIsNewerThanDaemonStart(peltoHomeURL_ / "access.key");
    if (refreshShouldStartDaemon(autostartDaemon_, credentialsExist_.peek(), daemonUserStopped_.peek(),
                                 daemonOwned_.peek(), daemonState_.peek(), credentialsChanged))
        co_await startDaemonReportingFailure(credentialsChanged);
    dshNodeNotice_.set(co_await dshNodeNoticeIfNeeded());
    auto probe = daemonStatusProbe_;
    activeSessionCount_.set(co_await probe->activeSessionCount());
}

Async<std::optional<std::string>> ZentrovaModel::dshNodeNoticeIfNeeded() {
    auto found = std::make_shared<std::optional<std::string>>();
    if (dependencies_.peek().dsh.isAvailable() && parts_.commandLocator) {
        // The search may run the login shell: on the blocking pool, never on the main queue.
        std::function<void()> search = [found, locator = parts_.commandLocator] { *found = locator("node"); };
        co_await platform::Runtime::runBlocking(std::move(search));
    }
    const std::optional<std::string> node = *found;
    if (!node) {
        dshNodeVersionOutput_.set(std::nullopt);
        co_return std::nullopt;
    }
    // The tool environment may ask the login shell: it is made on the blocking pool.
    auto environment = std::make_shared<ZentrovaModelParts::Environment>();
    std::function<void()> make = [environment, provider = parts_.daemonEnvironmentProvider] {
        if (provider)
            *environment = provider();
    };
    co_await platform::Runtime::runBlocking(std::move(make));
    auto runner = parts_.installRunner;
    std::vector<std::string> arguments{"--version"};
    auto running = runner->run(*node, std::move(arguments), *environment, std::chrono::seconds(5));
    auto outcome = co_await std::move(running);
    if (outcome.exitCode == 0 && !outcome.timedOut)
        dshNodeVersionOutput_.set(outcome.standardOutput);
    else
        dshNodeVersionOutput_.set(std::nullopt);
    co_return DshNodeRequirement::notice(dshNodeVersionOutput_.peek());
}

void ZentrovaModel::startAgentRescanning(std::chrono::nanoseconds interval) {
    platform::MainQueue::assertCurrent(mainExecutor_);
    if (agentRescanTask_.isValid() || uiPreviewEnabled_ || !runsPeriodicServices())
        return;
    std::weak_ptr<ZentrovaModel> weak = weak_from_this();
    // The sleeper lives as long as the process's parts; the task keeps a share of it.
    std::shared_ptr<platform::Sleeper> sleeper = parts_.sleeper;
    agentRescanTask_ = platform::Runtime::spawn(mainExecutor_, [weak, sleeper, interval]() -> Async<void> {
        for (;;) {
            auto sleeping = sleeper->sleepUnlessCancelled(interval);
            if (!co_await std::move(sleeping))
                co_return;
            auto model = weak.lock();
            if (!model)
                continue;
            // Tools installed or removed since the last pass are found again.
            InstalledCommand::invalidateCaches();
            if (!model->uiPreviewEnabled_ && !model->refreshRunning_)
                model->refreshSystemState();
        }
    });
}

bool ZentrovaModel::needsSetup() const {
    if (setupDeferred_.peek())
        return false;
    const auto& d = dependencies_.peek();
    const InstallationState* components[] = {&d.pelto, &d.git, &d.commandLineTools};
    for (const auto* state : components)
        if (state->kind == InstallationState::Kind::checking)
            return false;
    for (const auto* state : components)
        if (!state->isAvailable())
            return true;
    const auto agents = d.agents();
    const bool allChecking = std::all_of(agents.begin(), agents.end(), [](const auto& row) {
        return row.state.kind == InstallationState::Kind::checking;
    });
    if (allChecking)
        return false;
    return !d.hasUsableAgent();
}

std::optional<std::string> ZentrovaModel::claudeGuidance() const {
    if (dependencies_.peek().claude.kind != InstallationState::Kind::missing)
        return std::nullopt;
    return AppResources::tr(
        "未检测到 Claude Code，手机上的 Claude 会话无法启动。请先在终端运行 npm install -g "
        "@anthropic-ai/claude-code（需要 Node.js 22+，也可按 Claude Code 官方安装说明安装）"
        "，再运行 claude 完成登录。");
}

void ZentrovaModel::hideAgent(const std::string& id) {
    platform::MainQueue::assertCurrent(mainExecutor_);
    auto database = storeProvider().current();
    if (!database)
        return;
    const auto at =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock().now().time_since_epoch()).count();
    try {
        database->visibility().setOverride(db::VisibilityOverrideEntityType::agent, id,
                                           db::VisibilityOverrideMode::hide, at, std::nullopt);
    } catch (const std::exception& error) {
        logger().error(std::string("hiding an agent failed: ") + error.what());
    }
}

} // namespace zentrova::app
