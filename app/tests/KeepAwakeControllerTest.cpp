// The keep-awake controller in virtual time on a main queue the test pumps, over a recording lock:
// held while sessions run, released at the first poll a grace interval after the last running one,
// at once when switched off or stopped, a refused take reported and retried, and a take still waiting
// for the login manager across a stop and a start.

#include "app/System/KeepAwakeController.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/System/SleepAssertion.hpp"
#include "platform/Files.hpp"
#include "platform/Log.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "testing/Eventually.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <thread>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono_literals;

namespace {

class RecordingLock final : public SleepAsserting {
public:
    std::optional<std::string> setActive(bool active) override {
        std::lock_guard lock(mutex);
        calls.push_back(active);
        if (active && refuse)
            return refusal;
        if (!active && held && refuseRelease)
            return std::string("Input/output error");
        held = active;
        return std::nullopt;
    }
    std::vector<bool> recorded() const {
        std::lock_guard lock(mutex);
        return calls;
    }
    mutable std::mutex mutex;
    std::vector<bool> calls;
    std::atomic<bool> held{false};
    std::atomic<bool> refuse{false};
    std::atomic<bool> refuseRelease{false};
    std::string refusal = "Permission denied";
};

/// Login-manager takes that each wait until the test lets them answer, with /dev/null as the lock.
struct HeldBackTakes {
    SleepAssertion::Calls calls() {
        SleepAssertion::Calls calls;
        calls.take = [this](const platform::LogindInhibitor::Request&) {
            std::unique_lock lock(mutex);
            const int call = started++;
            changed.notify_all();
            changed.wait(lock, [&] { return answered.contains(call); });
            platform::LogindInhibitor::Result result;
            result.lock =
                std::make_unique<platform::FileDescriptor>(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            return result;
        };
        calls.release = [](platform::FileDescriptor& lock) -> std::optional<std::string> {
            ::close(lock.release());
            return std::nullopt;
        };
        return calls;
    }
    int startedTakes() {
        std::lock_guard lock(mutex);
        return started;
    }
    /// Lets the take made as call `call` (from 0) answer.
    void answer(int call) {
        std::lock_guard lock(mutex);
        answered.insert(call);
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    std::set<int> answered;
};

class KeepAwakeControllerTest : public ::testing::Test {
protected:
    // Cancelled tasks end at the queue's next turn.
    ~KeepAwakeControllerTest() override { queue.drain(); }
    std::shared_ptr<KeepAwakeController> make(std::shared_ptr<SleepAsserting> assertion = nullptr) {
        KeepAwakeController::Configuration c;
        c.assertion = assertion ? std::move(assertion) : lock;
        c.isEnabled = [this] { return enabled; };
        c.hasRunningSessions = [this]() -> platform::Async<bool> {
            ++polls;
            if (answer) {
                auto waiting = answer->wait();
                co_await std::move(waiting);
            }
            co_return running;
        };
        c.clock = &clock;
        c.sleeper = &sleeper;
        c.onHoldingChange = [this](bool holding) { changes.push_back(holding); };
        c.onError = [this](const std::string& message) { errors.push_back(message); };
        return KeepAwakeController::make(queue.executor(), std::move(c));
    }
    /// Lets the poll run up to its next sleep.
    void settle(int expectedPolls) {
        ASSERT_TRUE(zentrova::testing::eventually(
            queue, [&] { return polls == expectedPolls && sleeper.sleeperCount() == 1; }));
    }
    /// Moves virtual time on by one poll interval and lets that poll decide.
    void nextPoll(int expectedPolls) {
        sleeper.advance(5s);
        settle(expectedPolls);
    }

    platform::MainQueue queue;
    platform::ManualClock clock;
    platform::ManualSleeper sleeper{clock};
    std::shared_ptr<RecordingLock> lock = std::make_shared<RecordingLock>();
    bool enabled = true;
    bool running = true;
    std::optional<platform::OneShotEvent> answer;
    int polls = 0;
    std::vector<bool> changes;
    std::vector<std::string> errors;
};

TEST_F(KeepAwakeControllerTest, HeldWhileSessionsRunAndReleasedAtTheFirstPollAfterTheGrace) {
    auto controller = make();
    controller->start();
    settle(1); // the first decision comes at once
    EXPECT_TRUE(controller->isHolding());
    EXPECT_EQ(changes, std::vector<bool>{true});

    // Seen again at 10 s: the grace counts from there.
    nextPoll(2);
    nextPoll(3);
    running = false;
    int poll = 3;
    for (auto since = 5s; since < 120s; since += 5s) {
        nextPoll(++poll);
        ASSERT_TRUE(controller->isHolding()) << since.count() << " s after the last running poll";
    }
    nextPoll(++poll); // 120 s after the last running poll: equal counts as expired
    EXPECT_FALSE(controller->isHolding());
    EXPECT_FALSE(controller->lastRunningAt());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_EQ(lock->recorded(), (std::vector<bool>{true, false}));

    // start() on a running controller keeps the one poll and its rhythm.
    controller->start();
    queue.drain();
    EXPECT_EQ(polls, poll);
    EXPECT_EQ(sleeper.sleeperCount(), 1u);
    controller->stop();
}

TEST_F(KeepAwakeControllerTest, SessionsSeenAgainWithinTheGraceRestartItFromThatPoll) {
    auto controller = make();
    controller->start();
    settle(1); // seen at 0 s
    running = false;
    int poll = 1;
    for (int i = 0; i < 12; ++i) // quiet up to 60 s
        nextPoll(++poll);
    running = true;
    nextPoll(++poll); // seen again at 65 s
    running = false;
    // Held through 65 s + 115 s, although 120 s since the first sighting have long passed.
    for (auto since = 5s; since < 120s; since += 5s) {
        nextPoll(++poll);
        ASSERT_TRUE(controller->isHolding()) << since.count() << " s after the second sighting";
    }
    nextPoll(++poll);
    EXPECT_FALSE(controller->isHolding());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_EQ(lock->recorded(), (std::vector<bool>{true, false})); // renewals make no second lock
    controller->stop();
}

TEST_F(KeepAwakeControllerTest, SwitchedOffOrStoppedReleasesAtOnce) {
    auto controller = make();
    controller->start();
    settle(1);
    ASSERT_TRUE(controller->isHolding());

    enabled = false; // whatever the sessions do
    nextPoll(2);
    EXPECT_FALSE(controller->isHolding());
    EXPECT_FALSE(controller->lastRunningAt());

    enabled = true;
    nextPoll(3);
    ASSERT_TRUE(controller->isHolding());
    controller->stop();
    EXPECT_FALSE(controller->isHolding());
    EXPECT_FALSE(controller->isPolling());
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));

