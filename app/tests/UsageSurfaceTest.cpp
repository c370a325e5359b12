// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/Usage/UsageSurface.hpp"

#include "UsageCollectorTestSupport.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/Localization/AppWordings.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "app/Usage/NodeDshLogReader.hpp"
#include "app/Usage/ToggleableQuotaProbe.hpp"
#include "app/Usage/UsageAlertNotifying.hpp"
#include "app/Usage/UsageCollector.hpp"
#include "app/Usage/UsageCollectorWiring.hpp"
#include "app/Usage/UsageCollectorWiringHost.hpp"
#include "app/Usage/UsageSettings.hpp"
#include "app/Usage/UsageSurfaceHost.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "db/KXDB.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Usage/UsageAgentID.hpp"
#include "kit/Usage/UsagePanelDataBuilder.hpp"
#include "kit/Usage/UsageQuotaSection.hpp"
#include "kit/tests/UsageSnapshotFixtures.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "store/Conversation/KXStoreProvider.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <atomic>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;
using platform::Async;

namespace {

// Answers each call with the same kind of window, so tests can tell from the counter alone how
// often the quota source was asked. The counter is mutable because observe is const, and atomic
// because a test may read it while a pool thread is probing.
class CountingProbe final : public UsageQuotaProbe {
public:
    mutable std::atomic<int> calls{0};
    std::string agentID() const override { return "claude"; }
    std::vector<std::string> roots(const AdapterEnvironment&) const override { return {"/nowhere"}; }
    // The environment is taken by value, so the coroutine frame owns its copy and does not depend
    // on the caller's object.
    Async<UsageQuotaObservation> observe(AdapterEnvironment env) const override {
        ++calls;
        UsageQuotaObservation observation;
        kit::UsageQuotaWindow window;
        window.id = "five-hour";
        // High enough for the alert test to get its alert with default settings. The window lasts
        // 300 minutes and resets two hours after the observation, so it is still open when the
        // alert is judged.
        window.usedPercent = 95;
        window.windowMinutes = 300;
        window.observedAt = env.now;
        window.resetsAt = env.now + hours(2);
        observation.windows.push_back(window);
        co_return observation;
    }
};

// Keeps identifier and title of each post and drops the body, which these tests do not compare.
class RecordingNotifier final : public UsageAlertNotifying {
public:
    int authorizations = 0;
    std::vector<std::pair<std::string, std::string>> posted; // identifier, title
    void requestAuthorization() override { ++authorizations; }
    void post(const std::string& identifier, const std::string& title, const std::string&) override {
        posted.emplace_back(identifier, title);
    }
};

// Plain fields stand behind the getters, so a test changes what the surface sees by assigning a
// field in the middle of a run. The collector, writer and database start out empty; the fixture
// fills in the collector, and tests add the others where they need them.
class FakeHost final : public UsageSurfaceHost {
public:
    bool reporting = true;
    std::shared_ptr<UsageCollector> collector;
    std::optional<UsageStoreWriter> writer;
    DaemonState state = DaemonState::running(7);
    DependencySnapshot installed;
    // Mutable because defaults() is const but hands out a reference through which settings are
    // written.
    mutable platform::InMemoryDefaultsStore store;
    std::shared_ptr<db::KXDB> database;
    std::vector<std::string> activity;
    int changes = 0;

