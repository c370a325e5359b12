// The terminal mirror and the inject controller: built once with the model, re-synced at login and
// sign-out, mirroring switched on once by itself while the user has not decided, and the purge of
// the mirrored copies.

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
#include "app/System/TerminalShellIntegration.hpp"
#include "app/TerminalMirrorControllerConstruction.hpp"
#include "app/ZentrovaModel.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/ui/qt/ModalAlert.hpp"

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

/// The question before the shell integration is installed: `answered` gets true for "开启".
void confirmTerminalClaudeSyncByAsking(std::function<void(bool)> answered) {
    ui::Alert alert;
    alert.title = AppResources::tr("让终端里的 claude 同步到手机？");
    alert.message = AppResources::tr(
        "开启后会做两件事：\n1. 在 ~/.zentrova/bin 放一个小启动脚本，它用 Zentrova 内置的后台服务启动 "
        "claude；\n2. 在 "
        "~/.zshrc（以及已存在的 ~/.bashrc）末尾加一段带标记的配置，让你在新开的终端里输入 claude "
        "时走这个脚本。\n\n之后手机可以接着同一个会话发消息：手机发消息时终端会切到“手机控制”画面，在终端按两"
        "次空格（或 "
        "Ctrl-T）切回电脑。\n想临时用原版：输入 command claude，或设置 "
        "ZENTROVA_PLAIN=1。随时可在菜单里关闭，关闭会把这两处改动原样删除。");
    alert.buttons = {{AppResources::tr("开启"), ui::ButtonRole::none, {}, std::nullopt},
                     {AppResources::tr("取消"), ui::ButtonRole::cancel, {}, std::nullopt}};
    ui::qt::ModalAlert::begin(alert, [answered = std::move(answered)](std::optional<std::size_t> chosen) {
        answered(chosen == std::optional<std::size_t>(0));
    });
}

} // namespace

std::function<std::optional<UsageAccountContext>()> ZentrovaModel::accountContextLoader() const {
    // Copies, so the services that call it from their own strands never reach the model.
    return [home = peltoHomeURL_, server = serverURL_, keys = parts_.accountKeys] {
        return UsageAccountContext::load(home, server, false, keys.get());
    };
}

void ZentrovaModel::configureTerminalMirror() {
    std::weak_ptr<ZentrovaModel> weak = weak_from_this();
    const platform::Executor main = mainExecutor_;
    const auto context = accountContextLoader();
    const std::filesystem::path stateFile = peltoHomeURL_ / "daemon.state.json";
    const std::filesystem::path stateDirectory =
        TerminalMirrorControllerConstruction::defaultStateDirectory();
    auto credentialsBound = [weak] {
        auto model = weak.lock();
        return model && model->credentialsExist_.peek();
    };
    std::shared_ptr<DaemonStatusProbe> statusProbe = daemonStatusProbe_;
    auto daemonOwnedIds = [statusProbe] { return statusProbe->claudeSessionIds(); };

    TerminalMirrorControllerConstruction::Inputs in;
    in.defaults = parts_.defaults;
    in.scanner.projectsDirectory =
        std::filesystem::path(domain::FileLocationGuard::readOnlyHomePath()) / ".claude" / "projects";
    in.scanner.terminalEntrypoints = {"cli"};
    in.probe = std::make_shared<ClaudeProcessProbe>(parts_.processListing);
    in.stateDirectory = stateDirectory;
    in.codexScanner = CodexRolloutScanner::standard();
    in.codexProbe = std::make_shared<CodexProcessProbe>(parts_.processListing);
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
    in.injector = parts_.terminalInjector;
    in.relaySession = parts_.relaySession;
    in.pool = parts_.pool;
    in.clock = parts_.clock;
    in.sleeper = parts_.sleeper;
    in.processes = parts_.processListing;
    in.diagnostics = parts_.diagnostics;
    auto built = TerminalMirrorControllerConstruction::make(std::move(in));
    built.controller->attachStatusObserver();
    // The controllers keep their switches and statuses themselves: each change publishes the
    // controller again (a shared reference always notifies), so a switch turned on after its
    // confirmation, or by itself after the sign-in, shows as it happens.
    built.controller->addObserver([weak] {
        if (auto model = weak.lock())
            model->terminalMirror_.set(model->terminalMirror_.peek());
    });
    terminalMirrorEngine_ = built.claude;
    terminalMirror_.set(built.controller);

    TerminalInjectController::Configuration inject;
    inject.defaults = parts_.defaults;
    inject.context = context;
    inject.credentialsBound = credentialsBound;
    inject.injector = parts_.terminalInjector;
    inject.session = parts_.relaySession;
    inject.pool = parts_.pool;
    inject.clock = parts_.clock;
    inject.sleeper = parts_.sleeper;
    inject.transferClock = parts_.transferClock;
    inject.diagnostics = parts_.diagnostics;
    inject.processes = parts_.processListing;
    inject.runner = std::make_shared<OsaScriptRunner>(std::chrono::seconds(8));
    inject.probe = std::make_shared<SystemTerminalProcessProbe>(parts_.processListing);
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
    // A state folder that takes no writes (a full disk) goes to the activity log and to the header's
    // status line, which keeps it until the folder takes writes again (unless a newer message took
    // the line meanwhile).
    inject.onStateProblem =
        [weak, shown = std::make_shared<std::string>()](const std::optional<std::string>& problem) {
            auto model = weak.lock();
            if (!model)
                return;
            if (problem) {
                *shown = AppResources::tr("手机直接和终端对话：%@", {*problem});
                model->appendActivity(*shown);
                model->statusMessage_.set(*shown);
                return;
            }
            model->appendActivity(AppResources::tr("手机直接和终端对话：状态又能保存了"));
            if (!shown->empty() && model->statusMessage_.peek() == *shown)
                model->statusMessage_.set(std::string());
            shown->clear();
        };
    auto injectController = TerminalInjectController::make(std::move(inject), main);
    injectController->onChange = [weak] {
        if (auto model = weak.lock())
            model->terminalInject_.set(model->terminalInject_.peek());
    };
    terminalInject_.set(std::move(injectController));

    refreshHandoffCommand();
    syncTerminalMirror();
}

