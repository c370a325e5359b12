/*
 * Drives a reducer that turns session snapshots into start, update, end or no effect, using times
 * passed in by the tests instead of a real clock. The reducer remembers the last emitted state of
 * a session, so the order of calls within a test matters: a first call starts tracking, and later
 * ones are compared with what was sent. Small changes are held back, finished sessions end after a
 * delay, and nextClockBoundary tells when time alone will change the outcome. Where a test needs a
 * clean history it builds a second reducer with the same configuration.
 */
#include "liveactivity/SessionActivityReducer.hpp"

#include "domain/Localization/Glossary.hpp"
#include "kit/Localization/KitResources.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace zentrova::activity;
using namespace zentrova::kit;
using namespace std::chrono_literals;
using Phase = SessionActivityPhase;
using Effect = SessionActivityReducer::Effect;
using Kind = Effect::Kind;

namespace {

const Date t0 = Date(std::chrono::milliseconds(1'700'000'000'000));

// GoogleTest builds a new fixture for each test, so the reducer starts out tracking nothing.
// Within a test its memory carries over from call to call.
class SessionActivityReducerTest : public ::testing::Test {
protected:
    // An updatedAt of 0 stands for no update yet, which keeps the thirty-minute idle rule out of
    // tests that jump ahead by hours.
    SessionSummary running(std::int64_t updatedAt = 0) const {
        SessionSummary s;
        s.id = "s1";
        s.title = "T";
        s.agent = SyncAgent::claude;
        s.active = true;
        s.isThinking = true;
        s.updatedAt = updatedAt;
        return s;
    }
    // Built from running() so that the id matches; the reducer then sees the same session
    // finishing and not an unknown one.
    SessionSummary finished() const {
        auto s = running();
        s.active = false;
        s.isThinking = false;
        return s;
    }
    // Fixes the arguments most tests do not vary, and goes to the shared reducer, so consecutive
    // calls build on each other.
    Effect reduce(const SessionSummary& summary, Date now, SessionActivityLiveContent content = {},
                  std::optional<SessionActivityPending> pending = std::nullopt) {
        return reducer.reduce(summary, std::nullopt, {}, content, pending, now);
    }
    // The step text is what makes a running session report the running phase; without it the phase
    // is thinking.
    static SessionActivityLiveContent step(std::optional<double> progress = std::nullopt) {
        return {.stepText = "editing", .progress = progress};
    }

    // The 0.25 delta and the progress values used below are exact in binary, so a comparison at
    // the limit does not hinge on rounding.
    SessionActivityReducer reducer{{.minimumUpdateInterval = 10s,
                                    .endDelay = 30s,
                                    .staleContentTTL = 60s,
                                    .minimumProgressDelta = 0.25}};
};

} // namespace

TEST_F(SessionActivityReducerTest, StartsOnlyForUnfinishedSessions) {
    // A session first seen when already finished has nothing to show, so it is not started and not
    // tracked.
    EXPECT_EQ(reduce(finished(), t0), Effect::none());
    EXPECT_FALSE(reducer.isTracking("s1"));

    // The step text moves the phase to running, but the displayed step is the glossary's status
    // text and not "x". The start time comes from the turn, five seconds before now, and the title
    // is the agent's name rather than the session's "T".
    const auto started = reduce(running(), t0, {.stepText = "x", .turnStartedAt = t0 - 5s});
    ASSERT_EQ(started.kind, Kind::start);
    const auto& state = *started.state;
    EXPECT_EQ(state.phase, Phase::running);
    EXPECT_EQ(state.currentStep,
              zentrova::domain::Glossary::status(zentrova::domain::ConversationStatus::running));
    EXPECT_EQ(state.startedAt, t0 - 5s);
    EXPECT_EQ(state.title, "Claude Code");
    EXPECT_EQ(state.agentDisplayName, "Claude Code");
    EXPECT_EQ(state.computerName, "");
    EXPECT_EQ(state.agentKey, "claude");
    EXPECT_TRUE(reducer.isTracking("s1"));
    EXPECT_EQ(reducer.latestState("s1"), state);
    EXPECT_EQ(reducer.forget("s1"), Effect::end("s1"));
    // The first call has already dropped the session, so a second one has nothing to end.
    EXPECT_EQ(reducer.forget("s1"), Effect::none());
}

