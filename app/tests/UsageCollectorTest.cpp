// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/Usage/UsageCollector.hpp"

#include "UsageCollectorTestSupport.hpp"
#include "app/Usage/AdapterError.hpp"
#include "app/Usage/CCUsageError.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "app/Usage/UsageCollectorError.hpp"
#include "app/Usage/UsagePendingWithdrawals.hpp"
#include "db/KXDB.hpp"
#include "kit/Usage/UsagePublishError.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "kit/tests/UsageSnapshotFixtures.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "store/Usage/UsageStoreCore.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;
using platform::Async;
using namespace zentrova::app::usagetest;

namespace {

// Drives the collector with an in-memory relay and virtual time. A test fills adapters, probes,
// writer and pending, calls make, then alternates between until, which lets queued work proceed,
// and sleeper.advance, which releases waits. Statuses and problems record what the callbacks
// received, in order.
struct CollectorFixture : ::testing::Test {
    platform::MainQueue queue;
    // 04:00 UTC is noon in Shanghai, the zone make configures, so short advances stay within the
    // same local day.
    platform::ManualClock clock{sys_days(2026y / September / 27) + hours(4)};
    platform::ManualSleeper sleeper{clock};
    // Shared with the store, so a test can change how the relay behaves after the collector has
    // been made; atomic because it can be read off the test's thread.
    std::shared_ptr<std::atomic<RelayMode>> relayMode =
        std::make_shared<std::atomic<RelayMode>>(RelayMode::answer);
    std::shared_ptr<zentrova::testing::MemoryKeyValueStore> transport = relayStore(relayMode, sleeper);
    // Read anew through the provider; resetting it stands for an unpaired account.
    std::optional<UsageAccountContext> context;
    std::atomic<bool> names{false};
    std::vector<UsageReportStatus> statuses;
    std::vector<std::string> problems;
    std::vector<std::shared_ptr<GatedAdapter>> adapters;
    std::vector<std::shared_ptr<const UsageQuotaProbe>> probes;
    std::optional<UsageStoreWriter> writer;
    std::shared_ptr<UsagePendingWithdrawals> pending;
    std::shared_ptr<UsageCollector> collector;

    CollectorFixture() {
        UsageAccountContext c;
        // No connection is made to this address, since the factory supplies the in-memory store.
        // It matters as the server recorded with a pending withdrawal.
        c.serverURL = *platform::Url::parse("http://127.0.0.1:9");
        c.token = "t";
        c.contentPublicKey = kit::testsupport::contentKeys().publicKey;
        c.machineId = "m1";
        context = c;
    }
    // The body runs before the members are destroyed, so work left on the queue can still use them
    // while it is drained.
    ~CollectorFixture() override {
        collector.reset();
        queue.drain();
    }

    // Copies adapters, probes, writer and pending into the configuration, so these have to be set
    // before the call. Context and names are read through callbacks and may change afterwards.
    void make() {
        UsageCollector::Configuration config;
        config.adapters.assign(adapters.begin(), adapters.end());
        config.quotaProbes = probes;
        config.contextProvider = [this] { return context; };
        config.transportFactory = [this](const UsageAccountContext&) { return transport; };
        config.showProjectNames = [this] { return names.load(); };
        config.onStatus = [this](const UsageReportStatus& s) { statuses.push_back(s); };
        config.onProblem = [this](const std::string& p) { problems.push_back(p); };
        config.fileSystem = std::make_shared<LocalUsageFileSystem>();
        config.home = "/nowhere";
        config.calendarProvider = [] { return domain::AppCalendar{"gregorian", "Asia/Shanghai"}; };
        config.storeWriter = writer;
        config.loadProvider = [] { return UsageLoadSample{}; };
        config.pendingWithdrawals = pending;
        config.executor = queue.executor();
        config.clock = &clock;
        config.sleeper = &sleeper;
        collector = std::make_shared<UsageCollector>(config);
    }

    /// Drains until `done` while only virtual time could move things on.
    /// Drains until `done`; polls, since pool threads change what `done` reads without posting here.
    void until(const std::function<bool()>& done) {
        // A real-time guard against hanging; the manual clock would not move while this polls.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!queue.runUntil(done, std::chrono::milliseconds(5)))
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "timed out";
    }
    /// The loop's waits so far, in seconds.
    std::vector<double> waits() const {
        std::vector<double> out;
        for (auto d : sleeper.requested())
            if (d != seconds(10)) // the adapters' gates
                out.push_back(duration<double>(d).count());
        return out;
    }
    std::size_t waitCount() const { return waits().size(); }
    /// Runs `operation` on the queue to its end.
    void run(std::function<Async<void>()> operation) {
        platform::runToCompletion(queue, std::move(operation));
    }
};

} // namespace

