// Phone files (the inbox watcher and the send controller), the local MCP server with its internal
// agent-install tool, and the handoff command the inject service hands sessions to the daemon with.

#include "app/Agents/AgentInstallCenter.hpp"
#include "app/Agents/AgentInstallRPCHandler.hpp"
#include "app/Agents/InstalledCommand.hpp"
#include "app/Agents/TerminalCommandOpening.hpp"
#include "app/Daemon/DaemonControlAuth.hpp"
#include "app/Inject/Handoff/HandoffCommandBox.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/MCP/McpDaemonCaller.hpp"
#include "app/MCP/McpDaemonControlClient.hpp"
#include "app/MCP/McpDaemonNotifyService.hpp"
#include "app/MCP/McpDaemonScheduleService.hpp"
#include "app/MCP/McpEndpointStore.hpp"
#include "app/MCP/McpServerController.hpp"
#include "app/MCP/McpSessionExecutorProxy.hpp"
#include "app/MCP/McpToolRouter.hpp"
#include "app/Mirror/Controller/TerminalMirrorController.hpp"
#include "app/Sessions/ClaudeSessionRegistry.hpp"
#include "app/Sessions/ProcessTableInspector.hpp"
#include "app/System/LiveNodeProvisioner.hpp"
#include "app/Transfers/PhoneFilesWiring.hpp"
#include "app/Transfers/SystemPhoneFileNotifier.hpp"
#include "app/ZentrovaModel.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "platform/text/Text.hpp"
#include "platform/ui/qt/QtFileOpenPanel.hpp"

#include <boost/asio/post.hpp>

#include <functional>
#include <unistd.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

namespace fs = std::filesystem;
using platform::Async;

namespace {

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool isExecutableFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

Async<void> answerOnMain(std::weak_ptr<ZentrovaModel> weak, std::string body,
                         std::shared_ptr<std::optional<std::string>> answer) {
    if (auto model = weak.lock())
        *answer = co_await model->handleAgentInstallRPC(std::move(body));
}

// Called by the MCP server off the main queue; the request is answered on the main queue, where the
// install centre lives.
Async<std::optional<mcp::McpToolResult>> internalTool(std::weak_ptr<ZentrovaModel> weak,
                                                      platform::Executor main, std::string name,
                                                      std::optional<mcp::JSONValue> arguments) {
    if (name != AgentInstallRPCHandler::toolName || weak.expired())
        co_return std::nullopt;
    std::string body = arguments ? arguments->serialized() : std::string("{}");
    auto answer = std::make_shared<std::optional<std::string>>();
    // The hop is a named awaitable over a std::function: g++ 12 frees a lambda temporary inside a
    // co_await expression twice.
    std::function<Async<void>()> work = [weak, body, answer] { return answerOnMain(weak, body, answer); };
    auto hop = platform::Runtime::runOn(main, std::move(work));
    co_await std::move(hop);
    if (!*answer)
        co_return std::nullopt;
    mcp::McpToolResult result;
    result.text = platform::text::lossyUTF8(**answer);
    result.structured = mcp::JSONValue::tryParse(**answer);
    co_return result;
}

// The install centre of the agent installs that the internal tool starts.
std::shared_ptr<AgentInstallCenter> makeInstallCenter(platform::Executor main,
                                                      std::shared_ptr<TerminalCommandOpening> opener,
                                                      const AgentInstallCenter::LiveParts& timing) {
    AgentInstallCenter::LiveParts live = timing;
    platform::Sleeper* sleeper = timing.sleeper;
    live.node = [sleeper](std::shared_ptr<InstallProcessRunning> runner,
                          std::shared_ptr<InstallProbing> probe) -> std::shared_ptr<NodeProvisioning> {
        LiveNodeProvisioner::Options options;
        options.sleeper = sleeper;
        return std::make_shared<LiveNodeProvisioner>(std::move(runner), std::move(probe),
                                                     std::chrono::seconds(600), std::move(options));
    };
    live.terminal = [opener] { return opener; };
    return AgentInstallCenter::make(
        main, [live](AgentCLI agent) { return AgentInstallCenter::liveInstaller(agent, live); });
}

} // namespace

