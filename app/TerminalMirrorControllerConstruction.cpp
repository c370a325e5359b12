#include "app/TerminalMirrorControllerConstruction.hpp"

#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Inject/Service/TerminalOpenStatusService.hpp"
#include "app/Mirror/Controller/RealtimeMirrorPresence.hpp"
#include "app/Mirror/Controller/TerminalNotifyPublisher.hpp"
#include "app/Mirror/Engines/CodexMirrorEngine.hpp"
#include "app/Mirror/Engines/DaemonStateGate.hpp"
#include "app/Mirror/Engines/DshMirrorEngine.hpp"
#include "app/Mirror/Engines/MirrorKeyLog.hpp"
#include "app/Mirror/Probes/BackgroundDirectoryCache.hpp"
#include "app/Mirror/Probes/BackgroundProcessProbe.hpp"
#include "app/Push/MirrorPushLimiter.hpp"
#include "app/Push/ServerMirrorPushSender.hpp"
#include "app/Sessions/AccountRelayClient.hpp"
#include "app/Sessions/ClaudeSessionRegistry.hpp"
#include "app/Sessions/PeltoDaemonListing.hpp"
#include "app/Sessions/ProcessTableInspector.hpp"
#include "app/Sessions/TerminalAgent.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/API/PeltoAPI.hpp"

#include <climits>
#include <stdexcept>
#include <unistd.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

namespace {

Async<std::optional<kit::TerminalInjectChoice>>
probeChoice(std::shared_ptr<platform::DefaultsStore> defaults,
            TerminalMirrorControllerConstruction::Observe observe, std::string claudeSessionId,
            std::optional<std::string> cwd) {
    if (!TerminalMirrorControllerConstruction::injectEnabled(*defaults))
        co_return std::nullopt;
    if (!cwd || !observe)
        co_return std::nullopt;
    TerminalInjectTarget target{std::move(claudeSessionId), std::move(*cwd), TerminalAgent::claude(),
                                std::nullopt};
    auto observing = observe(std::move(target));
    const TerminalObservation observation = co_await std::move(observing);
    co_return observation.choice;
}

template <class Engine>
std::shared_ptr<MirrorEngineControl> control(const std::shared_ptr<Engine>& engine) {
    return std::make_shared<MirrorEngineAdapter<Engine>>(engine);
}

Async<void> publishNotify(std::shared_ptr<TerminalNotifyPublisher> publisher, bool enabled,
                          bool explicitlyOff) {
    auto publishing = publisher->publish(enabled, explicitlyOff);
    co_await std::move(publishing);
}

Async<void> disconnectPresence(std::shared_ptr<RealtimeMirrorPresence> presence) {
    auto disconnecting = presence->disconnect();
    co_await std::move(disconnecting);
}

} // namespace

int TerminalMirrorControllerConstruction::codexWindowDays(const platform::DefaultsStore& defaults) {
    return CodexMirrorEngine::windowDaysFromDefault(defaults.integerValue(codexWindowKey));
}

bool TerminalMirrorControllerConstruction::injectEnabled(const platform::DefaultsStore& defaults) {
    const auto stored = defaults.value(injectEnabledKey);
    return stored && stored->asBool() && *stored->asBool();
}

kit::MirrorSessionWriter
TerminalMirrorControllerConstruction::writer(const UsageAccountContext& context,
                                             const platform::Bytes& keySeed,
                                             const std::shared_ptr<platform::HttpSession>& session,
                                             const std::shared_ptr<platform::Sleeper>& sleeper) {
    return kit::MirrorSessionWriter(accountRelayClient(context, session, sleeper), context.contentPublicKey,
                                    keySeed);
}

TerminalMirrorEngine::ChoiceProbe
TerminalMirrorControllerConstruction::choiceProbe(std::shared_ptr<platform::DefaultsStore> defaults,
                                                  Observe observe) {
    return [defaults = std::move(defaults), observe = std::move(observe)](std::string claudeSessionId,
                                                                          std::optional<std::string> cwd) {
        return probeChoice(defaults, observe, std::move(claudeSessionId), std::move(cwd));
    };
}

std::filesystem::path TerminalMirrorControllerConstruction::defaultStateDirectory() {
    return domain::FileLocationGuard::applicationDataDirectory() / "terminal-mirror";
}

std::string TerminalMirrorControllerConstruction::systemHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    return name;
}