    bool usageReportingEnabled() const override { return reporting; }
    std::shared_ptr<UsageCollector> usageCollector() const override { return collector; }
    std::optional<UsageStoreWriter> usageStoreWriter() const override { return writer; }
    DaemonState daemonState() const override { return state; }
    DependencySnapshot dependencies() const override { return installed; }
    platform::DefaultsStore& defaults() const override { return store; }
    std::shared_ptr<db::KXDB> accountDatabase() const override { return database; }
    std::optional<std::string> menuBarComputerName() const override { return "desk"; }
    // Answers false although this is a test, so code that asks behaves as in a normal process.
    bool isPreviewOrTestProcess() const override { return false; }
    void appendActivity(const std::string& line) override { activity.push_back(line); }
    void usageDataChanged() override { ++changes; }
};

// Wires a real collector and a real surface to fakes for the host, notifier, probe and time. The
// queue, clock, sleeper and host are declared before the surface because it and the collector
// refer to them; the transport's initializer also needs the sleeper. Changing the declaration
// order can leave references to objects that are not built yet or already gone.
struct SurfaceFixture : ::testing::Test {
    platform::MainQueue queue;
    // Alerts are judged at the real current time, so the collected windows must be current too.
    platform::ManualClock clock{time_point_cast<milliseconds>(system_clock::now())};
    platform::ManualSleeper sleeper{clock};
    zentrova::testing::TempDir dir{"surface"};
    FakeHost host;
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::shared_ptr<CountingProbe> probe = std::make_shared<CountingProbe>();
    std::shared_ptr<UsageSurface> surface;
    std::optional<UsageAccountContext> context;
    std::shared_ptr<zentrova::testing::MemoryKeyValueStore> transport =
        app::usagetest::relayStore(std::make_shared<std::atomic<app::usagetest::RelayMode>>(), sleeper);

    SurfaceFixture() {
        UsageAccountContext c;
        c.machineId = "m1";
        c.contentPublicKey = kit::testsupport::contentKeys().publicKey;
        context = c;
        UsageCollector::Configuration config;
        // An agent for the probe to report on; never collected here.
        config.adapters = {std::make_shared<app::usagetest::GatedAdapter>("claude")};
        config.quotaProbes = {probe};
        // Reads the member on each call, so a test that resets the context later makes the account
        // vanish for the running collector.
        config.contextProvider = [this] { return context; };
        config.transportFactory = [this](const UsageAccountContext&) { return transport; };
        config.fileSystem = std::make_shared<LocalUsageFileSystem>();
        config.executor = queue.executor();
        // The collector gets plain pointers to the clock and the sleeper. Both belong to the
        // fixture and have to outlive it.
        config.clock = &clock;
        config.sleeper = &sleeper;
        config.calendarProvider = [] { return domain::AppCalendar{}; };
        // The surface is not given the collector directly; it asks the host for it, so the host's
        // field has to be filled before the surface is used.
        host.collector = std::make_shared<UsageCollector>(config);
        surface = std::make_shared<UsageSurface>(host, notifier, queue.executor(), sleeper);
    }
    // Surface and collector go first, then the queue is drained, so work they left behind runs
    // while the clock, sleeper and host still exist.
    ~SurfaceFixture() override {
        surface.reset();
        host.collector.reset();
        queue.drain();
    }
    /// Drains until `done`; polls, since pool threads change what `done` reads without posting here.
    void until(const std::function<bool()>& done) {
        // The limit uses real time, as the manual clock stands still unless a test advances it. A
        // timeout fails the test but returns from this helper alone; the calling test carries on
        // with its next line.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!queue.runUntil(done, std::chrono::milliseconds(5)))
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "timed out";
    }
    // Runs a whole collection, which yields a section with the probe's window in it.
    void runOnce() {
        platform::runToCompletion(queue, [this]() -> Async<void> { co_await host.collector->runOnce(); });
    }
    // Asks the quota probes without a collection; that is enough for the collector to have a
    // snapshot.
    void probeOnce() {
        platform::runToCompletion(queue, [this]() -> Async<void> { co_await host.collector->probeQuotas(); });
    }
};

} // namespace

