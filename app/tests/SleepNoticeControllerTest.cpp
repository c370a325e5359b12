// The sleep notice on a main queue the test pumps, with warnings the test raises and a recording
// sender: one notice a minute, through the first distinct running session, the computer held back
// until the notice is out.

#include "app/System/SleepNoticeController.hpp"

#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/Eventually.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono_literals;

namespace {

class RaisedWarnings final : public SleepWarnings {
public:
    bool start(Handler h) override {
        ++starts;
        handler = std::move(h);
        return true;
    }
    Handler handler;
    int starts = 0;
};

class RecordingSender final : public SleepNoticeSender {
public:
    platform::Async<void> send(std::string routeSessionId) override {
        routes.push_back(std::move(routeSessionId));
        if (hold) {
            auto waiting = hold->wait();
            co_await std::move(waiting);
        }
    }
    std::vector<std::string> routes;
    std::optional<platform::OneShotEvent> hold;
};

class SleepNoticeControllerTest : public ::testing::Test {
protected:
    // Cancelled tasks end at the queue's next turn.
    ~SleepNoticeControllerTest() override { queue.drain(); }
    SleepNoticeControllerTest() {
        SleepNoticeController::Configuration c;
        c.runningSessionIds = [this]() -> platform::Async<std::vector<std::string>> { co_return running; };
        c.sender = sender;
        c.warnings = warnings;
        c.clock = &clock;
        c.sleeper = &platform::SystemSleeper::shared();
        controller = SleepNoticeController::make(queue.executor(), std::move(c));
    }
    bool handle() {
        bool sent = false;
        platform::runToCompletion(queue, [&]() -> platform::Async<void> {
            auto handling = controller->handleSleep();
            sent = co_await std::move(handling);
        });
        return sent;
    }

    platform::MainQueue queue;
    platform::ManualClock clock;
    std::vector<std::string> running;
    std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>();
    std::shared_ptr<RaisedWarnings> warnings = std::make_shared<RaisedWarnings>();
    std::shared_ptr<SleepNoticeController> controller;
};

TEST_F(SleepNoticeControllerTest, OneNoticeAMinuteThroughTheFirstDistinctRunningSession) {
    // Nothing running: nothing sent, and no minute starts.
    EXPECT_FALSE(handle());
    EXPECT_FALSE(controller->lastSentAt());

    clock.advance(1s);
    running = {"a", "b", "a", "c"};
    EXPECT_TRUE(handle());
    running = {"c", "d"};
    clock.advance(59s);
    EXPECT_FALSE(handle());
    clock.advance(1s);
    EXPECT_TRUE(handle());
    EXPECT_EQ(sender->routes, (std::vector<std::string>{"a", "c"}));

    // A clock set back counts as less than a minute.
    clock.setWallTime(clock.now() - 10min);
    EXPECT_FALSE(handle());
}

TEST_F(SleepNoticeControllerTest, AWarningHoldsTheComputerUntilTheNoticeIsOut) {
    controller->start();
    controller->start();
    EXPECT_EQ(warnings->starts, 1);

    running = {"a"};
    sender->hold.emplace();
    auto delay = std::make_shared<int>(0);
    std::weak_ptr<int> watched = delay;
    warnings->handler(std::move(delay));
    ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return sender->routes.size() == 1; }));
    EXPECT_FALSE(watched.expired());
    sender->hold->set();
    EXPECT_TRUE(zentrova::testing::eventually(queue, [&] { return watched.expired(); }));
}

} // namespace