    // A stop while not holding reports nothing; a start after a stop decides at once.
    controller->stop();
    EXPECT_EQ(changes.size(), 4u);
    controller->start();
    settle(4);
    EXPECT_TRUE(controller->isHolding());
    controller->stop();
}

TEST_F(KeepAwakeControllerTest, APollWaitingForItsAnswerAtTheStopTakesNothing) {
    answer.emplace();
    auto controller = make();
    controller->start();
    ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return polls == 1; }));
    controller->stop();
    answer->set();
    queue.drain();
    EXPECT_FALSE(controller->isHolding());
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(lock->held);
}

TEST_F(KeepAwakeControllerTest, ATakeThatOutlivesAStopNeverTouchesTheLockOfThePollAfterIt) {
    // A daemon-state flap: stop() and start() while the first poll's take still waits for the login
    // manager. Whichever take answers first, the new poll holds the one lock, and says so.
    for (const bool staleAnswersFirst : {true, false}) {
        SCOPED_TRACE(staleAnswersFirst ? "the stale take answers first" : "the new take answers first");
        HeldBackTakes takes;
        auto assertion = std::make_shared<SleepAssertion>(takes.calls());
        changes.clear();
        errors.clear();
        auto controller = make(assertion);
        controller->start();
        ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return takes.startedTakes() == 1; }));
        controller->stop();
        controller->start();
        ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return takes.startedTakes() == 2; }));

        // A poll owns the controller while it decides: the stale one is done once its share has gone.
        const auto staleAnswers = [&] {
            const auto owners = controller.use_count();
            takes.answer(0);
            return zentrova::testing::eventually(queue, [&] { return controller.use_count() == owners - 1; });
        };
        const auto newAnswers = [&] {
            takes.answer(1);
            return zentrova::testing::eventually(queue, [&] { return !changes.empty() || !errors.empty(); });
        };
        if (staleAnswersFirst) {
            ASSERT_TRUE(staleAnswers());
            ASSERT_TRUE(newAnswers());
        } else {
            ASSERT_TRUE(newAnswers());
            ASSERT_TRUE(staleAnswers());
        }
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(changes, std::vector<bool>{true});
        EXPECT_TRUE(controller->isHolding());
        EXPECT_TRUE(assertion->isHeld());
        controller->stop();
        EXPECT_FALSE(assertion->isHeld());
        queue.drain();
    }
}

TEST_F(KeepAwakeControllerTest, ARefusedLockIsReportedAndTriedAgainAtTheNextRunningPoll) {
    lock->refuse = true;
    auto controller = make();
    controller->start();
    settle(1);
    EXPECT_FALSE(controller->isHolding());
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(errors, std::vector<std::string>{AppResources::tr(KeepAwakeController::holdFailedText)});

    lock->refuse = false;
    nextPoll(2);
    EXPECT_TRUE(controller->isHolding());
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(lock->recorded(), (std::vector<bool>{true, true}));
    controller->stop();
}