void ZentrovaModel::configurePhoneFiles() {
    std::weak_ptr<ZentrovaModel> weak = weak_from_this();
    PhoneFilesWiring::Inputs in;
    in.main = mainExecutor_;
    in.pool = backgroundPool();
    // The inbox poll keeps the system's time, whatever the model's own sleeper is.
    in.sleeper = parts_.systemSleeper;
    in.transferClock = parts_.transferClock.get();
    in.homeDataDirectory = peltoHomeURL_;
    in.serverURL = serverURL_;
    in.defaults = parts_.defaults;
    in.projectChoices = [weak] {
        auto model = weak.lock();
        auto mirror = model ? model->terminalMirror_.peek() : nullptr;
        return mirror ? mirror->projectChoices() : std::vector<std::string>{};
    };
    in.knownProjectAgents = [weak] {
        auto model = weak.lock();
        auto mirror = model ? model->terminalMirror_.peek() : nullptr;
        return mirror ? mirror->knownProjectAgents() : std::map<std::string, std::string>{};
    };
    in.liveSessionDirectories = [] {
        ClaudeSessionRegistry registry(domain::FileLocationGuard::readOnlyHomeURL() / ".claude" / "sessions",
                                       std::make_shared<ProcessTableInspector>(), std::chrono::seconds(2));
        std::vector<std::string> directories;
        for (const auto& entry : registry.validatedEntries().value_or(std::vector<ClaudeRegistryEntry>{}))
            if (entry.cwd)
                directories.push_back(*entry.cwd);
        return directories;
    };
    in.openPanel = std::make_shared<ui::qt::QtFileOpenPanel>();
    in.opener = desktopOpener();
    // A binary a test starts announces inbox files (on its private bus); the test binaries never post.
    in.notifier = std::make_shared<SystemPhoneFileNotifier>(platform::DesktopNotifications(),
                                                            parts_.services.desktopNotifications);
    in.relaySession = parts_.relaySession;
    in.accountKeys = parts_.accountKeys;
    auto controllers = PhoneFilesWiring::make(std::move(in));
    // The controllers keep their state themselves; each change of it publishes the controller
    // again (a shared reference always notifies), so the send-files page and the panel redraw as a
    // send moves on (queued, each upload report, delivered) and as inbox files arrive, not at the
    // next change of something else.
    controllers.sender->onChange = [weak] {
        if (auto model = weak.lock())
            model->phoneSender_.set(model->phoneSender_.peek());
    };
    // The inbox scans every few seconds: a scan that changes nothing the user can see (the files,
    // the problems, the notification switch) publishes only while the send-files page shows its
    // scanning indicator, so an idle application does not redraw its windows at every poll.
    struct InboxSeen {
        std::vector<PhoneInboxFile> files;
        std::vector<PhoneInboxProblem> problems;
        bool notifications = true;
        bool scanning = false;
    };
    auto seen = std::make_shared<InboxSeen>();
    controllers.inbox->onChange = [weak, seen] {
        auto model = weak.lock();
        auto inbox = model ? model->phoneInbox_.peek() : nullptr;
        if (!inbox)
            return;
        const bool contentChanged = inbox->files() != seen->files || inbox->problems() != seen->problems ||
                                    inbox->notificationsEnabled() != seen->notifications;
        const bool scanningChanged = inbox->isScanning() != seen->scanning;
        const bool pageShown = model->panelPage_.peek().page() == PanelPage::Case::sendFiles;
        if (!contentChanged && !(scanningChanged && pageShown))
            return;
        *seen =
            InboxSeen{inbox->files(), inbox->problems(), inbox->notificationsEnabled(), inbox->isScanning()};
        model->phoneInbox_.set(inbox);
    };
    phoneInbox_.set(controllers.inbox);
    phoneSender_.set(controllers.sender);
}

void ZentrovaModel::configureMcpServer() {
    if (!parts_.services.mcpServer || hasIsolatedPeltoHome())
        return;
    const fs::path stateFile = peltoHomeURL_ / "daemon.state.json";
    auto transport = mcp::McpDaemonControlClient::defaultTransport();
    auto client = [&] { return mcp::McpDaemonControlClient::forStateFile(stateFile, transport); };
    auto router = std::make_shared<mcp::McpToolRouter>(
        std::make_shared<mcp::McpDaemonScheduleService>(client()),
        std::make_shared<mcp::McpDaemonNotifyService>(client()),
        std::make_shared<mcp::McpSessionExecutorProxy>(transport, std::chrono::seconds(30)),
        mcp::McpToolRouter::makeNotifyLimiter(), mcp::McpToolRouter::makeCreateLimiter());

    std::weak_ptr<ZentrovaModel> weak = weak_from_this();
    installCenter()->onFinished = [weak] {
        if (auto model = weak.lock()) {
            InstalledCommand::invalidateCaches();
            model->refreshSystemState();
        }
    };

    mcp::McpServerController::Options options;
    const platform::Executor main = mainExecutor_;
    options.internalTools = [weak, main](std::string name, std::optional<mcp::JSONValue> arguments) {
        return internalTool(weak, main, std::move(name), std::move(arguments));
    };
    const fs::path home = peltoHomeURL_;
    options.internalCaller = [home](std::int32_t pid) { return mcp::McpDaemonCaller::isDaemon(home, pid); };
    auto store = std::make_shared<mcp::McpEndpointStore>(
        parts_.mcpDirectory.value_or(domain::FileLocationGuard::applicationDataDirectory() / "mcp"));
    auto server = std::make_shared<mcp::McpServerController>(store, router, std::move(options));
    try {
        server->start();
    } catch (const std::exception&) {
        appendActivity(AppResources::tr("MCP 服务启动失败"));
        return;
    }
    mcpServer_.set(server);
}

