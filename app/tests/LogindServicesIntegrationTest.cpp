// The sleep lock, keep-awake and the sleep warnings against the login manager's stand-in on a private
// system bus: the locks it hands out, the closes it sees, its signals, a refusal.

#include "app/System/KeepAwakeController.hpp"
#include "app/System/SleepAssertion.hpp"
#include "platform/power/LogindSleepNotice.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/Eventually.hpp"
#include "testing/FakeLogind.hpp"

#include <gtest/gtest.h>

#include <mutex>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono_literals;

namespace {

const std::string heldLine = "inhibit block idle:sleep Zentrova: Zentrova: agent session running";
const std::string releasedLine = "release block idle:sleep";

TEST(LogindServicesIntegrationTest, TheSleepLockIsOneInhibitorWhoseCloseTheLoginManagerSees) {
    zentrova::testing::FakeLogind logind;
    SleepAssertion assertion;
    EXPECT_EQ(assertion.setActive(false), std::nullopt); // releasing nothing is success

    EXPECT_EQ(assertion.setActive(true), std::nullopt);
    EXPECT_EQ(logind.nextEvent(), heldLine);
    EXPECT_EQ(assertion.setActive(true), std::nullopt); // held twice: still one lock
    EXPECT_TRUE(assertion.isHeld());
    EXPECT_EQ(assertion.setActive(false), std::nullopt);
    EXPECT_EQ(logind.nextEvent(), releasedLine);
    EXPECT_EQ(logind.nextEvent(500ms), std::nullopt);

    logind.command("refuse");
    const auto failure = assertion.setActive(true);
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, "the login manager refused the inhibitor lock: Permission denied");
    EXPECT_FALSE(assertion.isHeld());
}

TEST(LogindServicesIntegrationTest, KeepAwakeHoldsTheLockWhileSessionsRunAndLetsItGoAtTheStop) {
    zentrova::testing::FakeLogind logind;
    platform::MainQueue queue;
    platform::ManualClock clock;
    platform::ManualSleeper sleeper(clock);
    KeepAwakeController::Configuration c;
    c.assertion = std::make_shared<SleepAssertion>();
    c.isEnabled = [] { return true; };
    c.hasRunningSessions = []() -> platform::Async<bool> { co_return true; };
    c.clock = &clock;
    c.sleeper = &sleeper;
    auto controller = KeepAwakeController::make(queue.executor(), std::move(c));
    controller->start();
    ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return controller->isHolding(); }));
    EXPECT_EQ(logind.nextEvent(), heldLine);
    controller->stop();
    EXPECT_EQ(logind.nextEvent(), releasedLine);
    queue.drain(); // the cancelled poll ends
}

TEST(LogindServicesIntegrationTest, SleepWarningsCarryADelayLockAndOnlyTheGoingSignalsWarn) {
    zentrova::testing::FakeLogind logind;
    std::mutex mutex;
    std::vector<platform::LogindSleepNotice::Kind> kinds;
    std::shared_ptr<const void> delay;
    platform::LogindSleepNotice notice(
        [&](platform::LogindSleepNotice::Kind kind, std::shared_ptr<const void> lock) {
            std::lock_guard guard(mutex);
            kinds.push_back(kind);
            delay = std::move(lock);
        },
        "Zentrova", "telling the phone");
    ASSERT_TRUE(notice.start());
    const std::string delayLine = "inhibit delay sleep:shutdown Zentrova: telling the phone";
    EXPECT_EQ(logind.nextEvent(), delayLine);

    auto warned = [&](std::size_t count) {
        return zentrova::testing::eventually([&] {
            std::lock_guard guard(mutex);
            return kinds.size() == count;
        });
    };
    logind.command("sleep");
    ASSERT_TRUE(warned(1));
    {
        std::lock_guard guard(mutex);
        EXPECT_EQ(kinds.back(), platform::LogindSleepNotice::Kind::willSleep);
        ASSERT_TRUE(delay);
        delay.reset(); // the warning handled: the computer may go
    }
    EXPECT_EQ(logind.nextEvent(), "release delay sleep:shutdown");

    // The wake takes a new lock and warns of nothing; a power-off warns with it.
    logind.command("wake");
    EXPECT_EQ(logind.nextEvent(), delayLine);
    logind.command("shutdown");
    ASSERT_TRUE(warned(2));
    std::lock_guard guard(mutex);
    EXPECT_EQ(kinds.back(), platform::LogindSleepNotice::Kind::willPowerOff);
    EXPECT_TRUE(delay);
}

} // namespace
