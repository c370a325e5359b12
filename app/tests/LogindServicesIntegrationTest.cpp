// The sleep lock, keep-awake and the sleep warnings against the login manager's stand-in on a private
// system bus: the locks it hands out, the closes it sees, its signals, a refusal.

#include "app/System/KeepAwakeController.hpp"
#include "app/System/SleepAssertion.hpp"
#include "app/System/SleepNoticeController.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "platform/Json.hpp"
#include "platform/power/LogindSleepNotice.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/Eventually.hpp"
#include "testing/FakeLogind.hpp"
#include "testing/LocalRelay.hpp"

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

    // A std::nullopt result means success; a failure comes back as text. The next event read must
    // be the held line, so the release above, made with nothing held, may not have put an event
    // ahead of it.
    EXPECT_EQ(assertion.setActive(true), std::nullopt);
    EXPECT_EQ(logind.nextEvent(), heldLine);
    EXPECT_EQ(assertion.setActive(true), std::nullopt); // held twice: still one lock
    EXPECT_TRUE(assertion.isHeld());
    EXPECT_EQ(assertion.setActive(false), std::nullopt);
    EXPECT_EQ(logind.nextEvent(), releasedLine);
    // Half a second of silence shows that the doubled setActive(true) left no second lock behind
    // to be closed. A second inhibitor would already have shown up in place of the release line
    // above.
    EXPECT_EQ(logind.nextEvent(500ms), std::nullopt);

    logind.command("refuse");
    const auto failure = assertion.setActive(true);
    // Stops the test here on an empty result, since the next line dereferences it.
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
    // The controller gets plain pointers, so the clock and sleeper have to outlive it. Declaring
    // them before the controller ensures that, as locals are destroyed in reverse order.
    c.clock = &clock;
    c.sleeper = &sleeper;
    auto controller = KeepAwakeController::make(queue.executor(), std::move(c));
    controller->start();
    // The wait is given the queue because the controller's work runs on that queue's executor. The
    // manual clock is never advanced, so the lock has to come from the check made at the start,
    // not from a later poll.
    ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return controller->isHolding(); }));
    EXPECT_EQ(logind.nextEvent(), heldLine);
    controller->stop();
    // Read before the queue is drained: stop() has to give the lock back itself, without relying
    // on queued work.
    EXPECT_EQ(logind.nextEvent(), releasedLine);
    queue.drain(); // the cancelled poll ends
}

TEST(LogindServicesIntegrationTest, SleepWarningsCarryADelayLockAndOnlyTheGoingSignalsWarn) {
    zentrova::testing::FakeLogind logind;
    // Guards kinds and delay, which the warning handler writes while the test body reads them. All
    // three are declared before the notice, so they outlive the handler that captures them by
    // reference.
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

    // Waits for an exact number of warnings and takes the mutex only for each look, so the handler
    // can get in between two looks.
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
        // Dropping this pointer is what gives the lock back. The release line expected below
        // appears only if no other copy of the lock is still kept.
        delay.reset(); // the warning handled: the computer may go
    }
    EXPECT_EQ(logind.nextEvent(), "release delay sleep:shutdown");

    // The wake takes a new lock and warns of nothing; a power-off warns with it.
    logind.command("wake");
    EXPECT_EQ(logind.nextEvent(), delayLine);
    logind.command("shutdown");
    ASSERT_TRUE(warned(2));
    // If the wake had also warned, the last kind or the count of two would not fit.
    std::lock_guard guard(mutex);
    EXPECT_EQ(kinds.back(), platform::LogindSleepNotice::Kind::willPowerOff);
    EXPECT_TRUE(delay);
}

/// The push-event requests in the local relay's journal.
std::vector<platform::Json> logindTestPushEvents(const zentrova::testing::LocalRelay& relay) {
    std::vector<platform::Json> events;
    // The journal is read afresh on each call and covers the whole run, so callers compare running
    // totals (0, then 1, then 2) rather than new requests.
    const auto journal = platform::json::parse(relay.journal());
    for (const auto& entry : journal["requests"])
        if (entry["path"].get<std::string>().find("/push-event") != std::string::npos)
            events.push_back(entry);
    return events;
}

