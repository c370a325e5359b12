/*
 * Checks how several session states are merged into one fleet summary, when that summary is pushed
 * again, and which sessions may take part. The merge picks a tone from the most urgent state, and
 * the headline, detail and link follow from it. The push policy compares two summaries and two
 * times, with a flag that overrides both. Eligibility combines the preference switch, the origin
 * log and the mirror settings of a session.
 */
#include "liveactivity/SessionActivityFleet.hpp"

#include "kit/Localization/KitResources.hpp"

#include <gtest/gtest.h>

using namespace zentrova::activity;
using namespace zentrova::kit;
using namespace std::chrono_literals;
using Phase = SessionActivityPhase;
using Tone = SessionActivityFleet::Tone;

namespace {

const Date fleetT0 = Date(std::chrono::milliseconds(1'700'000'000'000));

// The step text embeds the id, so a test can tell from the fleet's detail which session supplied
// it.
SessionActivityState state(const std::string& id, Phase phase, std::string agent = "claude",
                           std::optional<SessionActivityPending> pending = std::nullopt,
                           Date started = fleetT0) {
    return SessionActivityState(id, agent, agent + " name", "", "t", phase, "step of " + id, std::nullopt,
                                started, 0, std::nullopt, std::nullopt, std::nullopt, std::move(pending));
}

std::string count(const char* format, std::int64_t n) {
    return KitResources::tr(format, {n});
}

} // namespace

TEST(SessionActivityFleetTest, CountsTonesAndTexts) {
    // A fleet needs at least two states; none or a single one gives no value.
    EXPECT_FALSE(SessionActivityFleet::make({}));
    EXPECT_FALSE(SessionActivityFleet::make({state("a", Phase::running)}));

    // The danger level of this approval is what lifts z from merely waiting to the highRisk tone.
    const auto danger = SessionActivityPending::approval("p", ApprovalExplanation::Risk::danger);
    const auto mixed = SessionActivityFleet::make(
        {state("b", Phase::running, "codex", std::nullopt, fleetT0 - 1s), state("a", Phase::thinking),
         state("z", Phase::needsYou, "kimi", danger, fleetT0 + 5s)});
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->tone, Tone::highRisk);
    EXPECT_EQ(mixed->total, 3);
    EXPECT_EQ(mixed->running, 2);
    EXPECT_EQ(mixed->waiting, 1);
    // The high-risk session is counted under waiting as well, so running 2 plus waiting 1 already
    // make the total of 3.
    EXPECT_EQ(mixed->highRisk, 1);
    EXPECT_EQ(mixed->headline, count("%lld 个运行中", 2) + " \u00B7 " + count("%lld 等你", 1));
    EXPECT_EQ(mixed->compactText, count("%lld 等你", 1));
    // Detail and deep link come from z, the most urgent session, although it is last in the input.
    EXPECT_EQ(mixed->detail, "step of z");
    EXPECT_EQ(mixed->deepLink, "zentrova://session/z");
    // The earliest start of the three is taken, which is b's, not that of the leading session z.
    EXPECT_EQ(mixed->startedAt, fleetT0 - 1s);
    ASSERT_EQ(mixed->agents.size(), 3u);
    // Agents are ordered by urgency first, so kimi leads; the id of the session breaks ties.
    EXPECT_EQ(mixed->agents[0].agentKey, "kimi");
    EXPECT_EQ(mixed->agents[1].agentKey, "claude"); // "a" before "b" among equal tones
    EXPECT_EQ(SessionActivityFleet::antennaHex(mixed->tone), 0xEB6F66u);

    struct Case {
        const char* name;
        std::vector<SessionActivityState> states;
        Tone tone;
        std::string headline;
        std::string compact;
        std::int64_t done;
        std::int64_t failed;
    };
    // The cases show which state wins in a mix. Idle next to done is left out of the headline,
    // which counts 1 completed and not 2. One error outranks an idle session. Two offline sessions
    // take the failed tone, yet the failed counter stays 0 because it counts errors only. Two idle
    // sessions share the done tone while done stays 0.
    const std::vector<Case> cases = {
        {"two done",
         {state("a", Phase::done), state("b", Phase::done)},
         Tone::done,
         count("%lld 个已完成", 2),
         count("%lld 已完成", 2),
         2,
         0},
        {"idle and done",
         {state("a", Phase::idle), state("b", Phase::done)},
         Tone::done,
         count("%lld 个已完成", 1),
         count("%lld 已完成", 1),
         1,
         0},
        {"two idle",
         {state("a", Phase::idle), state("b", Phase::idle)},
         Tone::done,
         count("%lld 个空闲", 2),
         count("%lld 空闲", 2),
         0,
         0},
        {"two offline",
         {state("a", Phase::offline), state("b", Phase::offline)},
         Tone::failed,
         count("%lld 离线", 2),
         count("%lld 离线", 2),
         0,
         0},
        {"two errors",
         {state("a", Phase::error), state("b", Phase::error)},
         Tone::failed,
         count("%lld 失败", 2),
         count("%lld 失败", 2),
         0,
         2},
        {"error and idle",
         {state("a", Phase::error), state("b", Phase::idle)},
         Tone::failed,
         count("%lld 失败", 1),
         count("%lld 失败", 1),
         0,
         1},
    };
    for (const auto& c : cases) {
        const auto fleet = SessionActivityFleet::make(c.states);
        // The assertion stops the test before an empty optional is dereferenced; the case name
        // tells which row failed.
        ASSERT_TRUE(fleet) << c.name;
        EXPECT_EQ(fleet->tone, c.tone) << c.name;
        EXPECT_EQ(fleet->headline, c.headline) << c.name;
        EXPECT_EQ(fleet->compactText, c.compact) << c.name;
        EXPECT_EQ(fleet->done, c.done) << c.name;
        EXPECT_EQ(fleet->failed, c.failed) << c.name;
    }

    const auto four = SessionActivityFleet::make(
        {state("a", Phase::running, "a1"), state("b", Phase::running, "a2"), state("c", Phase::running, "a2"),
         state("d", Phase::running, "a3"), state("e", Phase::running, "a4")});
    // Five sessions use four agent keys. The two a2 sessions share one entry and the list stops at
    // three, so a3 is last and a4 is left out.
    ASSERT_EQ(four->agents.size(), 3u);
    EXPECT_EQ(four->agents[2].agentKey, "a3");

    // Every state finished: the earliest start of all.
    const auto ended =
        SessionActivityFleet::make({state("a", Phase::done, "x", std::nullopt, fleetT0 + 9s),
                                    state("b", Phase::error, "x", std::nullopt, fleetT0 + 3s)});
    EXPECT_EQ(ended->startedAt, fleetT0 + 3s);
}