TEST_F(KeepAwakeControllerTest, AFailedReleaseStaysHoldingAndTheNextReleaseTriesAgain) {
    auto controller = make();
    controller->start();
    settle(1);
    ASSERT_TRUE(controller->isHolding());

    lock->refuseRelease = true;
    enabled = false;
    nextPoll(2);
    EXPECT_TRUE(controller->isHolding()); // the computer is still kept awake: the model must say so
    EXPECT_TRUE(lock->held);
    EXPECT_EQ(errors, std::vector<std::string>{AppResources::tr(KeepAwakeController::releaseFailedText)});
    controller->stop(); // fails again and still holds
    EXPECT_TRUE(controller->isHolding());

    lock->refuseRelease = false;
    controller->start();
    settle(3);
    EXPECT_FALSE(controller->isHolding());
    EXPECT_FALSE(lock->held);
    EXPECT_EQ(lock->recorded(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    controller->stop();
}

TEST_F(KeepAwakeControllerTest, ARepeatedFailureIsLoggedOncePerCauseAndAgainAfterASuccess) {
    zentrova::testing::TempDir logs("keep-awake-log");
    const auto logFile = logs / "log.txt";
    platform::Log::addFileSink(logFile, platform::LogLevel::error);
    lock->refuse = true;
    lock->refusal = "cannot connect to the system bus: No such file or directory";
    auto controller = make();
    controller->start();
    settle(1);
    nextPoll(2);
    nextPoll(3);
    lock->refusal = "the login manager refused the inhibitor lock: Permission denied";
    nextPoll(4);
    nextPoll(5);
    lock->refuse = false; // a success, then the first cause again
    nextPoll(6);
    ASSERT_TRUE(controller->isHolding());
    running = false;
    enabled = false;
    nextPoll(7);
    lock->refuse = true;
    lock->refusal = "cannot connect to the system bus: No such file or directory";
    enabled = true;
    running = true;
    nextPoll(8);
    nextPoll(9);
    controller->stop();
    platform::Log::removeAllFileSinks();

    EXPECT_EQ(errors.size(), 7u); // the user still hears of every failed poll
    const auto text = platform::Files::read(logFile).value_or("");
    auto count = [&](const std::string& needle) {
        std::size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("cannot keep the computer awake: cannot connect to the system bus"), 2u) << text;
    EXPECT_EQ(count("cannot keep the computer awake: the login manager refused"), 1u) << text;
}

TEST(SleepAssertionTest, AFailedReleaseKeepsTheLockAndTheNextReleaseCallsAgain) {
    int releases = 0;
    bool refuse = true;
    int lockFd = -1;
    SleepAssertion::Calls calls;
    calls.take = [&](const platform::LogindInhibitor::Request&) {
        platform::LogindInhibitor::Result result;
        lockFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        result.lock = std::make_unique<platform::FileDescriptor>(lockFd);
        return result;
    };
    calls.release = [&](platform::FileDescriptor& lock) -> std::optional<std::string> {
        ++releases;
        if (refuse)
            return std::string("Input/output error");
        ::close(lock.release());
        return std::nullopt;
    };
    SleepAssertion assertion(std::move(calls));
    ASSERT_EQ(assertion.setActive(true), std::nullopt);
    EXPECT_EQ(assertion.setActive(false), "Input/output error");
    EXPECT_TRUE(assertion.isHeld());
    EXPECT_GE(::fcntl(lockFd, F_GETFD), 0); // the descriptor is still open
    refuse = false;
    EXPECT_EQ(assertion.setActive(false), std::nullopt);
    EXPECT_EQ(releases, 2);
    EXPECT_FALSE(assertion.isHeld());
    EXPECT_EQ(assertion.setActive(false), std::nullopt); // nothing held: no call
    EXPECT_EQ(releases, 2);
}

TEST(SleepAssertionTest, ATakeOvertakenByAReleaseLetsItsLockGoAndSaysSo) {
    HeldBackTakes takes;
    SleepAssertion assertion(takes.calls());
    std::optional<std::string> answer;
    std::thread taking([&] { answer = assertion.setActive(true); });
    ASSERT_TRUE(zentrova::testing::eventually([&] { return takes.startedTakes() == 1; }));
    EXPECT_EQ(assertion.setActive(false), std::nullopt); // not held up by the take
    takes.answer(0);
    taking.join();
    EXPECT_EQ(answer, std::string(SleepAssertion::releasedWhileTaking));
    EXPECT_FALSE(assertion.isHeld());

    takes.answer(1); // a take after the release holds again
    EXPECT_EQ(assertion.setActive(true), std::nullopt);
    EXPECT_TRUE(assertion.isHeld());
}

} // namespace