std::shared_ptr<AgentInstallCenter> ZentrovaModel::installCenter() {
    if (!installCenter_) {
        // The jobs keep the system's time, as the daemon's supervision does: a job outlives its caller.
        AgentInstallCenter::LiveParts timing;
        timing.executor = parts_.pool;
        timing.clock = parts_.systemClock.get();
        timing.sleeper = parts_.systemSleeper.get();
        installCenter_ = makeInstallCenter(mainExecutor_, parts_.terminalCommandOpener, timing);
        std::weak_ptr<ZentrovaModel> weak = weak_from_this();
        installCenter_->onChange = [weak] {
            if (auto model = weak.lock())
                model->installStatusRevision_.set(model->installStatusRevision_.peek() + 1);
        };
    }
    return installCenter_;
}

Async<std::string> ZentrovaModel::handleAgentInstallRPC(std::string rawJSON) {
    std::weak_ptr<ZentrovaModel> weak = weak_from_this();
    auto installed = [weak](AgentCLI agent) {
        auto model = weak.lock();
        if (!model)
            return false;
        const auto kind = model->dependencies_.peek()[agent].kind;
        return kind == InstallationState::Kind::available ||
               kind == InstallationState::Kind::upgradeRequired ||
               kind == InstallationState::Kind::loginMissing;
    };
    auto opener = parts_.terminalCommandOpener;
    AgentInstallRPCHandler handler(installCenter(), installed, [opener](const std::string& command) {
        if (opener)
            opener->open(command);
    });
    co_return co_await handler.handle(std::move(rawJSON));
}

std::optional<PeltoLaunchPlan> ZentrovaModel::usableHandoffPlan(std::optional<PeltoLaunchPlan> plan) {
    if (!plan || !isExecutableFile(plan->executablePath))
        return std::nullopt;
    if (plan->usesInstalledCommand)
        return plan;
    for (auto it = plan->arguments.rbegin(); it != plan->arguments.rend(); ++it) {
        if (!endsWith(*it, ".mjs"))
            continue;
        std::error_code ec;
        if (!fs::exists(*it, ec))
            return std::nullopt;
        break;
    }
    return plan;
}

std::optional<PeltoLaunchPlan> ZentrovaModel::handoffLaunchPlan() const {
    return usableHandoffPlan(launchPlan());
}

std::optional<HandoffPeltoCommand>
ZentrovaModel::handoffCommandFor(const std::optional<PeltoLaunchPlan>& plan, const fs::path& homeURL,
                                 const platform::Url& serverURL) {
    if (!plan)
        return std::nullopt;
    std::vector<std::string> arguments;
    if (!plan->usesInstalledCommand) {
        const auto& all = plan->arguments;
        const std::size_t n = all.size();
        if (n < 2 || all[n - 2] != "daemon" || all[n - 1] != "start-sync")
            return std::nullopt;
        arguments.assign(all.begin(), all.end() - 2);
    }
    HandoffPeltoCommand command;
    command.program = plan->executablePath;
    command.arguments = std::move(arguments);
    command.environment = {{"ZENTROVA_HOME_DIR", homeURL.string()},
                           {"ZENTROVA_SERVER_URL", serverURL.string()}};
    command.daemonStateFile = homeURL / "daemon.state.json";
    return command;
}

void ZentrovaModel::refreshHandoffCommand() {
    // Like a daemon start, this takes the launch plan on the main queue (an installed command is
    // looked for only without the built-in runtime).
    handoffCommandBox_->set(handoffCommandFor(handoffLaunchPlan(), peltoHomeURL_, serverURL_));
}

std::optional<HandoffPeltoCommand> ZentrovaModel::currentHandoffCommand() const {
    return handoffCommandBox_->get();
}

} // namespace zentrova::app