void ZentrovaModel::syncTerminalMirror() {
    // The inject service follows the same sign-in state as the mirror.
    if (auto inject = terminalInject_.peek())
        inject->sync();
    auto mirror = terminalMirror_.peek();
    if (!mirror)
        return;
    mirror->sync();
    if (!credentialsExist_.peek() || mirror->decided())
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
        auto controller = model->terminalMirror_.peek();
        if (controller && !controller->decided() && model->credentialsExist_.peek())
            controller->setEnabled(true);
    });
}

void ZentrovaModel::setTerminalClaudeSync(bool enabled) {
    const auto shell = shellIntegration_;
    if (!shell || enabled == terminalClaudeSyncEnabled_.peek())
        return;
    if (terminalClaudeSyncProblem_.peek())
        terminalClaudeSyncProblem_.set(std::nullopt);
    if (!enabled || !shell->nodePath) {
        changeTerminalClaudeSync(enabled);
        return;
    }
    // The install waits for the user's answer; nothing here waits for it.
    const auto confirm = parts_.confirmTerminalClaudeSync ? parts_.confirmTerminalClaudeSync
                                                          : confirmTerminalClaudeSyncByAsking;
    std::weak_ptr<ZentrovaModel> weak = weak_from_this();
    confirm([weak](bool go) {
        if (auto self = weak.lock(); self && go && !self->terminalClaudeSyncEnabled_.peek())
            self->changeTerminalClaudeSync(true);
    });
}

void ZentrovaModel::changeTerminalClaudeSync(bool enabled) {
    const auto shell = shellIntegration_;
    if (!shell)
        return;
    try {
        if (!enabled) {
            shell->uninstall();
            appendActivity(AppResources::tr("已关闭终端里的 claude 同步，并还原 ~/.zshrc"));
        } else {
            if (!shell->nodePath)
                throw TerminalShellIntegration::IntegrationError(
                    TerminalShellIntegration::IntegrationError::Kind::runtimeUnavailable, "");
            shell->install();
            appendActivity(AppResources::tr("终端里的 claude 已设为同步到手机（新开的终端窗口生效）"));
        }
    } catch (const TerminalShellIntegration::IntegrationError& error) {
        terminalClaudeSyncProblem_.set(error.localizedDescription());
    }
    const bool installed = shell->isInstalled();
    if (installed != terminalClaudeSyncEnabled_.peek())
        terminalClaudeSyncEnabled_.set(installed);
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
    auto mirror = terminalMirror_.peek();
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
