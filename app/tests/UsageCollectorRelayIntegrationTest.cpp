// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "UsageCollectorTestSupport.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "app/Usage/UsageCollector.hpp"
#include "app/Usage/UsagePendingWithdrawals.hpp"
#include "kit/API/PeltoRawKeyValue.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "kit/Usage/UsageSnapshotV2Codec.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"
#include "kit/tests/UsageRacingTransport.hpp"
#include "kit/tests/UsageSnapshotFixtures.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;
using platform::Async;

namespace {

// Runs the collector against the relay of the base fixture, with virtual time and gated adapters.
// The queue, clock and sleeper come from the base as well, so a test moves the collector on by
// draining the queue and advancing the sleeper.
class UsageCollectorRelayIntegrationTest : public kit::testing::RelayEndpointFixture {
protected:
    void SetUp() override {
        // Kept as a member and handed out by the factory below, so a test can change its races
        // between runs of the same collector.
        transport = std::make_shared<kit::testing::RacingTransport>(api("t"));
        context.serverURL = *platform::Url::parse(relay.baseURL());
        context.token = "t";
        context.contentPublicKey = kit::testsupport::contentKeys().publicKey;
        // The machine id is the last part of the relay keys, which is why the tests read
        // usage.v1.m1 and usage.v2.m1.
        context.machineId = "m1";
        adapters = {std::make_shared<app::usagetest::GatedAdapter>("claude"),
                    std::make_shared<app::usagetest::GatedAdapter>("codex")};
        // The older format is published from this legacy snapshot; the second adapter has neither
        // a source nor a legacy snapshot.
        adapters[0]->legacy = kit::testsupport::sampleSnapshot("m1");
        adapters[1]->status = kit::UsageAgentStatus::noSource;
        UsageCollector::Configuration config;
        config.adapters.assign(adapters.begin(), adapters.end());
        config.contextProvider = [this] { return std::optional<UsageAccountContext>(context); };
        config.transportFactory = [this](const UsageAccountContext&) { return transport; };
        config.onProblem = [this](const std::string& p) { problems.push_back(p); };
        config.fileSystem = std::make_shared<LocalUsageFileSystem>();
        config.calendarProvider = [] { return domain::AppCalendar{}; };
        config.loadProvider = [] { return UsageLoadSample{}; };
        config.pendingWithdrawals = pending;
        config.executor = queue.executor();
        config.clock = &clock;
        config.sleeper = &sleeper;
        collector = std::make_shared<UsageCollector>(config);
    }
    // The collector goes first, then the queue is drained while the members its callbacks reach
    // through this still exist.
    void TearDown() override {
        collector.reset();
        queue.drain();
    }
    // Reads through a client of its own instead of the racing transport, so races set for the
    // collector do not disturb the check.
    std::optional<kit::KeyValueEntry> entry(const std::string& key) {
        auto raw = std::make_shared<kit::PeltoRawKeyValue>(api("t"));
        return run<std::optional<kit::KeyValueEntry>>([&] { return raw->get(key); });
    }
    /// Drains until `done`; polls, since pool threads change what `done` reads without posting here.
    void until(const std::function<bool()>& done) {
        // Measured in real time, because virtual time stands still unless a test advances it. On
        // expiry the assertion records the failure and returns from this helper.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!queue.runUntil(done, std::chrono::milliseconds(5)))
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "timed out";
    }
    // The result is the wait before the next run: 300 s after a success, 60 s after a first
    // failure, 120 s after a second in a row.
    nanoseconds runOnce() {
        return run<nanoseconds>([&] { return collector->runOnce(); });
    }

    // Has to be declared before pending, whose initializer builds its path from it.
    zentrova::testing::TempDir dir{"collector-relay"};
    std::shared_ptr<UsagePendingWithdrawals> pending =
        std::make_shared<UsagePendingWithdrawals>(dir / "pending-withdrawals.json");
    std::shared_ptr<kit::testing::RacingTransport> transport;
    UsageAccountContext context;
    std::vector<std::shared_ptr<app::usagetest::GatedAdapter>> adapters;
    std::vector<std::string> problems;
    std::shared_ptr<UsageCollector> collector;
};

} // namespace

