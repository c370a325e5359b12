// The model's usage members: the collector built once and started or stopped with the sign-in state
// and the reporting switch, its status and the line the status screen shows, both user switches
// (defaults and the account database's settings rows), the usage surface's panel, menu-bar and probing
// members, and the one-time import of the earlier application's usage data.

#include "app/Localization/AppResources.hpp"
#include "app/System/BundledPeltoRuntime.hpp"
#include "app/System/ResourceBundleLocator.hpp"
#include "app/Usage/CCUsageRunner.hpp"
#include "app/Usage/DesktopUsageAlertNotifier.hpp"
#include "app/Usage/UsageCollector.hpp"
#include "app/Usage/UsageCollectorWiring.hpp"
#include "app/Usage/UsageCollectorWiringHost.hpp"
#include "app/Usage/UsagePendingWithdrawals.hpp"
#include "app/Usage/UsageSettings.hpp"
#include "app/Usage/UsageSurface.hpp"
#include "app/Usage/UsageSurfaceHost.hpp"
#include "app/ZentrovaModel.hpp"
#include "db/KXDB.hpp"
#include "platform/DefaultsStore.hpp"
#include "store/Conversation/KXStoreProvider.hpp"
#include "store/Import/LegacyUsageImports.hpp"

#include <boost/asio/post.hpp>

#include <cmath>
#include <cstdio>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

namespace {

// Both strings name saved values: changing either would leave a choice already saved under the old
// name unread.
constexpr const char* showProjectNamesSettingKey = "usage_reporting.show_project_names";
constexpr const char* showProjectNamesDefaultsKey = "usageShowProjectNames";

UsageReportStatus allOffStatus() {
    return UsageReportStatus{.enabled = false, .isRunning = false};
}

// Runs the import off the main queue and reports back at most one activity line. It holds the
// database and the defaults by shared pointers and the model only weakly, so a long import does
// not keep the model alive.
Async<void> runLegacyUsageImport(std::weak_ptr<ZentrovaModel> weak, std::shared_ptr<db::KXDB> database,
                                 std::shared_ptr<platform::DefaultsStore> defaults, std::string machineID,
                                 store::LegacyUsageImports::Locations locations, platform::Executor main) {
    // The job and this coroutine share the result object, so what the job writes on the pool is
    // there when the coroutine resumes.
    auto result = std::make_shared<store::LegacyUsageImports::Result>();
    std::function<void()> work = [result, database, defaults, machineID, locations] {
        *result = store::LegacyUsageImports::run(*database, machineID, *defaults, locations);
    };
    co_await platform::Runtime::runBlocking(std::move(work));
    if (!result->activityLine)
        co_return;
    // appendActivity() asserts that it runs on the main queue, so the line is posted there. If the
    // model is gone by then, the line is dropped.
    boost::asio::post(main, [weak, line = *result->activityLine] {
        if (const auto model = weak.lock())
            model->appendActivity(line);
    });
}

} // namespace

/// What the collector's wiring and the usage surface reach the model through. Owned by the model,
/// so it lives exactly as long as the model does.
class ZentrovaModelUsageHost final : public UsageCollectorWiringHost, public UsageSurfaceHost {
public:
    // Keeps a plain reference, so no call may reach the host once the model is destroyed, even
    // through a shared pointer that outlives it.
    explicit ZentrovaModelUsageHost(ZentrovaModel& model)
        : model_(model) {}

    // Both hosts.
    platform::DefaultsStore& defaults() const override { return model_.defaults(); }
    void appendActivity(const std::string& line) override { model_.appendActivity(line); }

    // The collector's wiring.
    std::filesystem::path peltoHome() const override { return model_.peltoHomeURL_; }
    platform::Url serverURL() const override { return model_.serverURL_; }
    bool showUsageProjectNames() const override { return model_.showUsageProjectNames_.peek(); }
    bool runsUsageSystemServices() const override { return model_.services().usageSystemServices; }
    std::optional<std::filesystem::path> resourceDirectory() const override {
        return ResourceBundleLocator::defaultBundle();
    }
    void usageStatusChanged(const UsageReportStatus& status) override { model_.noteUsageStatus(status); }
    void syncUsageCollector() override { model_.syncUsageCollector(); }