TEST_F(CollectorFixture, FailuresBackOffFrom60To1800SecondsAndASuccessResets) {
    adapters.push_back(std::make_shared<GatedAdapter>("claude"));
    const auto paired = context;
    context.reset();
    make();
    // The zero start delay adds no wait to the list, so its first entry is the first back-off.
    collector->start(0s);
    // Each failure doubles the wait: 60, 120, 240, 480, 960. The next doubling would be 1920,
    // which the limit cuts to 1800, and it stays there.
    const std::vector<double> backOff = {60, 120, 240, 480, 960, 1800, 1800};
    for (std::size_t i = 0; i < backOff.size(); ++i) {
        // Both conditions are needed: the count shows that the next wait was requested, and the
        // sleeper count that it is in place for advance to release.
        until([&] { return waitCount() == i + 1 && sleeper.sleeperCount() == 1; });
        // The last wait is left standing, so that the account can be paired before the run that
        // follows it.
        if (i + 1 < backOff.size())
            sleeper.advance(duration_cast<nanoseconds>(duration<double>(backOff[i])));
    }
    EXPECT_EQ(waits(), backOff);
    // The same message reached the problem callback once.
    EXPECT_EQ(problems, std::vector<std::string>{tr("尚未绑定账号")});
    EXPECT_EQ(collector->status().errorMessage, tr("尚未绑定账号"));

    // Set before time moves, because the run released by the advance asks for the context.
    context = paired;
    sleeper.advance(seconds(1800));
    until([&] { return waitCount() == backOff.size() + 1 && sleeper.sleeperCount() == 1; });
    EXPECT_EQ(waits().back(), 300);
    EXPECT_FALSE(collector->status().errorMessage);
    // The clock is manual and has not moved since the run was released, so the times match
    // exactly.
    EXPECT_EQ(collector->status().lastReportAt, clock.now());
    EXPECT_EQ(collector->status().todayTokens, 1 + 2 + 4); // fresh tokens: input, output, cache writes

    // After the reset the first failure waits 60 s again; a context without machine says so.
    context->machineId.clear();
    sleeper.advance(seconds(300));
    until([&] { return waitCount() == backOff.size() + 2 && sleeper.sleeperCount() == 1; });
    EXPECT_EQ(waits().back(), 60);
    EXPECT_EQ(problems.back(), tr("等待后台服务注册本机"));
}

// The adapter is given the sleeper, so its collection stays parked for 10 s. That holds the first
// run open while a second call and a start arrive.
TEST_F(CollectorFixture, ARunInFlightIsJoinedAndKeptByAStartWithTheSameSettings) {
    adapters.push_back(std::make_shared<GatedAdapter>("claude", &sleeper));
    make();
    std::optional<nanoseconds> first, second;
    auto a = platform::Runtime::spawn(queue.executor(),
                                      [&]() -> Async<void> { first = co_await collector->runOnce(); });
    // Waits until the run is inside the adapter; otherwise the second call might not find a run to
    // join.
    until([&] { return adapters[0]->collects == 1 && sleeper.sleeperCount() == 1; });
    auto b = platform::Runtime::spawn(queue.executor(),
                                      [&]() -> Async<void> { second = co_await collector->runOnce(); });
    collector->start(0s); // same settings: the run stays
    // Lets the second call and the loop reach the collector while the first run is still parked.
    queue.drain();
    sleeper.advance(seconds(10));
    // Both callers have their result and the loop has begun its own wait, so a further collection
    // would have shown by now.
    until([&] { return first && second && waitCount() == 1; });
    EXPECT_EQ(*first, seconds(300));
    EXPECT_EQ(*second, seconds(300));
    // One collection served the two calls and the loop.
    EXPECT_EQ(adapters[0]->collects, 1);
}

TEST_F(CollectorFixture, AStopAtQuitReturnsOnceTheCancelledRunHasEnded) {
    adapters.push_back(std::make_shared<GatedAdapter>("claude", &sleeper));
    make();
    collector->start(0s);
    until([&] { return adapters[0]->collects == 1 && sleeper.sleeperCount() == 1; });
    // The test does not advance time, so the call returns because the cancelled run ended, not
    // because the 6 s ran out.
    run([this]() -> Async<void> { co_await collector->stopAndSettle(6s); });
    // Checked straight after the return: the adapter had finished its cleanup by then, which is
    // what waiting for the run guarantees.
    EXPECT_TRUE(adapters[0]->cleanedUpAfterCancel);
    EXPECT_FALSE(collector->status().enabled);
    // Nothing in flight: at once.
    run([this]() -> Async<void> { co_await collector->stopAndSettle(6s); });
}

