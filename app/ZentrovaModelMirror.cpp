// The terminal mirror and the inject controller: built once with the model, re-synced at login and
// sign-out, mirroring switched on once by itself while the user has not decided, and the purge of
// the mirrored copies.

#include "app/AppMain/TerminalMirrorControllerConstruction.hpp"
#include "app/Daemon/DaemonStatusProbe.hpp"
#include "app/Inject/Handoff/HandoffCommandBox.hpp"
#include "app/Inject/Hosts/TerminalLauncher.hpp"
#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Inject/Mac/OsaScriptRunner.hpp"
#include "app/Inject/Service/TerminalInjectController.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/Mirror/Controller/RealtimeMirrorPresence.hpp"
#include "app/Mirror/Engines/TerminalMirrorEngine.hpp"
#include "app/Mirror/Probes/ClaudeProcessProbe.hpp"
#include "app/Mirror/Probes/CodexProcessProbe.hpp"
#include "app/Sessions/PeltoDaemonControlClient.hpp"
#include "app/Sessions/SystemTerminalProcessProbe.hpp"
#include "app/System/TerminalCommandOpener.hpp"
#include "app/ZentrovaModel.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <boost/asio/post.hpp>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

namespace {

constexpr std::chrono::milliseconds automaticSwitchOnDelay{1500};

Async<void> markHandedOff(std::weak_ptr<TerminalMirrorEngine> engine, std::string claudeSessionId) {
    if (auto claude = engine.lock())
        co_await claude->markHandedOff(std::move(claudeSessionId));
}

Async<void> finished() {
    co_return;
}

} // namespace

std::function<std::optional<UsageAccountContext>()> ZentrovaModel::accountContextLoader() const {
    // Copies, so the services that call it from their own strands never reach the model.
    return
        [home = peltoHomeURL, server = serverURL] { return UsageAccountContext::load(home, server, false); };
}

void ZentrovaModel::configureTerminalMirror() {
    std::weak_ptr<ZentrovaModel> weak = weak_from_this();
    const platform::Executor main = mainExecutor_;
    const auto context = accountContextLoader();
    const std::filesystem::path stateFile = peltoHomeURL / "daemon.state.json";
    const std::filesystem::path stateDirectory =
        TerminalMirrorControllerConstruction::defaultStateDirectory();
    auto credentialsBound = [weak] {
        auto model = weak.lock();
        return model && model->credentialsExist.peek();
    };
    std::shared_ptr<DaemonStatusProbe> statusProbe = daemonStatusProbe_;
    auto daemonOwnedIds = [statusProbe] { return statusProbe->claudeSessionIds(); };

    TerminalMirrorControllerConstruction::Inputs in;
    in.defaults = parts_.defaults;
    in.scanner.projectsDirectory =
        std::filesystem::path(domain::FileLocationGuard::readOnlyHomePath()) / ".claude" / "projects";
    in.scanner.terminalEntrypoints = {"cli"};
    in.probe = std::make_shared<ClaudeProcessProbe>();
    in.stateDirectory = stateDirectory;
    in.codexScanner = CodexRolloutScanner::standard();
    in.codexProbe = std::make_shared<CodexProcessProbe>();
    in.dshScanner = DshSessionScanner{DshSessionScanner::dshHome() / "sessions"};
    in.daemonListing = std::make_shared<PeltoDaemonControlClient>(stateFile);
    in.context = context;
    in.credentialsBound = credentialsBound;
    in.daemonOwned = daemonOwnedIds;
    in.onProblem = [weak, main](const std::string& message) {
        boost::asio::post(main, [weak, message] {
            if (auto model = weak.lock())
                model->appendActivity(AppResources::tr("终端会话同步：") + message);
        });
    };
    in.mainExecutor = main;
    auto built = TerminalMirrorControllerConstruction::make(std::move(in));
    built.controller->attachStatusObserver();
    terminalMirrorEngine_ = built.claude;
    terminalMirror.set(built.controller);

    // The injector types through tmux (the desktop's script runner answers at once that it cannot)
    // and reopens closed sessions through the application's one terminal launcher.
    auto injectorConfiguration = TerminalInjector::production(domain::FileLocationGuard::readOnlyHomePath());
    injectorConfiguration.launcher =
        std::dynamic_pointer_cast<TerminalLauncher>(parts_.terminalCommandOpener);
    auto injector = std::make_shared<TerminalInjector>(std::move(injectorConfiguration));

    TerminalInjectController::Configuration inject;
    inject.defaults = parts_.defaults;
    inject.context = context;
    inject.credentialsBound = credentialsBound;
    inject.injector = injector;
    inject.runner = std::make_shared<OsaScriptRunner>(std::chrono::seconds(8));
    inject.probe = std::make_shared<SystemTerminalProcessProbe>();
    inject.stateDirectory = stateDirectory;
    inject.handoffCommand = [box = handoffCommandBox_] { return box->get(); };
    // The engine stops mirroring a session handed to the daemon; the mark is made on the main queue.
    inject.onHandedOff = [engine = std::weak_ptr<TerminalMirrorEngine>(built.claude), main](std::string id) {
        platform::Runtime::spawn(main, [engine, id] { return markHandedOff(engine, id); });
        return finished();
    };
    inject.daemonOwned = daemonOwnedIds;
    inject.daemonStateFile = [stateFile]() -> std::optional<std::filesystem::path> { return stateFile; };
    // The inject service hears inbox changes on the mirror's realtime connection.
    inject.realtime = [presence = built.presence] { return presence->connectedClient(); };
    terminalInject.set(TerminalInjectController::make(std::move(inject), main));

    refreshHandoffCommand();
    syncTerminalMirror();
}