TEST_F(SurfaceFixture, MenuBarAndPanelShowTheSnapshotOnlyWhileReportingIsOn) {
    probeOnce();
    // Stops the test here if there is no snapshot, since the expectation below dereferences it.
    ASSERT_TRUE(host.collector->lastSnapshotV2());
    const auto now = clock.now();
    const auto shown = surface->menuBarUsagePresentation(now);
    // The expected value is built from the collector's own snapshot with the same time and the
    // same installed agents, so the comparison checks what the surface passes on, not how the
    // presentation is computed.
    EXPECT_EQ(shown, kit::UsageMenuBarPresentation::make(
                         kit::UsageQuotaSection::make(
                             host.collector->lastSnapshotV2()->agents,
                             {kit::UsageAgentID::connectable.begin(), kit::UsageAgentID::connectable.end()},
                             surface->usageInstalledAgentIDs(), now),
                         std::nullopt, true, now));
    const auto panelOn = surface->usagePanelData(kit::UsageSpendPeriod::today, now);

    // With reporting off and the daemon stopped, the collector still holds its snapshot. The empty
    // section expected below therefore shows that the surface leaves it out, not that the data is
    // gone.
    host.reporting = false;
    host.state = DaemonState::stopped();
    EXPECT_EQ(surface->menuBarUsagePresentation(now),
              kit::UsageMenuBarPresentation::make(kit::UsageQuotaSection::empty(), std::nullopt, false, now));
    // The panel is built without the snapshot.
    EXPECT_EQ(
        surface->usagePanelData(kit::UsageSpendPeriod::today, now),
        kit::UsagePanelDataBuilder::make(
            std::nullopt, {kit::UsageAgentID::connectable.begin(), kit::UsageAgentID::connectable.end()},
            surface->usageInstalledAgentIDs(), now, domain::AppCalendar::current(), kit::UsageRange::seven,
            std::nullopt, "desk", kit::UsageMenuBarTextMode::tightest, kit::UsageSpendPeriod::today));
    (void)panelOn;
}

TEST_F(SurfaceFixture, InstalledAgentsCountLoginMissingButNotChecking) {
    // The three states cover the cases: a tool without a login counts as installed, one still
    // being checked or missing does not.
    host.installed.others[AgentCLI::kimi] = InstallationState::loginMissing();
    host.installed.codex = InstallationState::checking();
    host.installed.claude = InstallationState::missing();
    auto installed = surface->usageInstalledAgentIDs();
    EXPECT_TRUE(installed.count("kimi"));
    EXPECT_FALSE(installed.count("codex"));
    EXPECT_FALSE(installed.count("claude"));
    // Sections that are ok or partial add their agents, others do not.
    probeOnce();
    ASSERT_TRUE(host.collector->lastSnapshotV2());
    // The set now joins two sources, installation states and snapshot sections. Kimi needs its own
    // term in the condition because its installation state keeps it in the set whatever its
    // section says.
    installed = surface->usageInstalledAgentIDs();
    for (const auto& section : host.collector->lastSnapshotV2()->agents)
        EXPECT_EQ(installed.count(section.agent) > 0, section.status == kit::UsageAgentStatus::ok ||
                                                          section.status == kit::UsageAgentStatus::partial ||
                                                          section.agent == "kimi")
            << section.agent;
}

TEST_F(SurfaceFixture, PopoverProbingRunsAtOnceThenEveryMinuteAndARestartReplacesTheLoop) {
    surface->startPopoverQuotaProbing();
    // Waiting for the sleeper as well as the call matters: time may be advanced only once the loop
    // is in its pause, or the advance could pass before there is anything to wake.
    until([&] { return probe->calls == 1 && sleeper.sleeperCount() == 1; });
    surface->startPopoverQuotaProbing();
    // A second start probes at once, giving call 2. One sleeper and not two shows that the pause
    // of the first loop has ended and the loops do not add up.
    until([&] { return probe->calls == 2 && sleeper.sleeperCount() == 1; });
    sleeper.advance(seconds(60));
    until([&] { return probe->calls == 3 && sleeper.sleeperCount() == 1; });
    // Draining after the stop lets the loop finish ending before time moves on. The next 60
    // seconds would otherwise be able to wake it; the count staying at 3 shows that nothing is
    // left to wake.
    surface->stopPopoverQuotaProbing();
    queue.drain();
    sleeper.advance(seconds(60));
    queue.drain();
    EXPECT_EQ(probe->calls, 3);
    EXPECT_FALSE(surface->isPopoverProbing());
}

