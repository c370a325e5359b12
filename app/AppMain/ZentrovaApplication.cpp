#include "app/AppMain/ZentrovaApplication.hpp"

#include "app/AppMain/AppLifecycleDelegate.hpp"
#include "app/AppMain/ApplicationGraph.hpp"
#include "app/AppMain/HealthWindowFactory.hpp"
#include "app/AppMain/LaunchLog.hpp"
#include "app/AppMain/QtShellHost.hpp"
#include "app/AppMain/SessionWindowFactory.hpp"
#include "app/AppMain/ShellViews.hpp"
#include "app/AppMain/SingleInstance.hpp"
#include "app/AppMain/TerminationSignals.hpp"
#include "app/AppMain/ZentrovaShellModel.hpp"
#include "app/Daemon/DaemonEnvironment.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/Migration/HomeDirMigration.hpp"
#include "app/UI/Robot/AgentBotLayerSource.hpp"
#include "app/ZentrovaModel.hpp"
#include "domain/Localization/ZVLanguage.hpp"
#include "domain/Migration/LegacyIdentityMigration.hpp"
#include "kit/Localization/GlossaryLocalization.hpp"
#include "platform/DesktopNotifier.hpp"
#include "platform/power/LogindSessionNotice.hpp"
#include "platform/process/WorkingSet.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/ui/Alert.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace zentrova::app {

namespace {

/// The robots stop while the computer sleeps or the login session is not the active one; the
/// notice's thread hands each change to the main queue, where the robots live.
std::unique_ptr<platform::LogindSessionNotice> followSystemForRobots(platform::MainQueue& mainQueue) {
    struct SystemState {
        bool asleep = false;
        bool inactive = false;
    };
    auto state = std::make_shared<SystemState>();
    auto notice = std::make_unique<platform::LogindSessionNotice>(
        [state, &mainQueue](platform::LogindSessionNotice::Event event) {
            mainQueue.post([state, event] {
                using Event = platform::LogindSessionNotice::Event;
                if (event == Event::willSleep || event == Event::didWake)
                    state->asleep = event == Event::willSleep;
                else
                    state->inactive = event == Event::sessionInactive;
                AgentBotLayerSource::setSystemFrozen(state->asleep || state->inactive);
            });
        });
    if (!notice->start())
        return nullptr;
    return notice;
}

} // namespace