void ZentrovaModel::syncTerminalMirror() {
    // The inject service follows the same sign-in state as the mirror.
    if (auto inject = terminalInject.peek())
        inject->sync();
    auto mirror = terminalMirror.peek();
    if (!mirror)
        return;
    mirror->sync();
    if (!credentialsExist.peek() || mirror->decided())
        return;
    // Mirroring is switched on once by itself, a moment after the sign-in, unless the user decided
    // in between. Each qualifying sync waits on its own.
    std::weak_ptr<ZentrovaModel> weak = weak_from_this();
    spawnOnMain([weak]() -> Async<void> {
        std::shared_ptr<platform::Sleeper> sleeper;
        if (auto model = weak.lock())
            sleeper = model->parts_.sleeper;
        if (!sleeper)
            co_return;
        try {
            co_await sleeper->sleep(automaticSwitchOnDelay);
        } catch (const platform::CancellationError&) {
            // A cancelled wait still decides.
        }
        auto model = weak.lock();
        if (!model)
            co_return;
        auto controller = model->terminalMirror.peek();
        if (controller && !controller->decided() && model->credentialsExist.peek())
            controller->setEnabled(true);
    });
}

void ZentrovaModel::setTerminalClaudeSync(bool enabled) {
    // The shell integration is not part of this system yet: without it the switch does nothing.
    if (enabled == terminalClaudeSyncEnabled.peek())
        return;
}

std::string ZentrovaModel::terminalPurgeText(int deleted, int failed) {
    const std::int64_t d = deleted;
    const std::int64_t f = failed;
    if (failed > 0)
        return AppResources::tr("已删除 %lld 个已同步的终端会话，%lld "
                                "个删除失败（可再次点“删除并关闭同步”重试），终端会话同步已关闭",
                                {d, f});
    return AppResources::tr("已删除 %lld 个已同步的终端会话，并关闭终端会话同步", {d});
}

void ZentrovaModel::purgeTerminalMirrors() {
    auto mirror = terminalMirror.peek();
    if (!mirror)
        return;
    auto model = self();
    spawnOnMain([model, mirror]() -> Async<void> {
        mirror->turnOffLocally();
        const MirrorPurgeResult result = co_await mirror->purgeServerCopies(std::nullopt);
        model->appendActivity(terminalPurgeText(result.deleted, result.failed));
    });
}

} // namespace zentrova::app
