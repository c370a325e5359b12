/*
 * Assembles a usage collector from the host, the defaults and the options, and returns it with the
 * objects that must stay alive beside it. The helpers choose the adapters, quota probes and
 * built-in prices; `configure` joins them with callbacks that read settings, load the account and
 * report back to the host. Control later returns through those callbacks: status and problems are
 * posted to the main executor before the host is touched. A wake travels from the login manager's
 * notice through the notification centre to an observer, which restarts a loop that is already
 * running.
 */
#include "app/Usage/UsageCollectorWiring.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/System/ResourceBundleLocator.hpp"
#include "app/Usage/CCUsageRunner.hpp"
#include "app/Usage/ClaudeLimitHintProbe.hpp"
#include "app/Usage/ClaudeStatuslineQuotaProbe.hpp"
#include "app/Usage/CodexRolloutQuotaProbe.hpp"
#include "app/Usage/CodexUsageAdapter.hpp"
#include "app/Usage/DshUsageAdapter.hpp"
#include "app/Usage/HermesUsageAdapter.hpp"
#include "app/Usage/KimiQuotaFileProbe.hpp"
#include "app/Usage/KimiUsageAdapter.hpp"
#include "app/Usage/LiteLLMPriceFetcher.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "app/Usage/NodeDshLogReader.hpp"
#include "app/Usage/OpenClawUsageAdapter.hpp"
#include "app/Usage/OpenCodeUsageAdapter.hpp"
#include "app/Usage/PeltoAPISessionHintProvider.hpp"
#include "app/Usage/ToggleableQuotaProbe.hpp"
#include "app/Usage/UsageCollectorWiringHost.hpp"
#include "app/Usage/UsagePriceRefresher.hpp"
#include "app/Usage/UsagePriceTable.hpp"
#include "app/Usage/UsageSettings.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/API/PeltoRawKeyValue.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/Files.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/power/LogindWakeNotice.hpp"
#include "store/Conversation/KXStoreProvider.hpp"

#include <boost/asio/post.hpp>

#include <stdexcept>