TEST_F(UsageCollectorRelayIntegrationTest, ARunPublishesBothFormatsSealedAndAWithdrawalRemovesThem) {
    EXPECT_EQ(runOnce(), seconds(300));
    const auto v1 = entry("usage.v1.m1");
    const auto v2 = entry("usage.v2.m1");
    ASSERT_TRUE(v1 && v2);
    const auto& keys = kit::testsupport::contentKeys();
    // Opening the value with the secret key shows that it was sealed for the public key in the
    // context.
    const auto opened = kit::UsageSnapshotV2Codec::decode(v2->value, keys.secretKey);
    EXPECT_EQ(opened.machineId, "m1");
    EXPECT_TRUE(opened.section("claude"));
    EXPECT_FALSE(opened.section("codex")) << "an agent without source or quota stays local";
    EXPECT_EQ(kit::UsageSnapshotCodec::decode(v1->value, keys.secretKey).machineId, "m1");

    // The relay answers here, so the withdrawal is confirmed and leaves nothing to retry.
    run([&]() -> Async<void> { co_await collector->retract(); });
    EXPECT_FALSE(entry("usage.v1.m1"));
    EXPECT_FALSE(entry("usage.v2.m1"));
    EXPECT_FALSE(collector->hasPendingWithdrawal());
}

TEST_F(UsageCollectorRelayIntegrationTest, ServerErrorsAndConflictsFailTheRunWithTheirMessages) {
    // The fault is used up by one POST, so the next run meets a relay that answers.
    relay.request("POST", "/__relay/faults",
                  R"({"match":{"method":"POST","path":"/v1/kv"},"times":1,"status":503})");
    EXPECT_EQ(runOnce(), seconds(60));
    EXPECT_EQ(collector->status().errorMessage, app::usagetest::tr("服务器返回错误（%lld）", 503));

    // Far more races than the publisher puts up with, so the run ends in a conflict. As the second
    // failure in a row it doubles the wait from 60 to 120 s.
    transport->races = 100;
    EXPECT_EQ(runOnce(), seconds(120));
    EXPECT_EQ(collector->status().errorMessage, app::usagetest::tr("上报冲突，稍后自动重试"));
    EXPECT_EQ(problems, (std::vector<std::string>{app::usagetest::tr("服务器返回错误（%lld）", 503),
                                                  app::usagetest::tr("上报冲突，稍后自动重试")}));

    transport->races = 0;
    EXPECT_EQ(runOnce(), seconds(300));
    EXPECT_FALSE(collector->status().errorMessage);
}

TEST_F(UsageCollectorRelayIntegrationTest, AWithdrawalFromASilentRelayIsKeptAndRetriedBeforeTheNextRun) {
    EXPECT_EQ(runOnce(), seconds(300));
    // The relay holds each matching POST for ten minutes of real time, so the withdrawal can end
    // here only through its own limit in virtual time.
    relay.request("POST", "/__relay/faults",
                  R"({"match":{"method":"POST","path":"/v1/kv"},"delayMs":600000})");
    bool done = false;
    platform::Runtime::spawn(queue.executor(), [&]() -> Async<void> {
        co_await collector->retract();
        done = true;
    });
    // Time may be advanced only once the limit is waiting on the sleeper; an earlier advance would
    // not count towards it.
    until([&] { return sleeper.sleeperCount() >= 1 && !done; });
    sleeper.advance(seconds(5));
    until([&] { return done; });
    EXPECT_TRUE(collector->hasPendingWithdrawal());
    EXPECT_EQ(pending->entries().size(), 1u);
    // The delayed delete has not taken effect, so the value is still there and the pending entry
    // is justified.
    EXPECT_TRUE(entry("usage.v2.m1"));

    relay.request("POST", "/__relay/reset", "{}");
    // This one run both settles the kept withdrawal and publishes, so it reports the normal 300 s.
    EXPECT_EQ(runOnce(), seconds(300));
    EXPECT_FALSE(collector->hasPendingWithdrawal());
}