TEST_F(SurfaceFixture, AlertsArePostedOncePerDedupeKey) {
    host.database = std::make_shared<db::KXDB>(dir / "kx.sqlite3", false, false);
    // The default alert settings apply, as this new database has none stored.
    runOnce(); // a collected section with the probe's 95 % window
    ASSERT_TRUE(host.collector->lastSnapshotV2());
    const auto snapshot = *host.collector->lastSnapshotV2();
    surface->deliverUsageAlerts(snapshot);
    ASSERT_EQ(notifier->posted.size(), 1u);
    // Searching backwards from position 0 can match at the very start alone, so this tests for a
    // prefix.
    EXPECT_EQ(notifier->posted[0].first.rfind("zentrova.usage.", 0), 0u);
    EXPECT_EQ(notifier->authorizations, 1);
    // The very same snapshot again gives the same dedupe key, so the number of posts stays at 1.
    surface->deliverUsageAlerts(snapshot);
    EXPECT_EQ(notifier->posted.size(), 1u);
    // Without a database there is nothing to evaluate against.
    host.database.reset();
    surface->deliverUsageAlerts(snapshot);
    EXPECT_EQ(notifier->posted.size(), 1u);
}

TEST_F(SurfaceFixture, AgentSwitchesAreStoredTwiceAndRestartOnlyARunningLoop) {
    host.database = std::make_shared<db::KXDB>(dir / "kx.sqlite3", false, false);
    surface->setUsageAgentEnabled("codex", false);
    // Storing a switch must not start collection by itself; the loop was not running before and is
    // not running now.
    EXPECT_FALSE(host.collector->isLoopRunning());
    EXPECT_EQ(host.store.value("usageAgentEnabled.codex"), platform::DefaultsValue(false));
    EXPECT_EQ(host.activity.back(), AppResources::tr("用量统计：") + "Codex" + AppResources::tr(" 已") +
                                        AppWordings::switchState(false));
    // Removing the legacy value leaves the database row as the one place that can say false, since
    // the default is on. This proves that the switch was written to both.
    host.store.remove("usageAgentEnabled.codex");
    EXPECT_FALSE(UsageSettings::boolValue("usage.agent_enabled.codex", "usageAgentEnabled.codex", host.store,
                                          host.database));

    // A loop counts as running during its initial one-hour wait too, so the restart can be seen
    // without any collection taking place.
    host.collector->start(hours(1)); // waiting before its first run
    surface->setUsageAgentEnabled("codex", true);
    EXPECT_TRUE(host.collector->isLoopRunning());
    EXPECT_EQ(host.activity.back(), AppResources::tr("用量统计：") + "Codex" + AppResources::tr(" 已") +
                                        AppWordings::switchState(true));
    // Ends the loop here, as the rest of the test reads settings and needs no collector.
    host.collector->stop();

    // The quota source has a separate switch from the agent: absent means on, a stored false means
    // off, and a value that is not a Boolean, such as the text "off", counts as absent and so
    // means on.
    EXPECT_TRUE(surface->isUsageQuotaSourceEnabled("codex"));
    host.store.set("usageQuotaSource.codex", false);
    EXPECT_FALSE(surface->isUsageQuotaSourceEnabled("codex"));
    host.store.set("usageQuotaSource.codex", "off");
    EXPECT_TRUE(surface->isUsageQuotaSourceEnabled("codex"));
}

TEST_F(SurfaceFixture, DeletingLocalDataReportsTheDatabaseStepAndStillRetracts) {
    probeOnce();
    ASSERT_TRUE(host.collector->lastSnapshotV2());
    context.reset(); // nothing to withdraw from: the collector still forgets what it had
    // The host has no writer yet, so the database step cannot succeed. That changes the wording of
    // the activity line but does not keep the collector from dropping its snapshot.
    surface->deleteLocalUsageData();
    // Comparing the whole list also shows that exactly one line was written. It is there as soon
    // as the call returns, before the rest of the deletion has run.
    EXPECT_EQ(host.activity, std::vector<std::string>{AppResources::tr(
                                 "已删除本机用量缓存并撤回云端快照（数据库清理失败，可重试）")});
    // The withdrawal finishes later on the queue, and the host's change counter marks its end.
    // Checking the snapshot before that would be too early.
    until([&] { return host.changes == 1; });
    EXPECT_FALSE(host.collector->lastSnapshotV2());

    auto database = std::make_shared<db::KXDB>(dir / "kx.sqlite3", false, false);
    // The callback holds its own shared pointer, so the database stays open for as long as the
    // writer exists. With it the database step succeeds and the line loses its note about a
    // failure.
    host.writer = UsageStoreWriter{[database] { return database; }, [this] { return clock.now(); }};
    surface->deleteLocalUsageData();
    EXPECT_EQ(host.activity.back(), AppResources::tr("已删除本机用量缓存并撤回云端快照"));
    until([&] { return host.changes == 2; });
}