int ZentrovaApplication::run(int& argc, char** argv) {
    // Children inherit no marker of an enclosing agent session. This edits the process's environment,
    // which is only safe while no other thread can read it: before the first one starts.
    DaemonEnvironment::scrubInheritedClaudeSessionMarkers();
    // Which start runs is settled before anything touches the user's files or starts a service.
    SingleInstance instance(SingleInstance::defaultDirectory());
    switch (instance.start()) {
    case SingleInstance::Start::first:
        for (const auto& warning : {instance.lockWarning(), instance.searchWarning()})
            if (!warning.empty())
                std::fprintf(stderr, "%s\n", warning.c_str());
        break;
    case SingleInstance::Start::handedOver:
        return 0;
    case SingleInstance::Start::unanswered: {
        const auto message = instance.unansweredMessage();
        std::fprintf(stderr, "%s\n", message.c_str());
        // A start from the desktop (autostart, a menu) has no terminal: it says so on the desktop.
        if (::isatty(STDERR_FILENO) == 0) {
            constexpr std::string_view prefix = "zentrova: ";
            platform::DesktopNotifier("Zentrova")
                .post("instance", "Zentrova",
                      message.substr(message.rfind(prefix, 0) == 0 ? prefix.size() : 0));
        }
        return 1;
    }
    }
    domain::LegacyIdentityMigration::runAtLaunch({});
    kit::GlossaryLocalization::install();
    // Built before the tray and let go after the pools have ended: what it hands out outlives every
    // service that uses it.
    const ApplicationGraph graph(ApplicationGraph::applicationOptions());
    platform::MainQueue& mainQueue = graph.mainQueue;

    ui::qt::DesktopApplication application(argc, argv);
    ui::qt::DesktopApplication::useInterfaceLanguage(domain::ZVLanguage::resolved().localeIdentifier());
    ui::setAlertDismissTitle(AppResources::tr("好"));
    QtShellHost host(mainQueue);
    const char* qaPanel = std::getenv("ZENTROVA_QA_PANEL");
    const auto logDirectory = LaunchLog::defaultDirectory();
    auto delegate = AppLifecycleDelegate::make({
        .host = &host,
        .makeModel =
            [&graph] {
                ZentrovaModelParts parts;
                graph.fillModelParts(parts);
                return std::make_unique<ZentrovaShellModel>(ZentrovaModel::make(std::move(parts)));
            },
        .sessions = std::make_shared<SessionWindowFactory>(),
        .homeMove = std::make_shared<LiveHomeDirectoryMove>(
            [&mainQueue](std::function<void()> work) { mainQueue.post(std::move(work)); },
            // A daemon still running from the previous data directory is stopped on the graph's time.
            [clock = graph.clock, sleeper = graph.sleeper,
             pool = graph.pool](const std::filesystem::path& home) {
                ZentrovaModel::stopLegacyDaemonSynchronously(home, clock, sleeper, pool);
            },
            graph.pool),
        .panelViews = std::make_shared<ShellPanelViews>(),
        .health = std::make_shared<HealthWindowFactory>(),
        .startWatchdog =
            [logDirectory, &mainQueue, clock = graph.clock, sleeper = graph.sleeper, pool = graph.pool] {
                LaunchWatchdog::start({
                    .post = [&mainQueue](std::function<void()> answer) { mainQueue.post(std::move(answer)); },
                    .log = [logDirectory](const std::string& line) { LaunchLog::append(line, logDirectory); },
                    .clock = clock,
                    .sleeper = sleeper,
                    .executor = pool,
                });
            },
        .logDirectory = logDirectory,
        .qaPanel = qaPanel != nullptr ? qaPanel : "",
        .notifications = nullptr,
        .releaseIdleMemory = [] { platform::WorkingSet::trim(); },
        .mainExecutor = mainQueue.executor(),
        .sleeper = graph.sleeper.get(),
        // A later start meets a quitting copy from the quit's first moment: it waits for this
        // process to end and runs, instead of handing its request to a copy about to end.
        .quitBegins = [&instance] { instance.stopServing(); },
    });
    std::weak_ptr<AppLifecycleDelegate> weak = delegate;
    TerminationSignals signals(mainQueue, [weak] {
        if (auto self = weak.lock())
            self->requestQuit();
    });
    ui::qt::DesktopApplication::setOnSessionEnd([weak] {
        if (auto self = weak.lock())
            self->requestQuit();
    });

    const auto systemNotice = followSystemForRobots(mainQueue);

    delegate->prepareLaunch();
    mainQueue.post([weak] {
        if (auto self = weak.lock())
            self->finishLaunch();
    });
    // After the launch's last part on the queue: the names say "serving" once the event loop has
    // run it. Requests that wait when the loop begins are answered at its first turn, before
    // `finishLaunch` runs; their reopen waits for the model (`openedAgain`).
    instance.listen(
        mainQueue,
        [weak] {
            if (auto self = weak.lock())
                self->openedAgain();
        },
        // A termination signal that came before its turn on the main queue is a quit already.
        [] { return TerminationSignals::arrived(); });
    const int status = application.exec();
    // However the event loop ended, no request is taken from here on.
    instance.stopServing();
    if (systemNotice)
        systemNotice->stop();
    delegate.reset();
    // Work still running on the pools (a tool lookup of the last refresh, say) ends before the
    // process's statics are destroyed under it.
    platform::Runtime::shutdown();
    return status;
}

} // namespace zentrova::app
