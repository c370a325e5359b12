// In-place continue: the pure state machine as a table, and the runner on a main queue in virtual
// time (a manual sleeper), so pauses of minutes take no real time.

#include "kit/Mirror/InPlaceContinue.hpp"

#include "kit/Mirror/ContinueStateMachine.hpp"
#include "kit/Mirror/InPlaceContinueRunner.hpp"
#include "kit/Mirror/TerminalTakeoverError.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <gtest/gtest.h>

#include <numeric>

using namespace zentrova::kit;
using namespace zentrova::platform;
using namespace std::chrono_literals;
using P = ContinuePhase;
using ContinueE = ContinueEvent;

TEST(InPlaceContinueTest, ReduceTable) {
    struct Case {
        P phase;
        ContinueE event;
        P next;
    };
    // The text of the failure that ends a run when attempt 40, the last one allowed, is still
    // busy. Attempt 3 with the same event is queued instead.
    const std::string never = InPlaceContinue::neverStoppedText();
    // The rows fall into groups: submit starts at attempt 1 from a phase at rest but is ignored
    // while a run is active; a retry raises the number by one (queued 4 becomes attempt 5); and an
    // event that does not fit the phase, such as a fork while idle, returns the phase unchanged.
    for (const auto& c : std::vector<Case>{
             {P::idle(), ContinueE::submit(), P::attempting(1)},
             {P::failed("x"), ContinueE::submit(), P::attempting(1)},
             {P::busyRefused("m", true), ContinueE::submit(), P::attempting(1)},
             {P::cancelled(), ContinueE::submit(), P::attempting(1)},
             {P::attempting(2), ContinueE::submit(), P::attempting(2)},
             {P::busyQueued(2), ContinueE::submit(), P::busyQueued(2)},
             {P::attempting(3), ContinueE::attemptBusy(), P::busyQueued(3)},
             {P::attempting(40), ContinueE::attemptBusy(), P::failed(never)},
             {P::attempting(1), ContinueE::attemptRefused("m", true), P::busyRefused("m", true)},
             {P::attempting(1), ContinueE::attemptDelivered("s1"), P::delivered("s1")},
             {P::attempting(1), ContinueE::attemptFailed("m"), P::failed("m")},
             {P::attempting(1), ContinueE::cancel(), P::cancelled()},
             {P::busyQueued(4), ContinueE::retryFired(), P::attempting(5)},
             {P::busyQueued(4), ContinueE::cancel(), P::cancelled()},
             {P::idle(), ContinueE::cancel(), P::idle()},
             {P::delivered("s"), ContinueE::cancel(), P::delivered("s")},
             {P::busyRefused("m", false), ContinueE::forked("s2"), P::forked("s2")},
             {P::idle(), ContinueE::forked("s2"), P::idle()},
             {P::attempting(1), ContinueE::retryFired(), P::attempting(1)},
         }) {
        EXPECT_EQ(ContinueStateMachine::reduce(c.phase, c.event, InPlaceContinue::maxAttempts), c.next)
            << static_cast<int>(c.phase.kind) << " + " << static_cast<int>(c.event.kind);
    }
    EXPECT_TRUE(P::attempting(2).isRetry());
    EXPECT_FALSE(P::attempting(1).isRetry());
    // A queued pause counts as active although nothing is being sent, which is what blocks a
    // second run. A refusal is an end state and does not.
    EXPECT_TRUE(P::busyQueued(1).isActive());
    EXPECT_FALSE(P::busyRefused("", false).isActive());
}