    // The usage surface.
    bool usageReportingEnabled() const override { return model_.usageReportingEnabled_.peek(); }
    std::shared_ptr<UsageCollector> usageCollector() const override { return model_.usageCollector_.peek(); }
    std::optional<UsageStoreWriter> usageStoreWriter() const override;
    DaemonState daemonState() const override { return model_.daemonState_.peek(); }
    DependencySnapshot dependencies() const override { return model_.dependencies_.peek(); }
    // Asked of the store provider at each call and not kept, so the surface follows a change of
    // the current database. It may be null.
    std::shared_ptr<db::KXDB> accountDatabase() const override { return model_.storeProvider().current(); }
    std::optional<std::string> menuBarComputerName() const override { return model_.menuBarComputerName(); }
    // A process that runs without the usage system services counts the same as the preview here.
    bool isPreviewOrTestProcess() const override {
        return model_.uiPreviewEnabled_ || !model_.services().usageSystemServices;
    }
    // Takes the same last two steps as noteUsageStatus(): the version moves first, so a redraw
    // that reads it sees the new number. The callback is empty until setOnMenuBarUsageChanged()
    // has been given one.
    void usageDataChanged() override {
        model_.usageSnapshotVersion_.set(model_.usageSnapshotVersion_.peek() + 1);
        if (const auto& redraw = model_.onMenuBarUsageChanged_)
            redraw();
    }

private:
    ZentrovaModel& model_;
};

// Everything the model needs for usage, built together on the first call of usage(). The parts
// stay empty until configureUsageCollector() fills them.
struct ZentrovaModelUsage {
    explicit ZentrovaModelUsage(ZentrovaModel& model, std::shared_ptr<UsageAlertNotifying> notifier,
                                platform::Executor executor, platform::Sleeper* sleeper)
        : host(std::make_shared<ZentrovaModelUsageHost>(model))
        , surface(std::make_shared<UsageSurface>(*host, std::move(notifier), std::move(executor), *sleeper)) {
    }
    ~ZentrovaModelUsage() {
        // The surface refers to the host, the collector's callbacks hold it weakly: both go first.
        surface.reset();
        parts = {};
    }

    // Declared before the surface because members are built in this order and the surface's
    // constructor takes a reference to the host. It is also the last of the three to be destroyed.
    std::shared_ptr<ZentrovaModelUsageHost> host;
    std::shared_ptr<UsageSurface> surface;
    UsageCollectorWiring::Parts parts;
};

// Looks at usage_ directly instead of calling usage(). While the surface is being constructed
// usage_ is still unset, and usage() would start building a second one. Callers get no writer
// until the wiring's parts have been stored.
std::optional<UsageStoreWriter> ZentrovaModelUsageHost::usageStoreWriter() const {
    return model_.usage_ ? model_.usage_->parts.storeWriter : std::nullopt;
}

// Builds the usage area on first use, so even a const reader such as menuBarUsagePresentation()
// may create it. The const_cast is there because the host needs a model it can change.
// parts_.sleeper must be set by then, as the constructor dereferences it.
ZentrovaModelUsage& ZentrovaModel::usage() const {
    if (!usage_) {
        auto notifier = parts_.usageAlertNotifier;
        auto& self = const_cast<ZentrovaModel&>(*this);
        usage_ = std::make_shared<ZentrovaModelUsage>(self, std::move(notifier), mainExecutor_,
                                                      parts_.sleeper.get());
    }
    return *usage_;
}

// Connects the collector to the model through the host. A null runner is replaced by one located
// from the resource directory and the process environment; a caller that passes its own runner
// skips that search.
void ZentrovaModel::configureUsageCollector(std::shared_ptr<CCUsageRunner> runner) {
    auto& area = usage();
    const auto environment = parts_.processEnvironmentProvider();
    if (!runner)
        runner = std::make_shared<CCUsageRunner>(
            CCUsageRunner::locate(area.host->resourceDirectory(), environment), std::chrono::seconds(90),
            *parts_.systemSleeper);
    auto pending = parts_.usagePendingWithdrawals;
    UsageCollectorWiring::Options options{.executor = mainExecutor_,
                                          .notifications = parts_.usageNotifications,
                                          .httpSession = parts_.relaySession,
                                          .processEnvironment = environment,
                                          .pendingWithdrawals = std::move(pending),
                                          // The collector keeps the system's time, whatever the
                                          // model's own clock is.
                                          .clock = parts_.systemClock.get(),
                                          .sleeper = parts_.systemSleeper,
                                          .storeProvider = &storeProvider(),
                                          .accountKeys = parts_.accountKeys};
    // The wiring ends by asking for a sync, which needs the collector in place: it is published
    // first from the parts the wiring returns, then synced once more.
    std::shared_ptr<UsageCollectorWiringHost> host = area.host;
    // On a first configuration a sync that comes through the host during this call finds
    // usageCollector_ still empty and returns without doing anything.
    area.parts =
        UsageCollectorWiring::configure(host, std::move(runner), parts_.defaults, std::move(options));
    usageCollector_.set(area.parts.collector);
    syncUsageCollector();
}

