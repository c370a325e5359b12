// The engine against the local relay: stopped and released while its refresh waits for a slow
// session page, it leaves no task behind and the relay's journal shows nothing after the stop.

#include "kit/tests/SyncEngineTestSupport.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "testing/Eventually.hpp"
#include "testing/LocalRelay.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace zentrova::kit::sync_engine_testing {
namespace {

std::size_t journalLength(const zentrova::testing::LocalRelay& relay) {
    return platform::json::parse(relay.journal())["requests"].size();
}

TEST(SyncEngineLifecycleIntegrationTest, AnEngineStoppedAndReleasedMidRefreshSendsNothingAfterStop) {
    zentrova::testing::LocalRelay relay;
    relay.addFault(R"({"match":{"method":"GET","path":"/v2/sessions"},"delayMs":1500})");
    SyncEngineHarness harness;
    PeltoAPI api(
        *platform::Url::parse(relay.baseURL()), []() -> platform::Async<std::string> { co_return "tok"; },
        PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
    auto engine = harness.make(std::move(api));
    auto starting = harness.begin([engine]() -> platform::Async<void> { co_await engine->start(); });
    ASSERT_TRUE(zentrova::testing::eventually([&] { return journalLength(relay) >= 1; },
                                              zentrova::testing::eventuallyTimeout,
                                              [&] { harness.queue.drain(); }));
    // A user's refresh meanwhile asks the running one for another pass, which the stop must forestall.
    harness.run([engine]() -> platform::Async<void> { co_await engine->refreshAll(); });
    harness.run([engine]() -> platform::Async<void> { co_await engine->stop(); });
    const auto afterStop = journalLength(relay);
    std::weak_ptr<SyncCoordinator> weak = engine;
    engine.reset();
    harness.engine.reset();
    ASSERT_TRUE(zentrova::testing::eventually([&] { return starting.isFinished() && weak.expired(); },
                                              zentrova::testing::eventuallyTimeout,
                                              [&] { harness.queue.drain(); }));
    // Past the slow page's delay: whatever the relay answers now goes nowhere.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    while (std::chrono::steady_clock::now() < until) {
        harness.queue.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    harness.advance(std::chrono::seconds(60));
    EXPECT_EQ(journalLength(relay), afterStop);
    EXPECT_EQ(harness.sleeper.sleeperCount(), 0u);
}

} // namespace
} // namespace zentrova::kit::sync_engine_testing