TEST(ToggleableQuotaProbeTest, ADisabledSourceIsNeverAsked) {
    auto base = std::make_shared<CountingProbe>();
    bool enabled = false;
    // The switch is a callback that refers to the local variable, so flipping the variable later
    // changes the behaviour of this same probe.
    ToggleableQuotaProbe probe(base, [&] { return enabled; });
    // The agent's name is passed through from the wrapped probe even while the source is off.
    EXPECT_EQ(probe.agentID(), "claude");
    platform::MainQueue queue;
    const AdapterEnvironment env;
    UsageQuotaObservation seen;
    platform::runToCompletion(queue, [&]() -> Async<void> { seen = co_await probe.observe(env); });
    // A disabled source answers with a fixed reason, no windows and transient false, and the
    // wrapped probe's counter stays at 0. Once enabled, the call goes through and its one window
    // comes back.
    EXPECT_EQ(seen.reason, "source-disabled");
    EXPECT_TRUE(seen.windows.empty());
    EXPECT_FALSE(seen.transient);
    EXPECT_EQ(base->calls, 0);
    enabled = true;
    platform::runToCompletion(queue, [&]() -> Async<void> { seen = co_await probe.observe(env); });
    EXPECT_EQ(base->calls, 1);
    EXPECT_EQ(seen.windows.size(), 1u);
}

namespace {

// Points home and server at places that offer nothing to collect or reach, and counts what the
// wiring reports back. Status changes are kept as a list so a test can compare its length before
// and after an event.
class FakeWiringHost final : public UsageCollectorWiringHost {
public:
    mutable platform::InMemoryDefaultsStore store;
    std::vector<UsageReportStatus> statuses;
    int syncs = 0;
    platform::DefaultsStore& defaults() const override { return store; }
    std::filesystem::path peltoHome() const override { return "/nonexistent-home"; }
    platform::Url serverURL() const override { return *platform::Url::parse("http://127.0.0.1:9"); }
    bool showUsageProjectNames() const override { return false; }
    bool runsUsageSystemServices() const override { return false; }
    std::optional<std::filesystem::path> resourceDirectory() const override { return std::nullopt; }
    void usageStatusChanged(const UsageReportStatus& status) override { statuses.push_back(status); }
    void appendActivity(const std::string&) override {}
    void syncUsageCollector() override { ++syncs; }
};

// Keeps the order of the adapters, so comparing the result with a list checks their sequence as
// well as their presence.
std::vector<std::string> idsOf(const std::vector<std::shared_ptr<const UsageAdapter>>& adapters) {
    std::vector<std::string> ids;
    for (const auto& adapter : adapters)
        ids.push_back(adapter->agentID());
    return ids;
}

} // namespace