// Brings the collector in line with two conditions, credentials and the reporting switch, which
// must both hold for it to run. It may be called after a change to either, and does nothing before
// a collector is configured.
void ZentrovaModel::syncUsageCollector() {
    const auto collector = usageCollector_.peek();
    if (!collector)
        return;
    if (credentialsExist_.peek() && usageReportingEnabled_.peek()) {
        // A loop that already runs is left alone, so repeated syncs do not restart it.
        if (!collector->isLoopRunning())
            collector->start(std::chrono::seconds(0));
        return;
    }
    // The collector's own off status follows through its status handler, keeping its last report.
    collector->stop();
    usageStatus_.set(allOffStatus());
}

// Takes in each status the wiring passes on through the host. Alerts are delivered from the
// collector's last snapshot, so none go out before there is one.
void ZentrovaModel::noteUsageStatus(const UsageReportStatus& status) {
    usageStatus_.set(status);
    if (const auto collector = usageCollector_.peek(); collector && collector->lastSnapshotV2())
        usage().surface->deliverUsageAlerts(*collector->lastSnapshotV2());
    // Moved before the callback below, so that a redraw comparing versions does not take the old
    // figures for current.
    usageSnapshotVersion_.set(usageSnapshotVersion_.peek() + 1);
    if (const auto& redraw = onMenuBarUsageChanged_)
        redraw();
}

// Sets the visible switch first, then saves it to the defaults and the current account's database,
// and only then acts on the collector. Switching on is handled at once by a sync; switching off
// needs a task, since the withdrawal has to be awaited.
void ZentrovaModel::setUsageReportingEnabled(bool enabled) {
    usageReportingEnabled_.set(enabled);
    UsageSettings::setBool(UsageSettings::reportingSettingKey, UsageSettings::reportingLegacyKey, enabled,
                           defaults(), storeProvider().current(), clock().now());
    // Counted for both directions, so that switching on cancels a switch-off still waiting to run.
    // Off makes it 1 and on makes it 2: the task carrying 1 then finds 2 and leaves the collector
    // running.
    const auto generation = ++usageSwitchGeneration_;
    const auto collector = usageCollector_.peek();
    // Without a collector no status handler would report the change, so the status is set here.
    if (!collector)
        usageStatus_.set(UsageReportStatus{.enabled = enabled, .isRunning = false});
    if (enabled) {
        syncUsageCollector();
        return;
    }
    if (!collector)
        return;
    // The switch-off withdraws what was published. It belongs to this change of the switch: when the
    // switch moved before it ran it does nothing, and when it moved during the withdrawal collection
    // follows the switch again afterwards.
    std::weak_ptr<ZentrovaModel> weak = weak_from_this();
    spawnOnMain([weak, collector, generation] { return switchOffUsage(weak, collector, generation); });
}

// The model is held only weakly between steps, while the collector is held strongly so that the
// withdrawal can finish even if the model goes away.
Async<void> ZentrovaModel::switchOffUsage(std::weak_ptr<ZentrovaModel> weak,
                                          std::shared_ptr<UsageCollector> collector,
                                          std::uint64_t generation) {
    {
        // The inner block lets go of this strong reference before the await below; otherwise the
        // model would be kept alive for as long as the withdrawal takes.
        const auto model = weak.lock();
        if (!model || model->usageSwitchGeneration_ != generation)
            co_return;
    }
    // The stop comes before the withdrawal, so that the loop is not left reporting while published
    // data is being taken back.
    collector->stop();
    co_await collector->retract(std::nullopt);
    const auto model = weak.lock();
    if (!model)
        co_return;
    // The switch moved while the withdrawal was awaited. Off and quickly on again is the usual
    // case: the sync that came with switching on may have found the loop still running or been
    // followed by the stop, so the current state is applied once more.
    if (model->usageSwitchGeneration_ != generation) {
        model->syncUsageCollector();
        co_return;
    }
    if (!model->usageReportingEnabled_.peek())
        model->usageStatus_.set(allOffStatus());
}

void ZentrovaModel::setShowUsageProjectNames(bool show) {
    showUsageProjectNames_.set(show);
    UsageSettings::setBool(showProjectNamesSettingKey, showProjectNamesDefaultsKey, show, defaults(),
                           storeProvider().current(), clock().now());
    // Calls start() on a loop that is already running, which syncUsageCollector() avoids, because
    // here the loop has to pick up the new choice. A loop that is not running stays stopped and
    // only the saved value changes.
    if (const auto collector = usageCollector_.peek(); collector && collector->isLoopRunning())
        collector->start(std::chrono::seconds(0));
}