TEST_F(CollectorFixture, ChangedSettingsCancelTheRunAndDiscardIt) {
    adapters.push_back(std::make_shared<GatedAdapter>("claude", &sleeper));
    make();
    collector->start(0s);
    until([&] { return adapters[0]->collects == 1 && sleeper.sleeperCount() == 1; });
    const auto statusesBefore = statuses.size();
    // This is the changed setting. Without it the second start would count as the same and keep
    // the run.
    names = true;
    collector->start(0s);
    // A second collection shows that a new run began instead of the first one being joined.
    until([&] { return adapters[0]->collects == 2; });
    // The first run was cancelled: its status reports stopped at "running"; the new loop's run is the
    // one that finishes.
    EXPECT_TRUE(collector->status().isRunning);
    EXPECT_GT(statuses.size(), statusesBefore);
    // One sleeper means that the gate of the cancelled run is gone and the one left belongs to the
    // new run.
    until([&] { return sleeper.sleeperCount() == 1; });
    sleeper.advance(seconds(10));
    until([&] { return waitCount() == 1; });
    // Still two: the cancelled run was not taken up again.
    EXPECT_EQ(adapters[0]->collects, 2);
    ASSERT_TRUE(collector->lastSnapshotV2());
    EXPECT_FALSE(collector->status().isRunning);
}

TEST_F(CollectorFixture, AgentsWithoutSourceOrQuotaStayLocalAndAdapterProblemsAreAnnouncedOnce) {
    zentrova::testing::TempDir dir{"collector"};
    auto database = std::make_shared<db::KXDB>(dir / "kx.sqlite3", false, false);
    writer = UsageStoreWriter{[&] { return database; }, [&] { return clock.now(); }};
    adapters.push_back(std::make_shared<GatedAdapter>("claude"));
    adapters.push_back(std::make_shared<GatedAdapter>("codex"));
    adapters.push_back(std::make_shared<GatedAdapter>("kimi"));
    adapters.push_back(std::make_shared<GatedAdapter>("dsh"));
    // Both codex and kimi lack a source, but kimi has a quota window, and that alone gets it
    // published. dsh throws, and its section is published all the same.
    adapters[1]->status = kit::UsageAgentStatus::noSource;
    adapters[2]->status = kit::UsageAgentStatus::noSource;
    adapters[2]->withWindow = true;
    adapters[3]->error = std::make_exception_ptr(AdapterError(AdapterError::Code::sourceLocked));
    make();
    // The second round repeats the same problem, which is what the single announcement at the end
    // is tested against.
    for (int round = 0; round < 2; ++round) {
        std::optional<nanoseconds> delay;
        run([&]() -> Async<void> { delay = co_await collector->runOnce(); });
        // One failing adapter does not fail the run, so the wait stays at 300 s.
        ASSERT_EQ(delay, seconds(300));
    }
    const auto& published = *collector->lastSnapshotV2();
    EXPECT_FALSE(published.section("codex"));
    EXPECT_TRUE(published.section("kimi"));
    EXPECT_TRUE(published.section("dsh"));
    EXPECT_TRUE(transport->has(kit::UsageSnapshotV2::key("m1")));
    // No adapter here supplies a legacy snapshot, so the older key is not written.
    EXPECT_FALSE(transport->has(kit::UsageSnapshot::key("m1")));
    // The store keeps every agent, the unpublished one included.
    const auto stored =
        store::UsageStoreCore(*database, domain::AppCalendar{"gregorian", "Asia/Shanghai"}, [&] {
            return clock.now();
        }).readSnapshot("m1");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->section("codex"));
    // Two runs with the same failing adapter: announced once.
    EXPECT_EQ(problems, std::vector<std::string>{"dsh：" + tr("数据库正被占用，稍后自动重试")});
}