TEST(UsageCollectorWiringTest, SwitchesChooseAdaptersAndProbes) {
    platform::InMemoryDefaultsStore defaults;
    const auto noRuntime =
        std::make_shared<NodeDshLogReader>(platform::SystemSleeper::shared(), std::nullopt);
    // With no setting stored, the experimental adapters are included, and dsh is listed even
    // though its log reader was given no runtime. The text "no" is not a Boolean and changes
    // nothing; a stored false leaves codex and kimi.
    EXPECT_EQ(idsOf(UsageCollectorWiring::extraAdapters(nullptr, defaults, noRuntime)),
              (std::vector<std::string>{"codex", "kimi", "opencode", "hermes", "dsh", "openclaw"}));
    defaults.set("usageExperimentalAdapters", "no");
    EXPECT_EQ(UsageCollectorWiring::extraAdapters(nullptr, defaults, noRuntime).size(), 6u);
    defaults.set("usageExperimentalAdapters", false);
    EXPECT_EQ(idsOf(UsageCollectorWiring::extraAdapters(nullptr, defaults, noRuntime)),
              (std::vector<std::string>{"codex", "kimi"}));

    auto shared = std::make_shared<platform::InMemoryDefaultsStore>();
    const auto probes = UsageCollectorWiring::quotaProbes(shared);
    ASSERT_EQ(probes.size(), 4u);
    EXPECT_EQ(probes[0]->agentID(), "codex");
    // Set after the probes were built, yet it takes effect below: each switched probe looks up its
    // setting when it is asked, not when it is created.
    shared->set("usageQuotaSource.claude", false);
    platform::MainQueue queue;
    AdapterEnvironment env;
    env.home = "/nonexistent";
    env.fileSystem = std::make_shared<LocalUsageFileSystem>();
    // The reason is optional because an observation that has windows need not carry one; an absent
    // reason would show up here as an empty entry.
    std::vector<std::optional<std::string>> reasons;
    for (const auto& probe : probes) {
        // Declared inside the loop so that no result of the previous probe can leak into the next
        // one.
        UsageQuotaObservation seen;
        platform::runToCompletion(queue, [&]() -> Async<void> { seen = co_await probe->observe(env); });
        reasons.push_back(seen.reason);
    }
    // The Codex switch is absent: on, and its probe looks (and finds nothing); both Claude probes are off.
    // The Kimi probe has no switch.
    EXPECT_EQ(reasons, (std::vector<std::optional<std::string>>{"codex-not-observed", "source-disabled",
                                                                "source-disabled", "not-offered"}));
}

TEST(UsageCollectorWiringTest, UnderTestsThereIsNoWriterAndAWakeRestartsOnlyARunningLoop) {
    platform::MainQueue queue;
    // The options hold plain pointers to the center and an executor of the queue. Both are
    // declared before the wired parts and so outlive them.
    platform::NotificationCenter center;
    auto host = std::make_shared<FakeWiringHost>();
    auto defaults = std::make_shared<platform::InMemoryDefaultsStore>();
    UsageCollectorWiring::Options options;
    options.httpSession = kit::PeltoAPI::defaultSession();
    options.executor = queue.executor();
    options.notifications = &center;
    options.clock = &platform::SystemClock::shared();
    options.sleeper = testsupport::systemSleeper();
    options.storeProvider = &store::KXStoreProvider::shared();
    auto parts = UsageCollectorWiring::configure(host, nullptr, defaults, options);
    ASSERT_TRUE(parts.collector);
    EXPECT_FALSE(parts.storeWriter);
    // Configuring asks the host once to bring the collector in line with its settings; it does not
    // start the loop itself, as the first wake below shows.
    EXPECT_EQ(host->syncs, 1);
    // Claude comes first, followed by the extra adapters in their own order.
    EXPECT_EQ(parts.collector->agentIDs(),
              (std::vector<std::string>{"claude", "codex", "kimi", "opencode", "hermes", "dsh", "openclaw"}));

    // Waking with no loop running must leave it so; otherwise a wake would turn on collection that
    // had been stopped.
    center.post(UsageCollectorWiring::didWakeNotification);
    queue.drain();
    EXPECT_FALSE(parts.collector->isLoopRunning());
    parts.collector->start(hours(1));
    // Lets the status reports of the start itself arrive before they are counted, so a larger
    // number afterwards can be put down to the wake.
    queue.drain();
    const auto before = host->statuses.size();
    center.post(UsageCollectorWiring::didWakeNotification);
    queue.drain();
    EXPECT_TRUE(parts.collector->isLoopRunning());
    EXPECT_GT(host->statuses.size(), before); // the restart reported its status through the host
    // Stops the loop and releases the collector while the queue still exists, then drains what the
    // stop left queued, so nothing runs later against objects that are gone.
    parts.collector->stop();
    parts.collector.reset();
    queue.drain();
}