TEST(InPlaceContinueTest, PausesSupportAndBusyAnswers) {
    std::vector<std::chrono::milliseconds> pauses;
    // Starts at 0 to show that a number below the first attempt still gets the 3 second pause.
    // From 1 on the pause doubles, 3, 6, 12, 24, and the fifth would be 48 but is capped at 30.
    for (int n = 0; n <= 6; ++n)
        pauses.push_back(InPlaceContinue::retryDelay(n));
    using std::chrono::seconds;
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{seconds(3), seconds(3), seconds(6), seconds(12),
                                                              seconds(24), seconds(30), seconds(30)}));
    std::chrono::milliseconds total{0};
    // Pauses lie between attempts, so 40 attempts have 39 of them: 3 + 6 + 12 + 24 = 45 seconds,
    // plus 35 pauses of 30 seconds = 1050, which gives 1095.
    for (int n = 1; n < InPlaceContinue::maxAttempts; ++n)
        total += InPlaceContinue::retryDelay(n);
    EXPECT_EQ(total, seconds(1095));
    // A huge attempt number must reach the cap without the doubling overflowing.
    EXPECT_EQ(InPlaceContinue::retryDelay(1'000'000), seconds(30));

    EXPECT_EQ(InPlaceContinue::support(MirrorAgentKind(std::string("dsh"))),
              InPlaceContinue::Support::inPlace);
    EXPECT_EQ(InPlaceContinue::support(MirrorAgentKind(std::string("codex"))),
              InPlaceContinue::Support::inPlace);
    EXPECT_EQ(InPlaceContinue::support(MirrorAgentKind(std::nullopt)), InPlaceContinue::Support::unchanged);
    EXPECT_EQ(InPlaceContinue::support(MirrorAgentKind(std::string("gemini"))),
              InPlaceContinue::Support::unchanged);

    auto busy = [](auto error) { return InPlaceContinue::isBusy(std::make_exception_ptr(error)); };
    EXPECT_TRUE(busy(TerminalTakeoverError::sessionBusy("", std::nullopt)));
    // A failed spawn counts as busy by its wording alone, as the next line shows with the same
    // error type and another text.
    EXPECT_TRUE(busy(TerminalTakeoverError::spawnFailed("thread already has an active writer")));
    EXPECT_FALSE(busy(TerminalTakeoverError::spawnFailed("no such thread")));
    // The text match also covers plain exceptions and the Chinese wording, and the phrase may
    // stand inside a longer message.
    EXPECT_TRUE(busy(std::runtime_error("会话正在电脑上运行")));
    EXPECT_TRUE(busy(std::runtime_error("x: session is already active")));
    EXPECT_FALSE(busy(std::runtime_error("timeout")));
    EXPECT_FALSE(InPlaceContinue::isBusy(nullptr));
    SessionWriterBusyInfo info{std::string("app"), 7, true};
    EXPECT_EQ(
        InPlaceContinue::busyInfo(std::make_exception_ptr(TerminalTakeoverError::sessionBusy("m", info))),
        info);
    EXPECT_EQ(InPlaceContinue::busyInfo(std::make_exception_ptr(std::runtime_error("x"))), std::nullopt);
}

namespace {

class InPlaceContinueRunnerTest : public ::testing::Test {
protected:
    // The runner sleeps through the manual sleeper and resumes on the test's own queue, so nothing
    // moves until a test drains the queue or advances time. Phase changes are recorded in order
    // through onChange.
    InPlaceContinueRunnerTest() {
        runner = InPlaceContinueRunner::make(InPlaceContinueRunner::sleeping(sleeper), queue.executor());
        runner->onChange = [this](const P& phase) { phases.push_back(phase); };
    }

    /// Starts `run` on the main queue.
    void start(InPlaceContinueRunner::Resume resume, InPlaceContinueRunner::Deliver deliver) {
        Runtime::spawn(queue.executor(), [this, resume, deliver]() -> Async<void> {
            result = co_await runner->run(resume, deliver);
        });
        // Runs the coroutine up to its first pause, or to its end if it never pauses.
        queue.drain();
    }
    /// Lets every pause pass, recording them, until the run has ended.
    void finish() {
        // Each round advances an hour, far more than the 30 second cap, so one step ends any
        // pause. The guard stops a run that never finishes from hanging the test.
        for (int guard = 0; !result && guard < 1000; ++guard) {
            queue.drain();
            if (sleeper.sleeperCount() > 0)
                sleeper.advance(1h);
            queue.drain();
        }
        ASSERT_TRUE(result.has_value());
    }
    // Reads the durations the runner asked for, not the time that passed, so the hour-long steps
    // in finish() do not distort them.
    std::vector<double> pauses() const {
        std::vector<double> out;
        for (auto d : sleeper.requested())
            out.push_back(std::chrono::duration<double>(d).count());
        return out;
    }

    MainQueue queue;
    // Must be declared before the sleeper, which is constructed from it.
    ManualClock clock;
    ManualSleeper sleeper{clock};
    std::shared_ptr<InPlaceContinueRunner> runner;
    std::vector<P> phases;
    // Empty until the run has ended, and finish() loops on exactly that. A test that starts
    // another run has to reset it first.
    std::optional<P> result;
};

InPlaceContinueRunner::Resume resumeWith(std::string id) {
    return [id]() -> Async<std::string> { co_return id; };
}

} // namespace