// The first match wins: switch off, then an error, then the age of the last report, then running
// or waiting. An error therefore hides an earlier successful report.
std::string ZentrovaModel::usageReportText() const {
    if (!usageReportingEnabled_.peek())
        return AppResources::tr("已关闭");
    const auto& status = usageStatus_.peek();
    if (status.errorMessage)
        return *status.errorMessage;
    if (status.lastReportAt) {
        // Whole minutes, rounded down: 150 seconds give 2, and 59 seconds give 0, which reads 刚刚.
        // So does a report time ahead of the clock, since a negative count is also below 1.
        const auto minutes =
            std::chrono::duration_cast<std::chrono::minutes>(clock().now() - *status.lastReportAt).count();
        const std::string age = minutes < 1
                                    ? AppResources::tr("刚刚")
                                    : AppResources::tr("%lld 分钟前", {static_cast<long long>(minutes)});
        if (!status.todayTokens)
            return age;
        return age + AppResources::tr(" · 今日 ") + compactTokens(*status.todayTokens);
    }
    return status.isRunning ? AppResources::tr("正在上报…") : AppResources::tr("等待首次上报");
}

std::string ZentrovaModel::compactTokens(std::int64_t tokens) {
    if (tokens < 1000)
        return std::to_string(tokens) + " tokens";
    // The unit follows the rounded figure: 999,950 reads 1.0M, not 1000.0K.
    static constexpr struct {
        double scale;
        const char* suffix;
    } units[] = {{1e3, "K"}, {1e6, "M"}, {1e9, "B"}};
    // Picks the starting unit from the exact count; the loop may still move it up by one after
    // rounding.
    std::size_t unit = tokens >= 1'000'000'000 ? 2 : tokens >= 1'000'000 ? 1 : 0;
    char text[64];
    for (;; ++unit) {
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(tokens) / units[unit].scale);
        // The printed text is read back because the rounding happens in snprintf. B is the last
        // entry of the table, so the loop must end there: 1,500,000,000,000 reads 1500.0B.
        if (unit == 2 || std::strtod(text, nullptr) < 1000.0)
            break;
    }
    return std::string(text) + units[unit].suffix + " tokens";
}

// This and the methods below hand their work to the surface through usage(), so they can be called
// before configureUsageCollector(); the first such call builds the area.
kit::UsageMenuBarPresentation ZentrovaModel::menuBarUsagePresentation(platform::Clock::WallTime now) const {
    return usage().surface->menuBarUsagePresentation(now);
}

std::set<std::string> ZentrovaModel::usageInstalledAgentIDs() const {
    return usage().surface->usageInstalledAgentIDs();
}

kit::UsagePanelData ZentrovaModel::usagePanelData(kit::UsageSpendPeriod spendPeriod,
                                                  platform::Clock::WallTime now) const {
    return usage().surface->usagePanelData(spendPeriod, now);
}

void ZentrovaModel::refreshUsageNow() {
    usage().surface->refreshUsageNow();
}

void ZentrovaModel::startPopoverQuotaProbing() {
    usage().surface->startPopoverQuotaProbing();
}

void ZentrovaModel::cancelPopoverQuotaProbing() {
    usage().surface->stopPopoverQuotaProbing();
}

bool ZentrovaModel::isPopoverQuotaProbing() const {
    return usage().surface->isPopoverProbing();
}

std::string ZentrovaModel::deleteLocalUsageData() {
    return usage().surface->deleteLocalUsageData();
}

void ZentrovaModel::setUsageAgentEnabled(const std::string& agentID, bool enabled) {
    usage().surface->setUsageAgentEnabled(agentID, enabled);
}

bool ZentrovaModel::isUsageQuotaSourceEnabled(const std::string& agentID) const {
    return usage().surface->isUsageQuotaSourceEnabled(agentID);
}

// Collects on the caller's side everything the import needs, so that the background work reads
// nothing from the model. A null database means there is nowhere to import to, and nothing is
// started.
void ZentrovaModel::importLegacyUsageData(std::shared_ptr<db::KXDB> database) {
    if (!database)
        return;
    auto locations = store::LegacyUsageImports::Locations::defaults();
    // A directory given in the parts replaces both default files, so the import then reads nothing
    // from the default places for these two.
    if (parts_.legacyUsageDirectory) {
        locations.quotaHistoryFile = *parts_.legacyUsageDirectory / "Zentrova" / "quota-history.json";
        locations.usageCacheFile = *parts_.legacyUsageDirectory / "Zentrova" / "usage-cache-v2.json";
    }
    std::weak_ptr<ZentrovaModel> weak = weak_from_this();
    auto defaultsStore = parts_.defaults;
    const std::string machine = machineID_.peek();
    const auto main = mainExecutor_;
    // The coroutine takes its arguments by value, so it has its own copies and does not depend on
    // this lambda staying alive while it is suspended.
    platform::Runtime::spawn(backgroundPool(), [weak, database, defaultsStore, machine, locations, main] {
        return runLegacyUsageImport(weak, database, defaultsStore, machine, locations, main);
    });
}

} // namespace zentrova::app