TEST(SessionActivityFleetTest, UnchangedFleetsArePushedAgainAfter150Seconds) {
    const auto fleet = *SessionActivityFleet::make({state("a", Phase::running), state("b", Phase::done)});
    auto changed = fleet;
    changed.running = 2;
    // Equal fleets only one second apart are pushed here because the final flag is true. The next
    // three lines leave it false and show that a missing fleet, a differing fleet or a missing
    // time is enough by itself.
    EXPECT_TRUE(SessionActivityFleetPolicy::shouldPush(fleet, fleet, fleetT0, fleetT0 + 1s, true));
    EXPECT_TRUE(SessionActivityFleetPolicy::shouldPush(std::nullopt, fleet, fleetT0, fleetT0, false));
    EXPECT_TRUE(SessionActivityFleetPolicy::shouldPush(changed, fleet, fleetT0, fleetT0, false));
    EXPECT_TRUE(SessionActivityFleetPolicy::shouldPush(fleet, fleet, std::nullopt, fleetT0, false));
    // The limit is inclusive: an unchanged fleet is held at 149 seconds and goes out at exactly
    // 150.
    EXPECT_FALSE(SessionActivityFleetPolicy::shouldPush(fleet, fleet, fleetT0, fleetT0 + 149s, false));
    EXPECT_TRUE(SessionActivityFleetPolicy::shouldPush(fleet, fleet, fleetT0, fleetT0 + 150s, false));
}

TEST(SessionActivityFleetTest, OnlySessionsStartedHereAndNotReadOnlyMirrorsAreEligible) {
    SessionSummary mine;
    mine.id = "mine";
    SessionSummary mirror = mine;
    mirror.id = "mirror";
    // The mirror keeps the default mirror settings and is refused. The typing session is a copy of
    // it with readOnly cleared, so that flag alone makes the difference.
    mirror.terminalMirror = TerminalMirrorInfo{};
    SessionSummary typing = mirror;
    typing.id = "typing";
    typing.terminalMirror->readOnly = false;
    SessionSummary elsewhere;
    elsewhere.id = "elsewhere";
    // The id "elsewhere" is left out on purpose: that session has no mirror, so only its absence
    // from the log can exclude it.
    const LiveActivityOriginLog origin({"mine", "mirror", "typing"});

    EXPECT_TRUE(SessionActivityEligibility::isEligible(mine, true, origin));
    EXPECT_FALSE(SessionActivityEligibility::isEligible(mine, false, origin));
    EXPECT_FALSE(SessionActivityEligibility::isEligible(mirror, true, origin));
    EXPECT_FALSE(SessionActivityEligibility::isEligible(elsewhere, true, origin));
    const auto eligible =
        SessionActivityEligibility::eligibleSummaries({elsewhere, typing, mirror, mine}, true, origin);
    // Filtering keeps the input order: elsewhere and mirror drop out, leaving typing and then
    // mine.
    ASSERT_EQ(eligible.size(), 2u);
    EXPECT_EQ(eligible[0].id, "typing");
    // With the switch off, even a session that would qualify is filtered out.
    EXPECT_TRUE(SessionActivityEligibility::eligibleSummaries({mine}, false, origin).empty());
}