TEST_F(InPlaceContinueRunnerTest, DeliversAfterBusyAttemptsWithGrowingPauses) {
    int calls = 0;
    start(resumeWith("s1"), [&calls](std::string) -> Async<void> {
        // Calls one to three report busy and the fourth returns, so three pauses are expected, one
        // after each busy answer.
        if (++calls <= 3)
            throw TerminalTakeoverError::sessionBusy("", std::nullopt);
        co_return;
    });
    finish();
    EXPECT_EQ(*result, P::delivered("s1"));
    EXPECT_EQ(phases,
              (std::vector<P>{P::attempting(1), P::busyQueued(1), P::attempting(2), P::busyQueued(2),
                              P::attempting(3), P::busyQueued(3), P::attempting(4), P::delivered("s1")}));
    EXPECT_EQ(pauses(), (std::vector<double>{3, 6, 12}));
}

TEST_F(InPlaceContinueRunnerTest, GivesUpAfterFortyBusyAttempts) {
    // Here the resume step throws and delivery is never reached, which shows that a busy answer at
    // either step leads to a retry.
    start([]() -> Async<std::string> { throw std::runtime_error("thread already has an active writer"); },
          [](std::string) -> Async<void> { co_return; });
    finish();
    EXPECT_EQ(*result, P::failed(InPlaceContinue::neverStoppedText()));
    auto waited = pauses();
    // One fewer than the attempts, because the fortieth busy answer ends the run without another
    // pause.
    EXPECT_EQ(waited.size(), 39u);
    EXPECT_EQ(std::accumulate(waited.begin(), waited.end(), 0.0), 1095.0);
}

TEST_F(InPlaceContinueRunnerTest, RefusalsAndFailuresEndAsPhases) {
    // With this writer info the busy error ends the run as a refusal; the same error without info
    // is queued and retried in the other tests.
    SessionWriterBusyInfo info{std::nullopt, std::nullopt, true};
    start(resumeWith("s1"), [info](std::string) -> Async<void> {
        throw TerminalTakeoverError::sessionBusy("held by the app", info);
    });
    finish();
    EXPECT_EQ(*result, P::busyRefused("held by the app", true));
    // A refusal is the phase from which a fork is accepted, so the phase the runner really
    // produced is fed back into the reducer.
    EXPECT_EQ(ContinueStateMachine::reduce(*result, ContinueE::forked("s2"), 40), P::forked("s2"));

    // Without this, finish() would see the earlier result and return at once.
    result.reset();
    start(resumeWith("s1"), [](std::string) -> Async<void> { throw std::runtime_error("no description"); });
    finish();
    // A plain exception has no description meant for display, so the general text is shown in
    // place of its message.
    EXPECT_EQ(*result, P::failed(InPlaceContinue::sendFailedText()));

    result.reset();
    start(resumeWith("s1"),
          [](std::string) -> Async<void> { throw TerminalTakeoverError::spawnFailed("gone"); });
    finish();
    EXPECT_EQ(*result, P::failed(*TerminalTakeoverError::spawnFailed("gone").errorDescription()));
    // Holds for the three runs together: neither the refusal nor the failures asked for a pause.
    EXPECT_TRUE(sleeper.requested().empty());
}

TEST_F(InPlaceContinueRunnerTest, CancelDuringAPauseAndRunWhileActive) {
    start(resumeWith("s1"),
          [](std::string) -> Async<void> { throw TerminalTakeoverError::sessionBusy("", std::nullopt); });
    queue.drain();
    // Nothing has advanced the sleeper, so the run is still suspended in its first pause.
    ASSERT_EQ(runner->phase(), P::busyQueued(1));
    // A second run while one is active answers at once and starts nothing.
    std::optional<P> second;
    Runtime::spawn(queue.executor(), [&]() -> Async<void> {
        second = co_await runner->run(resumeWith("x"), [](std::string) -> Async<void> { co_return; });
    });
    queue.drain();
    // The second caller gets the phase of the run in progress, and its own id "x" is never used.
    EXPECT_EQ(second, P::busyQueued(1));
    // Reset is ignored while a run is active; otherwise the phase would read idle with a run still
    // pending.
    runner->reset();
    EXPECT_EQ(runner->phase(), P::busyQueued(1));

    runner->cancel();
    // Cancelling changes the phase immediately, before the queue is drained. The suspended run
    // ends later, in finish(), with the same phase and without a second pause.
    EXPECT_EQ(runner->phase(), P::cancelled());
    finish();
    EXPECT_EQ(*result, P::cancelled());
    EXPECT_EQ(sleeper.requested().size(), 1u);

    phases.clear();
    runner->reset();
    runner->reset();
    // The second reset finds the phase already idle and reports nothing, so observers hear of real
    // changes only.
    EXPECT_EQ(phases, (std::vector<P>{P::idle()}));
}