TEST_F(CollectorFixture, APublishingFailureFailsTheRunAfterTheStoreWrite) {
    zentrova::testing::TempDir dir{"collector"};
    auto database = std::make_shared<db::KXDB>(dir / "kx.sqlite3", false, false);
    writer = UsageStoreWriter{[&] { return database; }, [&] { return clock.now(); }};
    adapters.push_back(std::make_shared<GatedAdapter>("claude"));
    // The legacy snapshot makes the second run publish the older format as well.
    adapters[0]->legacy = kit::testsupport::sampleSnapshot("m1");
    *relayMode = RelayMode::fail;
    make();
    std::optional<nanoseconds> delay;
    run([&]() -> Async<void> { delay = co_await collector->runOnce(); });
    EXPECT_EQ(delay, seconds(60));
    EXPECT_EQ(collector->status().errorMessage, tr("服务器返回错误（%lld）", 503));
    // The failed publication leaves no last snapshot, although the store below already has the
    // data.
    EXPECT_FALSE(collector->lastSnapshotV2());
    // Finding the snapshot here proves the order: the store is written before publishing and keeps
    // its copy when the relay fails.
    EXPECT_TRUE(store::UsageStoreCore(*database, domain::AppCalendar{}, [&] {
                    return clock.now();
                }).readSnapshot("m1"));

    // With the relay back the older format is published too, and today's tokens come from it.
    *relayMode = RelayMode::answer;
    run([&]() -> Async<void> { delay = co_await collector->runOnce(); });
    EXPECT_EQ(delay, seconds(300));
    EXPECT_TRUE(transport->has(kit::UsageSnapshot::key("m1")));
    // 60 from the legacy sample, where the adapter's own counts of 1, 2 and 4 would have given 7.
    EXPECT_EQ(collector->status().todayTokens, 10 + 20 + 30);
}

TEST_F(CollectorFixture, AQuotaPassBuildsAndStoresASnapshotButPublishesNothing) {
    zentrova::testing::TempDir dir{"collector"};
    auto database = std::make_shared<db::KXDB>(dir / "kx.sqlite3", false, false);
    writer = UsageStoreWriter{[&] { return database; }, [&] { return clock.now(); }};
    adapters.push_back(std::make_shared<GatedAdapter>("claude"));
    probes.push_back(std::make_shared<FixedProbe>());
    make();
    run([&]() -> Async<void> { co_await collector->probeQuotas(); });
    ASSERT_TRUE(collector->lastSnapshotV2());
    const auto& snapshot = *collector->lastSnapshotV2();
    EXPECT_EQ(snapshot.schemaVersion, 2);
    EXPECT_EQ(snapshot.machineId, "m1");
    EXPECT_EQ(snapshot.collectedAt, clock.now());
    ASSERT_TRUE(snapshot.section("claude"));
    // The adapter is not set to give a window, so this one comes from the probe.
    ASSERT_EQ(snapshot.section("claude")->windows.size(), 1u);
    // The snapshot stays on this machine: nothing is put on the relay, and the status callback is
    // not called either.
    EXPECT_EQ(transport->count("put"), 0);
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(store::UsageStoreCore(*database, domain::AppCalendar{}, [&] {
                    return clock.now();
                }).readSnapshot("m1"));
}