TEST_F(SessionActivityReducerTest, PhasesFollowTheStatusAndTheClock) {
    const std::int64_t nowMs = epochMs(t0);
    struct Case {
        const char* name;
        std::int64_t updatedAt;
        bool withStep;
        Phase phase;
    };
    // The idle limit is inclusive: an age of 1,800,000 ms is idle, and 1,799,999 ms is still
    // running or thinking.
    const Case cases[] = {
        {"exactly thirty minutes", nowMs - 1'800'000, true, Phase::idle},
        {"a millisecond less", nowMs - 1'799'999, true, Phase::running},
        {"thinking without a step", nowMs - 1'799'999, false, Phase::thinking},
        {"no update yet", 0, false, Phase::thinking},
    };
    for (const auto& c : cases) {
        // A new reducer per case makes the first call a start; a shared one would compare the case
        // with the state sent before it.
        SessionActivityReducer fresh(reducer.configuration());
        const auto effect =
            fresh.reduce(running(c.updatedAt), std::nullopt, {},
                         c.withStep ? step() : SessionActivityLiveContent{}, std::nullopt, t0);
        if (c.phase == Phase::idle) {
            EXPECT_EQ(effect, Effect::none()) << c.name; // terminal: never started
        } else {
            ASSERT_TRUE(effect.state) << c.name;
            EXPECT_EQ(effect.state->phase, c.phase) << c.name;
        }
    }

    // Waiting: the pending request names the step; other phases drop it.
    auto waiting = running();
    // One pending approval is enough to turn the phase to needsYou, although the session is still
    // flagged as thinking.
    waiting.pendingApprovalCount = 1;
    const auto question = SessionActivityPending::question("q1");
    const auto w = reduce(waiting, t0, {}, question);
    EXPECT_EQ(w.state->phase, Phase::needsYou);
    EXPECT_EQ(w.state->currentStep, KitResources::tr("有问题要你回答"));
    EXPECT_EQ(w.state->pending, question);
    EXPECT_EQ(w.state->pendingApprovalCount, 1);
    // Without a request to name, the step falls back to a general waiting text.
    SessionActivityReducer other(reducer.configuration());
    EXPECT_EQ(other.reduce(waiting, std::nullopt, {}, {}, std::nullopt, t0).state->currentStep,
              KitResources::tr("等你"));
    // The question is still passed in, but the session no longer waits, so the state must not
    // carry it.
    const auto working = other.reduce(running(), std::nullopt, {}, step(), question, t0 + 1h);
    ASSERT_EQ(working.kind, Kind::update);
    EXPECT_EQ(working.state->pending, std::nullopt);
}

TEST_F(SessionActivityReducerTest, StaleContentLosesProgressAndSteps) {
    // Content exactly 60 seconds old already counts as stale; at 59 seconds below, progress and
    // step counts are kept.
    SessionActivityLiveContent content{
        .stepText = "x", .progress = 0.5, .observedAt = t0 - 60s, .stepsDone = 1, .stepsTotal = 3};
    const auto stale = reduce(running(), t0, content);
    EXPECT_EQ(stale.state->progress, std::nullopt);
    EXPECT_EQ(stale.state->stepsTotal, std::nullopt);
    // A separate reducer makes this a first start as well, so its state does not depend on the
    // stale call before it.
    SessionActivityReducer fresh(reducer.configuration());
    content.observedAt = t0 - 59s;
    const auto live = fresh.reduce(running(), std::nullopt, {}, content, std::nullopt, t0);
    EXPECT_EQ(live.state->progress, 0.5);
    EXPECT_EQ(live.state->stepsTotal, 3);
}

TEST_F(SessionActivityReducerTest, HoldBackRulesInVirtualTime) {
    ASSERT_EQ(reduce(running(), t0, step(0.5)).kind, Kind::start);
    // A small progress step alone is never emitted, however late.
    EXPECT_EQ(reduce(running(), t0 + 1h, step(0.625)), Effect::none());
    // A step of exactly the delta waits for the interval since the last emission.
    EXPECT_EQ(reduce(running(), t0 + 1h, step(0.75)).kind, Kind::update);
    // The step from 0.75 to 1.0 is large enough, but only 9 seconds have passed since the last
    // update.
    EXPECT_EQ(reduce(running(), t0 + 1h + 9s, step(1.0)), Effect::none());
    // A held state does not become the new baseline: progress is still measured from the emitted
    // 0.75, so the same value goes out once 10 seconds have passed.
    EXPECT_EQ(reduce(running(), t0 + 1h + 10s, step(1.0)).kind, Kind::update);
    // Unchanged: nothing, however often.
    EXPECT_EQ(reduce(running(), t0 + 2h, step(1.0)), Effect::none());
    // A phase change within the interval goes out at once.
    auto waiting = running();
    waiting.pendingApprovalCount = 2;
    EXPECT_EQ(reduce(waiting, t0 + 2h + 1s, step(1.0)).kind, Kind::update);
}

TEST_F(SessionActivityReducerTest, ANanProgressIsNotAChangeEveryInterval) {
    // NaN is unequal to itself, so storing it would make two identical states differ. The later
    // calls fall after the 10-second interval, so only equality can keep them silent.
    ASSERT_EQ(reduce(running(), t0, step(std::nan(""))).kind, Kind::start);
    EXPECT_EQ(reduce(running(), t0 + 11s, step(std::nan(""))), Effect::none());
    EXPECT_EQ(reduce(running(), t0 + 1h, step(std::nan(""))), Effect::none());
}