namespace zentrova::app {

// A missing key and a value that yields no Boolean both end at true, so a switch is off only after
// false has been stored. The flag is read through a pointer while `value` is still in scope.
bool UsageCollectorWiring::switchValue(const platform::DefaultsStore& defaults, const std::string& key) {
    if (const auto value = defaults.value(key))
        if (const bool* flag = value->asBool())
            return *flag;
    return true;
}

std::vector<std::shared_ptr<const UsageAdapter>>
UsageCollectorWiring::extraAdapters(std::shared_ptr<const CCUsageReportRunning> runner,
                                    const platform::DefaultsStore& defaults,
                                    std::shared_ptr<const DshLogReading> dshReader) {
    std::vector<std::shared_ptr<const UsageAdapter>> adapters;
    // The runner is copied here because the last adapter below takes it by move; moving it earlier
    // would leave that one with a null pointer.
    adapters.push_back(std::make_shared<CodexUsageAdapter>(runner, "codex"));
    adapters.push_back(std::make_shared<KimiUsageAdapter>("kimi", std::make_shared<KimiLogCache>()));
    // Read once, while the list is built: a later change of this default does not alter a
    // collector that already exists, unlike the quota switches, which are asked again at every
    // call.
    if (!switchValue(defaults, experimentalAdaptersKey))
        return adapters;
    adapters.push_back(std::make_shared<OpenCodeUsageAdapter>("opencode"));
    adapters.push_back(std::make_shared<HermesUsageAdapter>("hermes"));
    adapters.push_back(std::make_shared<DshUsageAdapter>(std::move(dshReader), "dsh"));
    adapters.push_back(std::make_shared<OpenClawUsageAdapter>(std::move(runner)));
    return adapters;
}

std::vector<std::shared_ptr<const UsageQuotaProbe>>
UsageCollectorWiring::quotaProbes(std::shared_ptr<platform::DefaultsStore> defaults) {
    // Each lambda holds its own shared reference to the defaults, so the probes can still ask
    // after `configure` has returned. One Claude switch governs two probes, which therefore go on
    // and off together; the Kimi probe is not wrapped and has no switch here.
    auto codexSwitch = [defaults] { return switchValue(*defaults, "usageQuotaSource.codex"); };
    auto claudeSwitch = [defaults] { return switchValue(*defaults, "usageQuotaSource.claude"); };
    return {std::make_shared<ToggleableQuotaProbe>(std::make_shared<CodexRolloutQuotaProbe>("codex"),
                                                   codexSwitch),
            std::make_shared<ToggleableQuotaProbe>(std::make_shared<ClaudeStatuslineQuotaProbe>("claude"),
                                                   claudeSwitch),
            std::make_shared<ToggleableQuotaProbe>(std::make_shared<ClaudeLimitHintProbe>("claude"),
                                                   claudeSwitch),
            std::make_shared<KimiQuotaFileProbe>("kimi")};
}

std::optional<UsagePriceTable>
UsageCollectorWiring::resourcePrices(const std::optional<std::filesystem::path>& resourceDirectory) {
    if (!resourceDirectory)
        return std::nullopt;
    // Prices are optional, so a standard exception from locating, reading or parsing ends as
    // nullopt, the same as an absent file, and does not stop the wiring.
    try {
        const auto file = ResourceBundleLocator::resourceURL(*resourceDirectory, "model-prices", "json");
        if (!file)
            return std::nullopt;
        const auto bytes = platform::Files::read(*file);
        return bytes ? UsagePriceTable::parse(*bytes) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Order matters inside: the store writer has to be in `parts` before the refresher's callback and
// the configuration copy it, and the collector has to exist before the wake observer can refer to
// it.
UsageCollectorWiring::Parts
UsageCollectorWiring::configure(const std::shared_ptr<UsageCollectorWiringHost>& host,
                                std::shared_ptr<CCUsageRunner> runner,
                                std::shared_ptr<platform::DefaultsStore> defaults, Options options) {
    // Checked before anything is built, because the sleeper is dereferenced for the log reader and
    // the provider for the store writer further down.
    if (options.clock == nullptr || !options.sleeper || options.storeProvider == nullptr)
        throw std::invalid_argument("UsageCollectorWiring: no clock, sleeper or store provider");
    Parts parts;
    std::weak_ptr<UsageCollectorWiringHost> weak = host;
    const bool systemServices = host->runsUsageSystemServices();
    const auto resources = host->resourceDirectory();
    auto session = options.httpSession;

    // Adapters and probes.
    auto dshReader = std::make_shared<NodeDshLogReader>(
        *options.sleeper, NodeDshLogReader::locate(resources, options.processEnvironment),
        NodeDshLogReader::locateModules(resources, options.processEnvironment));
    auto extra = extraAdapters(runner, *defaults, std::move(dshReader));
    auto probes = quotaProbes(defaults);

    // The store writer, and the built-in prices into it.
    if (systemServices) {
        parts.storeWriter = UsageStoreWriter::live(*options.storeProvider);
        if (const auto table = resourcePrices(resources))
            parts.storeWriter->writePrices(*table, db::PriceModelSource::builtin,
                                           std::chrono::system_clock::now());
    }
    // Loaded whether or not system services run, so a collector without a store writer or
    // refresher still starts with the built-in prices.
    const auto initialPrices = resourcePrices(resources);

    // Stays null when the host runs no system services; the collector then keeps the initial
    // table.
    std::shared_ptr<const UsagePriceRefresher> refresher;
    if (systemServices) {
        auto address = defaults->stringValue(priceListURLKey);
        // An absent address and one that does not parse are treated alike: both leave `url` empty
        // and the default list is used.
        auto url = address ? platform::Url::parse(*address) : std::nullopt;
        if (!url)
            url = platform::Url::parse(defaultPriceListURL);
        auto fetcher = std::make_shared<LiteLLMPriceFetcher>(*url, std::chrono::seconds(20), session);
        // The callback below gets its own copy of the optional writer, since `parts` is a local
        // that is returned and a reference to it would dangle.
        auto writer = parts.storeWriter;
        refresher = std::make_shared<UsagePriceRefresher>(
            fetcher, resourcePrices(resources), UsagePriceRefresher::defaultCacheURL(),
            domain::AppCalendar::current(), std::function<UsagePriceRefresher::Date()>{},
            [writer](const UsagePriceTable& table, db::PriceModelSource source,
                     UsagePriceRefresher::Date at) {
                if (writer)
                    writer->writePrices(table, source, at);
            });
    }

    UsageCollector::Configuration config;
    config.adapters = UsageCollector::adapterList(
        runner, std::make_shared<PeltoAPISessionHintProvider>(session, options.sleeper), std::move(extra));
    config.quotaProbes = std::move(probes);
    const auto home = host->peltoHome();
    const auto server = host->serverURL();
    // Home and server are captured as values, so a call from another thread never touches the
    // host. The account is loaded anew each time, but from the home and server known when the
    // collector was built.
    config.contextProvider = [home, server, keys = options.accountKeys] {
        return UsageAccountContext::load(home, server, false, keys.get());
    };
    config.transportFactory =
        [session, sleeper = options.sleeper](
            const UsageAccountContext& context) -> std::shared_ptr<const kit::UsageKeyValueTransport> {
        // Copied out because `context` is only a reference and the token function outlives this
        // call. Each transport thus keeps the token of the account it was made for, even if
        // another account is loaded later.
        const std::string token = context.token;
        kit::PeltoAPI api(
            context.serverURL, [token]() -> platform::Async<std::string> { co_return token; }, session,
            sleeper);
        return std::make_shared<kit::PeltoRawKeyValue>(std::move(api));
    };
    // Once the host is gone the answer is true, the same as a host that shows project names.
    config.showProjectNames = [weak] {
        const auto model = weak.lock();
        return !model || model->showUsageProjectNames();
    };
    const auto executor = options.executor;
    // Posting keeps the host from being called in the middle of a collector operation. The status
    // is copied into the handler, and the host is locked only when that runs, so an update that
    // arrives after the host is gone is dropped.
    config.onStatus = [weak, executor](const UsageReportStatus& status) {
        boost::asio::post(executor, [weak, status] {
            if (const auto model = weak.lock())
                model->usageStatusChanged(status);
        });
    };
    config.onProblem = [weak, executor](const std::string& problem) {
        boost::asio::post(executor, [weak, problem] {
            if (const auto model = weak.lock())
                model->appendActivity(AppResources::tr("用量上报：") + problem);
        });
    };
    config.fileSystem = std::make_shared<LocalUsageFileSystem>();
    config.home = domain::FileLocationGuard::readOnlyHomePath();
    config.processEnvironment = UsageCollector::relevantEnvironment(options.processEnvironment);
    const auto* provider = options.storeProvider;
    // Asks the provider for its current store at each call instead of keeping one. The provider is
    // held as a bare pointer and must outlive the collector.
    config.isAgentEnabled = [defaults, provider](const std::string& id) {
        return UsageSettings::boolValue(UsageSettings::agentSettingKey(id), UsageSettings::agentLegacyKey(id),
                                        *defaults, provider->current());
    };
    config.prices = initialPrices;
    config.priceRefresher = refresher;
    config.storeWriter = parts.storeWriter;
    config.loadProvider = [] { return UsageLoadSample::current(); };
    config.pendingWithdrawals = options.pendingWithdrawals;
    config.executor = options.executor;
    config.clock = options.clock;
    config.sleeper = options.sleeper.get();
    parts.collector = std::make_shared<UsageCollector>(std::move(config));

    auto* center =
        options.notifications ? options.notifications : &platform::NotificationCenter::defaultCenter();
    std::weak_ptr<UsageCollector> weakCollector = parts.collector;
    // The notification may arrive on another thread, while the collector belongs to the main
    // queue, so both the loop check and the restart happen in the posted handler. A stopped
    // collector stays stopped; a running one, woken with two minutes of its wait left, begins
    // again with a five-second delay.
    parts.wakeObserver =
        center->addObserver(didWakeNotification, [weakCollector, executor](const platform::Notification&) {
            boost::asio::post(executor, [weakCollector] {
                if (const auto collector = weakCollector.lock(); collector && collector->isLoopRunning())
                    collector->start(std::chrono::seconds(5));
            });
        });
    if (systemServices) {
        // The login manager's wake arrives on the notice's own thread; the centre hands it on to the
        // observer above, which hops to the main queue.
        parts.wakeNotice =
            std::make_shared<platform::LogindWakeNotice>([center] { center->post(didWakeNotification); });
        // A notice that could not start is dropped, but the observer stays registered and still
        // answers a wake notification posted to the centre by other means.
        if (!parts.wakeNotice->start())
            parts.wakeNotice.reset();
    }
    host->syncUsageCollector();
    return parts;
}

} // namespace zentrova::app