TEST_F(CollectorFixture, AWithdrawalFromASilentRelayEndsAfterFiveSecondsAndIsRetriedUntilConfirmed) {
    zentrova::testing::TempDir dir{"collector"};
    // Has to exist before make, which hands the pointer to the collector.
    pending = std::make_shared<UsagePendingWithdrawals>(dir / "pending.json");
    adapters.push_back(std::make_shared<GatedAdapter>("claude"));
    make();
    // Publishes first, so that there is a key to withdraw and a report time to clear.
    run([&]() -> Async<void> { co_await collector->runOnce(); });
    ASSERT_TRUE(transport->has(kit::UsageSnapshotV2::key("m1")));
    ASSERT_TRUE(collector->status().lastReportAt);

    *relayMode = RelayMode::silent;
    bool done = false;
    platform::Runtime::spawn(queue.executor(), [&]() -> Async<void> {
        co_await collector->retract();
        done = true;
    });
    until([&] { return sleeper.sleeperCount() == 2; }); // the limit and the unanswered request
    // One millisecond short of the limit. Draining afterwards gives anything already due the
    // chance to run, so the check that follows is meaningful.
    sleeper.advance(milliseconds(4999));
    queue.drain();
    EXPECT_FALSE(done);
    // Brings the total to exactly 5000 ms, where the limit ends the withdrawal.
    sleeper.advance(milliseconds(1));
    until([&] { return done; });
    // The local status and snapshot are cleared although the relay never confirmed; only the
    // pending entry remembers the work left.
    EXPECT_FALSE(collector->status().lastReportAt);
    EXPECT_FALSE(collector->lastSnapshotV2());
    EXPECT_TRUE(collector->hasPendingWithdrawal());
    // The entry names server and machine, which is how a later run recognises that the withdrawal
    // is its own to repeat.
    EXPECT_EQ(pending->entries(),
              (std::vector<UsagePendingWithdrawals::Entry>{{"http://127.0.0.1:9", "m1"}}));
    // The mask leaves the permission bits, which have to be exactly read and write for the owner,
    // with nothing for group or others.
    EXPECT_EQ(std::filesystem::status(dir / "pending.json").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Deletes that answer but leave the keys in place: still pending.
    *relayMode = RelayMode::keepKeys;
    run([&]() -> Async<void> { co_await collector->retract(); });
    // An answered delete is not confirmation by itself: the entry goes only once the keys are
    // gone.
    EXPECT_TRUE(collector->hasPendingWithdrawal());

    // The next run of that server and machine first withdraws again; confirmed, the entry goes.
    *relayMode = RelayMode::answer;
    // Earlier withdrawals were counted too, so the test compares with the count just before the
    // run.
    const int removesBefore = transport->count("remove");
    run([&]() -> Async<void> { co_await collector->runOnce(); });
    EXPECT_GT(transport->count("remove"), removesBefore);
    EXPECT_FALSE(collector->hasPendingWithdrawal());
    // With its last entry confirmed the file is removed, not left behind empty.
    EXPECT_FALSE(std::filesystem::exists(dir / "pending.json"));
}

TEST_F(CollectorFixture, RetractWithoutContextStillResetsAndClearsTheStatus) {
    adapters.push_back(std::make_shared<GatedAdapter>("claude"));
    make();
    // Gives the status a report time and a token count, so their absence at the end means they
    // were cleared.
    run([&]() -> Async<void> { co_await collector->runOnce(); });
    context.reset();
    run([&]() -> Async<void> { co_await collector->retract(); });
    // Without a context there is no server or machine to delete for, so the relay is left alone
    // and only the local state is reset.
    EXPECT_EQ(transport->count("remove"), 0);
    EXPECT_FALSE(collector->status().lastReportAt);
    EXPECT_FALSE(collector->status().todayTokens);
}

TEST(UsageCollectorTest, UserMessages) {
    // Errors with a message of their own get it, with the exit code or HTTP status filled in. The
    // decoding error and the plain runtime_error share the general text, so their details do not
    // reach the user.
    const std::vector<std::pair<std::exception_ptr, std::string>> cases = {
        {std::make_exception_ptr(UsageCollectorError(UsageCollectorError::Code::notPaired)),
         tr("尚未绑定账号")},
        {std::make_exception_ptr(CCUsageError::exitStatus(2)), tr("读取本机用量失败（退出码 %lld）", 2)},
        {std::make_exception_ptr(CCUsageError(CCUsageError::Code::notBundled)),
         tr("未找到内置的用量组件（ccusage）")},
        {std::make_exception_ptr(CCUsageError(CCUsageError::Code::timedOut)), tr("读取本机用量超时")},
        {std::make_exception_ptr(AdapterError(AdapterError::Code::parseIncompatible)),
         tr("日志格式已更新，暂无法统计")},
        {std::make_exception_ptr(kit::PeltoAPIError::http(503)), tr("服务器返回错误（%lld）", 503)},
        {std::make_exception_ptr(kit::PeltoAPIError::network(-1004)), tr("无法连接服务器，稍后自动重试")},
        {std::make_exception_ptr(kit::PeltoAPIError(kit::PeltoAPIError::Code::unauthorized)),
         tr("账号登录已失效，请重新绑定")},
        {std::make_exception_ptr(kit::PeltoAPIError::decoding("x")), tr("用量上报失败")},
        {std::make_exception_ptr(kit::UsagePublishError()), tr("上报冲突，稍后自动重试")},
        {std::make_exception_ptr(std::runtime_error("x")), tr("用量上报失败")},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(UsageCollector::userMessage(error), text);
    // PATH is dropped and TZ kept, so a change to a variable like PATH does not show in this
    // result.
    EXPECT_EQ(UsageCollector::relevantEnvironment({{"PATH", "/bin"}, {"TZ", "UTC"}}),
              (std::map<std::string, std::string>{{"TZ", "UTC"}}));
    EXPECT_EQ(UsageCollector::displayName("kimi"), "Kimi Code");
    // An agent without a display name is shown by its identifier.
    EXPECT_EQ(UsageCollector::displayName("other"), "other");
}