TEST_F(SessionActivityReducerTest, TerminalSessionsEndAfterTheDelay) {
    ASSERT_EQ(reduce(running(), t0, step()).kind, Kind::start);
    const auto done = reduce(finished(), t0 + 5s);
    ASSERT_EQ(done.kind, Kind::update);
    EXPECT_EQ(done.state->phase, Phase::done);
    // The finish time is the moment the reducer first sees the session finished. The start time is
    // kept from the running state.
    EXPECT_EQ(done.state->finishedAt, t0 + 5s);
    EXPECT_EQ(done.state->startedAt, t0);
    // Finished at 5 seconds plus the 30-second delay gives 35; the time passed in does not shift
    // it.
    EXPECT_EQ(reducer.nextClockBoundary(t0 + 6s), t0 + 35s);

    // Back to running within the delay: the end is called off.
    const auto again = reduce(running(), t0 + 10s, step());
    ASSERT_EQ(again.kind, Kind::update);
    EXPECT_EQ(again.state->finishedAt, std::nullopt);
    // The pending end is gone, and with an updatedAt of 0 there is no idle time to wait for
    // either.
    EXPECT_EQ(reducer.nextClockBoundary(t0 + 11s), std::nullopt);

    EXPECT_EQ(reduce(finished(), t0 + 20s).kind, Kind::update);
    // The delay runs from the second finish at 20 seconds, so 49 is still too early and 50 ends
    // the activity. A delay left over from the first finish would have ended it at 35.
    EXPECT_EQ(reduce(finished(), t0 + 49s), Effect::none());
    EXPECT_EQ(reduce(finished(), t0 + 50s), Effect::end("s1"));
    EXPECT_FALSE(reducer.isTracking("s1"));
    // A new turn starts a new activity with a fresh start.
    const auto restarted = reduce(running(), t0 + 60s, step());
    ASSERT_EQ(restarted.kind, Kind::start);
    EXPECT_EQ(restarted.state->startedAt, t0 + 60s);

    // With no delay the finished session ends directly, without first sending an update in the
    // done phase.
    SessionActivityReducer immediate({.endDelay = 0s});
    immediate.reduce(running(), std::nullopt, {}, step(), std::nullopt, t0);
    EXPECT_EQ(immediate.reduce(finished(), std::nullopt, {}, {}, std::nullopt, t0 + 1s), Effect::end("s1"));
}

TEST_F(SessionActivityReducerTest, TheNextClockBoundaryIsWhenARunningSessionTurnsIdle) {
    // Nothing is tracked yet, so there is no moment to wake up for.
    EXPECT_EQ(reducer.nextClockBoundary(t0), std::nullopt);
    const std::int64_t updated = epochMs(t0) - 1000;
    reduce(running(updated), t0, step());
    // The session was updated one second before t0, so it turns idle 1,799 seconds after t0.
    EXPECT_EQ(reducer.nextClockBoundary(t0), dateOfMs(updated + 1'800'000));
    // The boundary must lie in the future. Returning it again at that very moment could make a
    // caller's timer fire in a loop.
    EXPECT_EQ(reducer.nextClockBoundary(dateOfMs(updated + 1'800'000)), std::nullopt);
}

TEST_F(SessionActivityReducerTest, CountsAndKeys) {
    auto summary = running();
    summary.pendingApprovalCount = 1;
    const std::vector<ApprovalSummary> approvals{
        {.id = "a", .sessionId = "s1", .status = ApprovalSummaryStatus::pending},
        {.id = "b", .sessionId = "s1", .status = ApprovalSummaryStatus::pending},
        {.id = "c", .sessionId = "s1", .status = ApprovalSummaryStatus::denied},
        {.id = "d", .sessionId = "s2", .status = ApprovalSummaryStatus::pending}};
    // Only a and b count: c is denied and d belongs to s2. The larger of this count and the
    // summary's own number is used, so 2 beats 1 here and 5 beats 2 below.
    EXPECT_EQ(SessionActivityReducer::pendingApprovalCount(summary, approvals), 2);
    summary.pendingApprovalCount = 5;
    EXPECT_EQ(SessionActivityReducer::pendingApprovalCount(summary, approvals), 5);

    summary.agentFlavor = "  My-Agent\n";
    // The flavor is trimmed and lowercased before use; a blank one falls back to the agent's own
    // key.
    EXPECT_EQ(SessionActivityReducer::agentKey(summary), "my-agent");
    summary.agentFlavor = " ";
    EXPECT_EQ(SessionActivityReducer::agentKey(summary), "claude");
}
