// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/Usage/UsageSurface.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/Localization/AppWordings.hpp"
#include "app/Usage/UsageAlertNotifying.hpp"
#include "app/Usage/UsageAlertStore.hpp"
#include "app/Usage/UsageCollector.hpp"
#include "app/Usage/UsageSettings.hpp"
#include "app/Usage/UsageSurfaceHost.hpp"
#include "db/KXDB.hpp"
#include "kit/Usage/UsageAgentDisplay.hpp"
#include "kit/Usage/UsageAgentID.hpp"
#include "kit/Usage/UsagePanelDataBuilder.hpp"
#include "kit/Usage/UsageQuotaSection.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "store/Usage/UsageStoreCore.hpp"

#include <chrono>

namespace zentrova::app {

using platform::Async;

namespace {

std::vector<std::string> connectableAgents() {
    return {kit::UsageAgentID::connectable.begin(), kit::UsageAgentID::connectable.end()};
}

// The two steps run one after the other, so an exception from the quota probe ends the refresh
// before `runOnce` starts. The collector is taken by value to keep it alive in the coroutine frame
// across both waits.
Async<void> refresh(std::shared_ptr<UsageCollector> collector) {
    co_await collector->probeQuotas();
    co_await collector->runOnce();
}

} // namespace

// The sleeper is kept by address and also handed to the probe loop, so it must outlive both the
// surface and a loop still sleeping on it.
UsageSurface::UsageSurface(UsageSurfaceHost& host, std::shared_ptr<UsageAlertNotifying> notifier,
                           platform::Executor executor, platform::Sleeper& sleeper)
    : host_(host)
    , notifier_(std::move(notifier))
    , executor_(std::move(executor))
    , sleeper_(&sleeper) {}

// The loop holds the surface only weakly, so it can still be asleep when the surface goes;
// cancelling here spares it from waiting out the pause.
UsageSurface::~UsageSurface() {
    popoverQuotaProbeTask_.cancel();
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::string>& UsageSurface::usageAdapterAgents() {
    static const std::vector<std::string> agents = {"claude",   "codex",  "dsh",     "kimi",
                                                    "opencode", "hermes", "openclaw"};
    return agents;
}

kit::UsageMenuBarPresentation UsageSurface::menuBarUsagePresentation(kit::UsageDate now) const {
    const bool enabled = host_.usageReportingEnabled();
    const auto collector = host_.usageCollector();
    // The section stays empty and the cost absent when reporting is off or no snapshot exists yet;
    // the daemon's connection state is passed on either way.
    kit::UsageQuotaSection quota = kit::UsageQuotaSection::empty();
    std::optional<double> todayCost;
    if (enabled && collector && collector->lastSnapshotV2()) {
        const auto& snapshot = *collector->lastSnapshotV2();
        quota =
            kit::UsageQuotaSection::make(snapshot.agents, connectableAgents(), usageInstalledAgentIDs(), now);
        const auto zone = domain::AppCalendar::current().timeZoneID;
        // The sum stays absent until a section reports a cost for today, which keeps "no cost
        // known" apart from a cost of 0. With sections giving 1.25, nothing and 0.50, the result
        // is 1.75.
        for (const auto& section : snapshot.agents)
            if (const auto today = section.currentToday(now, zone); today && today->costUSD)
                todayCost = todayCost.value_or(0) + *today->costUSD;
    }
    const auto state = host_.daemonState();
    const bool connected = state.is(DaemonState::Kind::running) || state.is(DaemonState::Kind::external);
    return kit::UsageMenuBarPresentation::make(quota, todayCost, connected, now);
}

void UsageSurface::refreshUsageNow() {
    if (host_.isPreviewOrTestProcess())
        return;
    auto collector = host_.usageCollector();
    if (!collector)
        return;
    platform::Runtime::spawn(executor_, [collector] { return refresh(collector); });
}

// Static, with its state passed by value, so that the coroutine frame owns what it needs and does
// not depend on the surface or on the lambda that started it. It ends by cancellation, or quietly
// once the surface or its collector is gone.
Async<void> UsageSurface::probeLoop(std::weak_ptr<UsageSurface> weak, platform::Sleeper* sleeper) {
    for (;;) {
        co_await platform::throwIfCancelled();
        {
            // The strong reference lasts for one probe only. This block must close before the
            // sleep, or the loop would keep the surface alive through each pause and its
            // destructor could not run.
            const auto self = weak.lock();
            if (!self)
                co_return;
            const auto collector = self->host_.usageCollector();
            if (!collector)
                co_return;
            co_await collector->probeQuotas();
        }
        // The pause starts after the probe has finished, so a probe taking 5 seconds puts the next
        // one about 65 seconds after the start of the last.
        co_await sleeper->sleep(std::chrono::seconds(60));
    }
}

void UsageSurface::startPopoverQuotaProbing() {
    if (host_.isPreviewOrTestProcess() || !host_.usageCollector())
        return;
    // An earlier loop is cancelled before its handle is replaced, so repeated calls do not leave
    // several loops running uncancelled.
    popoverQuotaProbeTask_.cancel();
    popoverQuotaProbeTask_ = {};
    std::weak_ptr<UsageSurface> weak = weak_from_this();
    auto* sleeper = sleeper_;
    popoverQuotaProbeTask_ =
        platform::Runtime::spawn(executor_, [weak, sleeper] { return probeLoop(weak, sleeper); });
}

void UsageSurface::stopPopoverQuotaProbing() {
    popoverQuotaProbeTask_.cancel();
    popoverQuotaProbeTask_ = {};
}

bool UsageSurface::isPopoverProbing() const {
    // A loop that ended by itself, for instance because the collector went away, still leaves its
    // handle here, so holding a handle is not enough to count as probing.
    return popoverQuotaProbeTask_.isValid() && !popoverQuotaProbeTask_.isFinished() &&
           !popoverQuotaProbeTask_.isCancelled();
}

void UsageSurface::deliverUsageAlerts(const kit::UsageSnapshotV2& snapshot) {
    if (host_.isPreviewOrTestProcess() || !notifier_)
        return;
    const UsageAlertStore store{host_.accountDatabase(), snapshot.machineId};
    const auto alerts = store.evaluate(snapshot, std::chrono::system_clock::now());
    if (alerts.empty())
        return;
    // Permission is requested only once there is something to post. The identifier is built from
    // the alert's dedupe key, so the same key always gives the same identifier.
    notifier_->requestAuthorization();
    for (const auto& alert : alerts)
        notifier_->post(alertIdentifierPrefix + alert.alert.dedupeKey, alert.alert.title, alert.alert.body);
}

// Joins two signs of installation: the dependency check and the last snapshot. An agent whose tool
// needs an upgrade or a login counts as installed, and so does one the check missed but whose
// section is ok or partial. The set absorbs agents found both ways.
std::set<std::string> UsageSurface::usageInstalledAgentIDs() const {
    std::set<std::string> installed;
    const auto dependencies = host_.dependencies();
    for (const auto agent : AgentCLIs::all()) {
        const auto kind = dependencies[agent].kind;
        if (kind == InstallationState::Kind::available || kind == InstallationState::Kind::upgradeRequired ||
            kind == InstallationState::Kind::loginMissing)
            installed.insert(AgentCLIs::rawValue(agent));
    }
    if (const auto collector = host_.usageCollector(); collector && collector->lastSnapshotV2())
        for (const auto& section : collector->lastSnapshotV2()->agents)
            if (section.status == kit::UsageAgentStatus::ok ||
                section.status == kit::UsageAgentStatus::partial)
                installed.insert(section.agent);
    return installed;
}

kit::UsagePanelData UsageSurface::usagePanelData(kit::UsageSpendPeriod spendPeriod,
                                                 kit::UsageDate now) const {
    // Left empty when reporting is off, even if the collector still holds a snapshot; the panel is
    // then built without usage data.
    std::optional<kit::UsageSnapshotV2> snapshot;
    if (host_.usageReportingEnabled())
        if (const auto collector = host_.usageCollector())
            snapshot = collector->lastSnapshotV2();
    return kit::UsagePanelDataBuilder::make(snapshot, connectableAgents(), usageInstalledAgentIDs(), now,
                                            domain::AppCalendar::current(), kit::UsageRange::seven,
                                            std::nullopt, host_.menuBarComputerName(),
                                            kit::UsageMenuBarTextMode::tightest, spendPeriod);
}

void UsageSurface::setUsageAgentEnabled(const std::string& agentID, bool enabled) {
    UsageSettings::setBool(UsageSettings::agentSettingKey(agentID), UsageSettings::agentLegacyKey(agentID),
                           enabled, host_.defaults(), host_.accountDatabase(),
                           std::chrono::system_clock::now());
    // Runs after the switch is stored, so settings read by the restarted loop already hold the new
    // value. A loop that is not running is left stopped.
    if (const auto collector = host_.usageCollector(); collector && collector->isLoopRunning())
        collector->start(std::chrono::seconds(0));
    host_.appendActivity(AppResources::tr("用量统计：") + kit::UsageAgentDisplay::name(agentID) +
                         AppResources::tr(" 已") + AppWordings::switchState(enabled));
}

// Reads the defaults store alone, unlike the agent switch, which also has a database row. A
// missing or non-Boolean value means enabled.
bool UsageSurface::isUsageQuotaSourceEnabled(const std::string& agentID) const {
    if (const auto value = host_.defaults().value("usageQuotaSource." + agentID))
        if (const bool* flag = value->asBool())
            return *flag;
    return true;
}

Async<void> UsageSurface::retractAfterDeletion(std::weak_ptr<UsageSurface> weak) {
    // The collector is held on its own, so a withdrawal can finish even if the surface goes away
    // meanwhile. The surface is therefore locked again afterwards, before the host is told
    // anything.
    std::shared_ptr<UsageCollector> collector;
    if (const auto self = weak.lock())
        collector = self->host_.usageCollector();
    if (collector)
        co_await collector->retract();
    const auto self = weak.lock();
    if (!self)
        co_return;
    if (collector && collector->hasPendingWithdrawal())
        self->host_.appendActivity(AppResources::tr("云端用量快照撤回未完成，将自动重试"));
    self->host_.usageDataChanged();
}

std::string UsageSurface::deleteLocalUsageData() {
    // Stays false without a writer or an open database too, so these cases give the same message
    // as a failed cleanup.
    bool ok = false;
    if (const auto writer = host_.usageStoreWriter(); writer && writer->database)
        if (const auto database = writer->database()) {
            try {
                auto clock = writer->now;
                store::UsageStoreCore(*database, domain::AppCalendar::current(), [clock] {
                    return clock();
                }).deleteAllUsageData();
                ok = true;
            } catch (const std::exception&) {
                ok = false;
            }
        }
    std::weak_ptr<UsageSurface> weak = weak_from_this();
    // The withdrawal runs in the background and is started whether or not the local cleanup
    // succeeded; the returned line does not wait for it. A withdrawal still pending gets its own
    // activity entry later.
    platform::Runtime::spawn(executor_, [weak] { return retractAfterDeletion(weak); });
    auto line = AppResources::tr(ok ? "已删除本机用量缓存并撤回云端快照"
                                    : "已删除本机用量缓存并撤回云端快照（数据库清理失败，可重试）");
    host_.appendActivity(line);
    return line;
}

} // namespace zentrova::app