TEST(LogindServicesIntegrationTest, ASleepWarningSendsOneOfflineNoticeBeforeTheDelayLockIsGivenBack) {
    zentrova::testing::FakeLogind logind;
    zentrova::testing::LocalRelay relay;
    platform::MainQueue queue;
    platform::ManualClock clock;
    // Captured by reference in the context callback, so setting it later signs the same controller
    // in halfway through the test.
    bool hasAccount = false;
    std::vector<bool> results;
    RelaySleepNoticeSender::Configuration sender;
    sender.context = [&]() -> std::optional<UsageAccountContext> {
        if (!hasAccount)
            return std::nullopt;
        UsageAccountContext context;
        context.serverURL = *platform::Url::parse(relay.baseURL());
        context.token = "tok";
        context.machineId = "machine-1";
        return context;
    };
    sender.onResult = [&](const kit::SessionPushEventRequest&, bool delivered) {
        results.push_back(delivered);
    };
    sender.sleeper = testsupport::systemSleeper();
    SleepNoticeController::Configuration c;
    // Three ids with s-1 twice: the single request expected below, for s-1, shows that one warning
    // sends one notice, not one per id or per session.
    c.runningSessionIds = []() -> platform::Async<std::vector<std::string>> {
        co_return std::vector<std::string>{"s-1", "s-2", "s-1"};
    };
    sender.session = kit::PeltoAPI::defaultSession();
    c.sender = std::make_shared<RelaySleepNoticeSender>(std::move(sender));
    c.warnings = std::make_shared<LogindSleepWarnings>();
    // Two kinds of time are in use. The manual clock decides the spacing between notices, so a
    // minute passes in one call, while the system sleepers let the limit on a slow relay run in
    // real time.
    c.clock = &clock;
    c.sleeper = &platform::SystemSleeper::shared();
    auto controller = SleepNoticeController::make(queue.executor(), std::move(c));
    controller->start();
    const std::string delayLine =
        "inhibit delay sleep:shutdown Zentrova: Zentrova: telling the phone the computer goes offline";
    ASSERT_EQ(logind.nextEvent(), delayLine);

    // One warning: the time until its delay lock comes back.
    auto warn = [&](const std::string& command) {
        const auto start = std::chrono::steady_clock::now();
        logind.command(command);
        bool released = false;
        EXPECT_TRUE(zentrova::testing::eventually(queue, [&] {
            // The short 5 ms read returns control to the wait, which goes on running the queue. A
            // long blocking read here would hold up the controller's own work.
            if (auto line = logind.nextEvent(std::chrono::milliseconds(5)))
                released = *line == "release delay sleep:shutdown";
            return released;
        }));
        const auto took = std::chrono::steady_clock::now() - start;
        // The wake makes the controller take a new delay lock, and reading its event leaves
        // nothing unread. Each call therefore starts with a lock held, which the next warning
        // needs. The time was taken before this, so it covers the warning alone.
        logind.command("wake");
        EXPECT_EQ(logind.nextEvent(), delayLine);
        return took;
    };

    // No account on this computer: no request at all.
    warn("sleep");
    EXPECT_TRUE(logindTestPushEvents(relay).empty());
    EXPECT_TRUE(results.empty());

    // A slow relay: the lock comes back only once the notice is out.
    hasAccount = true;
    // (The relay keeps no session s-1: it answers for it as for a session with one paired phone.)
    relay.addFault(
        R"({"match":{"pathPrefix":"/v1/sessions/"},"times":1,"delayMs":800,"status":200,"json":{"result":"sent","tokens":1,"delivered":1}})");
    clock.advance(std::chrono::seconds(60));
    // The relay holds its answer for 800 ms, so a shorter time would mean the lock came back
    // before the request had finished. The fault applies once and does not slow later warnings.
    EXPECT_GE(warn("sleep"), std::chrono::milliseconds(800));
    auto events = logindTestPushEvents(relay);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["method"], "POST");
    EXPECT_EQ(events[0]["path"], "/v1/sessions/s-1/push-event");
    const auto body = platform::json::parse(events[0]["body"].get<std::string>());
    EXPECT_EQ(body["kind"], "offline");
    EXPECT_EQ(body["title"], "Zentrova");
    EXPECT_EQ(body["data"],
              (platform::Json{{"kind", "offline"}, {"sessionId", "s-1"}, {"machineId", "machine-1"}}));
    EXPECT_EQ(results, std::vector<bool>{true});

    // 59 s later nothing goes out; 60 s later a power-off warning sends the next one.
    clock.advance(std::chrono::seconds(59));
    warn("sleep");
    EXPECT_EQ(logindTestPushEvents(relay).size(), 1u);
    // 59 s + 1 s = 60 s since the last notice, so the limit is inclusive. The sleep and power-off
    // warnings share this one interval.
    clock.advance(std::chrono::seconds(1));
    warn("shutdown");
    EXPECT_EQ(logindTestPushEvents(relay).size(), 2u);

    // A relay that does not answer holds the computer back for 4 s at most.
    relay.addFault(
        R"({"match":{"pathPrefix":"/v1/sessions/"},"times":1,"delayMs":15000,"status":200,"json":{"result":"sent"}})");
    clock.advance(std::chrono::seconds(60));
    const auto held = warn("sleep");
    // The bounds sit around the 4 s limit: 3.9 s allows for timer slack, and 9 s leaves room for a
    // slow machine while staying well below the relay's 15 s delay.
    EXPECT_GE(held, std::chrono::milliseconds(3900));
    EXPECT_LT(held, std::chrono::milliseconds(9000));
    // The controller goes first, then the queue runs what is left of its work while the locals
    // captured by reference still exist.
    controller.reset();
    queue.drain();
}

} // namespace