TerminalMirrorControllerConstruction::Built TerminalMirrorControllerConstruction::make(Inputs in) {
    if (!in.pool || !in.clock || !in.sleeper)
        throw std::invalid_argument("the terminal mirror needs the pool, the clock and the sleeper");
    if (!in.processes || in.diagnostics == nullptr)
        throw std::invalid_argument(
            "the terminal mirror needs a process listing and the relay's diagnostics");
    Built built;
    const auto defaults = in.defaults;
    const auto choices = TerminalMirrorController::readChoices(*defaults);
    built.box = std::make_shared<MirrorSettingsBox>(
        TerminalMirrorSettings{choices.enabled, choices.excludedProjects});
    const auto box = built.box;
    const auto settings = [box] { return box->value(); };
    const std::string hostName = in.hostName.empty() ? systemHostName() : in.hostName;

    kit::PeltoRealtimeEnvironment realtime;
    realtime.clock = in.clock;
    realtime.sleeper = in.sleeper;
    realtime.executor = *in.pool;
    built.presence = RealtimeMirrorPresence::make(in.context, in.sleeper, *in.pool,
                                                  kit::PeltoRealtime::factory(realtime), *in.diagnostics);
    const auto session = in.relaySession;
    const auto sleeper = in.sleeper;
    const TransportFactory transport =
        [session,
         sleeper](const UsageAccountContext& context) -> std::shared_ptr<kit::UsageKeyValueTransport> {
        return accountRelayClient(context, session, sleeper);
    };
    const auto writerFactory = [session, sleeper](const UsageAccountContext& context,
                                                  const platform::Bytes& keySeed) {
        return writer(context, keySeed, session, sleeper);
    };
    built.notifyPublisher = TerminalNotifyPublisher::make(in.context, transport, *in.clock, *in.pool);

    auto registry = in.registry;
    if (!registry)
        registry = std::make_shared<ClaudeSessionRegistry>(
            domain::FileLocationGuard::readOnlyHomeURL() / ".claude" / "sessions",
            std::make_shared<ProcessTableInspector>(), std::chrono::seconds(2));

    TerminalOpenStatusService::Configuration status;
    status.registry = registry;
    status.transportFactory = transport;
    status.context = in.context;
    status.mirrorEnabled = [box] { return box->enabled(); };
    status.injectEnabled = [defaults] { return injectEnabled(*defaults); };
    status.stateDirectory = in.stateDirectory;
    status.injector = in.injector;
    status.clock = in.clock.get();
    status.sleeper = in.sleeper;
    status.executor = in.pool;
    built.openStatus = TerminalOpenStatusService::make(std::move(status));

    const auto limiter =
        std::make_shared<MirrorPushLimiter>(std::chrono::seconds(60), 6, std::chrono::seconds(300));
    Observe observe = in.observe;
    if (!observe && in.injector)
        observe = [injector = in.injector](TerminalInjectTarget target) {
            return injector->observe(std::move(target));
        };
    const auto backgroundProbe = std::make_shared<BackgroundProcessProbe>(in.processes);

    TerminalMirrorEngine::Configuration claude;
    claude.scanner = in.scanner;
    claude.probe = in.probe;
    claude.registry = registry;
    claude.settings = settings;
    claude.context = in.context;
    claude.writerFactory = writerFactory;
    claude.presence = built.presence;
    claude.push = std::make_shared<ServerMirrorPushSender>(
        in.context, ServerMirrorPushSender::ResultObserver{}, session, sleeper);
    claude.choiceProbe = choiceProbe(defaults, observe);
    claude.daemonOwned = in.daemonOwned;
    claude.stateDirectory = in.stateDirectory;
    claude.daemonListing = in.daemonListing;
    DaemonStateGate gate;
    gate.stateDirectory = in.stateDirectory;
    gate.grace = std::chrono::seconds(60);
    claude.daemonGate = gate;
    claude.backgroundDirs =
        std::make_shared<BackgroundDirectoryCache>(backgroundProbe, std::chrono::seconds(15));
    claude.hostName = hostName;
    claude.onStatus = [](const TerminalMirrorStatus&) {};
    claude.onProblem = in.onProblem;
    claude.watchFolders = true;
    claude.clock = in.clock;
    claude.sleeper = in.sleeper;
    claude.keyLog = MirrorKeyLog::writer(in.clock);
    claude.executor = in.pool;
    built.claude = TerminalMirrorEngine::make(std::move(claude));

    CodexMirrorEngine::Collaborators codex;
    codex.scanner = in.codexScanner;
    codex.probe = in.codexProbe;
    codex.settings = settings;
    codex.windowDays = [defaults] { return codexWindowDays(*defaults); };
    codex.context = in.context;
    codex.writerFactory = writerFactory;
    codex.presence = built.presence;
    codex.push = std::make_shared<ServerMirrorPushSender>(
        in.context, ServerMirrorPushSender::ResultObserver{}, session, sleeper);
    codex.limiter = limiter;
    codex.stateDirectory = in.stateDirectory / "codex";
    codex.hostName = hostName;
    codex.onProblem = in.onProblem;
    codex.watchFolders = true;
    codex.clock = in.clock;
    codex.sleeper = in.sleeper;
    built.codex = CodexMirrorEngine::make(std::move(codex), *in.pool);

    DshMirrorEngine::Collaborators dsh;
    dsh.scanner = in.dshScanner;
    dsh.settings = settings;
    dsh.dshEnabled = [defaults] { return TerminalMirrorController::dshEnabledFromDefaults(*defaults); };
    dsh.context = in.context;
    dsh.writerFactory = writerFactory;
    dsh.presence = built.presence;
    dsh.push = std::make_shared<ServerMirrorPushSender>(in.context, ServerMirrorPushSender::ResultObserver{},
                                                        session, sleeper);
    dsh.limiter = limiter;
    dsh.stateDirectory = in.stateDirectory / "dsh";
    dsh.backgroundProbe = backgroundProbe;
    dsh.hostName = hostName;
    dsh.onProblem = in.onProblem;
    dsh.watchFolders = true;
    dsh.clock = in.clock;
    dsh.sleeper = in.sleeper;
    built.dsh = DshMirrorEngine::make(std::move(dsh), *in.pool);

    TerminalMirrorController::Parts parts;
    parts.defaults = defaults;
    parts.box = box;
    parts.claude = control(built.claude);
    parts.codex = control(built.codex);
    parts.dsh = control(built.dsh);
    parts.openStatus = std::make_shared<MirrorServiceAdapter<TerminalOpenStatusService>>(built.openStatus);
    parts.publishNotify = [publisher = built.notifyPublisher](bool enabled, bool explicitlyOff) {
        return publishNotify(publisher, enabled, explicitlyOff);
    };
    parts.disconnectPresence = [presence = built.presence] { return disconnectPresence(presence); };
    parts.credentialsBound = in.credentialsBound;
    parts.stateDirectory = in.stateDirectory;
    parts.mainExecutor = in.mainExecutor;
    parts.clock = in.clock;
    parts.sleeper = in.sleeper;
    built.controller = TerminalMirrorController::make(std::move(parts));
    return built;
}

} // namespace zentrova::app
