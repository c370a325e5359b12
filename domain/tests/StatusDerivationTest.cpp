/*
 * Checks how facts about a conversation become a status, a detail key and a set of flags, and how
 * time and JSON then treat them. The precedence table starts from a quiet live session and changes
 * a few facts per case. The flags are tested apart from the status, because they report facts that
 * the winning rule leaves out. The remaining tests pin the exact time limits for stale and idle
 * sessions, and the wire form with its handling of unknown or missing values.
 */
#include "domain/StatusDerivation.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::domain;
using zentrova::platform::Json;
using S = ConversationStatus;
using Outcome = ConversationTurnOutcome;
using Machine = ConversationMachineState;
using Screen = ConversationTerminalScreen;

namespace {

/// A live session on a reachable machine with nothing going on.
ConversationStatusFacts liveFacts() {
    ConversationStatusFacts f;
    // A channel that is not live is treated as an ended session, so a case that expects a running
    // or waiting status needs this set.
    f.channelLive = true;
    f.machine = Machine::reachable;
    return f;
}

} // namespace

TEST(StatusDerivationTest, RulesApplyInPrecedenceOrder) {
    struct Case {
        const char* name;
        // Edits the quiet live facts in place, so a case states only what differs from them.
        std::function<void(ConversationStatusFacts&)> set;
        std::optional<S> status;
        const char* key;
    };
    // Several cases set a stronger and a weaker condition together. An ended session with a
    // running turn and one approval gives done, and an offline machine with two approvals gives
    // offline. The terminal screen matters only when no turn or subagent is running, and the last
    // outcome decides after that.
    const std::vector<Case> cases{
        {"deleted beats ended", [](auto& f) { f.deleted = f.ended = true; }, std::nullopt, "deleted"},
        {"ended, failed turn", [](auto& f) { f.ended = true, f.lastTurnOutcome = Outcome::failed; },
         S::failed, "ended_failed"},
        {"dead channel counts as ended", [](auto& f) { f.channelLive = false; }, S::done, "ended_done"},
        {"ended beats a running turn and approvals",
         [](auto& f) { f.ended = f.mainTurnRunning = true, f.pendingApprovals = 1; }, S::done, "ended_done"},
        {"offline beats approvals", [](auto& f) { f.machine = Machine::offline, f.pendingApprovals = 2; },
         S::offline, "offline"},
        {"approval and question", [](auto& f) { f.pendingApprovals = f.pendingQuestions = 1; }, S::needsYou,
         "approval_and_question"},
        {"approval", [](auto& f) { f.pendingApprovals = 1, f.mainTurnRunning = true; }, S::needsYou,
         "approval"},
        {"question only", [](auto& f) { f.pendingQuestions = 1; }, S::needsYou, "question"},
        {"negative counts are none", [](auto& f) { f.pendingApprovals = f.pendingQuestions = -1; }, S::idle,
         "idle"},
        {"main and subagents", [](auto& f) { f.mainTurnRunning = true, f.subagentsRunning = 2; }, S::running,
         "main_turn_and_subagents"},
        {"main", [](auto& f) { f.mainTurnRunning = true; }, S::running, "main_turn"},
        {"subagents before the screen",
         [](auto& f) { f.subagentsRunning = 2, f.terminalScreen = Screen::busy; }, S::running, "subagents"},
        {"busy screen", [](auto& f) { f.terminalScreen = Screen::busy; }, S::running, "terminal"},
        {"idle screen, failed",
         [](auto& f) { f.terminalScreen = Screen::idle, f.lastTurnOutcome = Outcome::failed; }, S::failed,
         "failed"},
        {"completed", [](auto& f) { f.lastTurnOutcome = Outcome::completed; }, S::done, "done"},
        {"interrupted", [](auto& f) { f.lastTurnOutcome = Outcome::interrupted; }, S::idle, "idle"},
        {"undecryptable and elsewhere change no status",
         [](auto& f) { f.undecryptable = f.continuedElsewhere = true, f.machine = Machine::reconnecting; },
         S::idle, "idle"},
    };
    for (const auto& c : cases) {
        // Fresh facts for each case keep one case's edits out of the next.
        auto facts = liveFacts();
        c.set(facts);
        auto r = StatusDerivation::derive(facts);
        EXPECT_EQ(r.status, c.status) << c.name;
        // The key tells apart rules that share a status: running can come from "main_turn",
        // "subagents" or "terminal".
        EXPECT_EQ(r.detailKey, c.key) << c.name;
    }
}

TEST(StatusDerivationTest, FlagsAreTheSameOnEveryPath) {
    auto f = liveFacts();
    f.deleted = f.ended = true;
    f.pendingApprovals = 2;
    f.subagentsRunning = 1;
    f.machine = Machine::offline;
    f.resumable = f.undecryptable = true;
    auto flags = StatusDerivation::derive(f).flags;
    // The deleted rule wins the status here, yet the flags still reflect the other facts.
    // subagentOnly is true because one subagent runs without a main turn; starting the main turn
    // below clears it.
    EXPECT_EQ(flags, (ConversationStatusFlags{.hasApproval = true,
                                              .hasQuestion = false,
                                              .subagentOnly = true,
                                              .ended = true,
                                              .resumable = true,
                                              .continuedElsewhere = false,
                                              .undecryptable = true,
                                              .machineOffline = true}));
    f.mainTurnRunning = true;
    EXPECT_FALSE(StatusDerivation::derive(f).flags.subagentOnly);
    auto off = liveFacts();
    off.machine = Machine::offline;
    off.pendingApprovals = 2;
    auto r = StatusDerivation::derive(off);
    // Offline hides the approvals from the status but not from the flags, and an unreachable
    // machine does not make the session ended.
    EXPECT_TRUE(r.flags.hasApproval && r.flags.machineOffline && !r.flags.ended);
}

TEST(StatusDerivationTest, StaleAndIdleBounds) {
    const std::int64_t t = 1'700'000'000'000;
    // The limit is 1,800,000 ms, or 30 minutes, and it is inclusive: one millisecond less is still
    // running, the exact value is possibly stuck.
    EXPECT_EQ(StaleStatus::refining(S::running, t, t + 1'799'999), S::running);
    EXPECT_EQ(StaleStatus::refining(S::running, t, t + 1'800'000), S::possiblyStuck);
    EXPECT_TRUE(StaleStatus::isStalled(S::running, t, t + 1'800'000));
    // Waiting for the user does not go stale, even after almost 28 hours.
    EXPECT_EQ(StaleStatus::refining(S::needsYou, t, t + 99'999'999), S::needsYou);
    // A start time of zero or below counts as unknown. Without that rule the difference to t would
    // be far over the limit and the session would look stuck.
    EXPECT_EQ(StaleStatus::refining(S::running, 0, t), S::running);
    EXPECT_FALSE(StaleStatus::isStalled(S::running, -5, t));

    // The idle limit is 3,600,000 ms, one hour. One millisecond before it the remaining time is 1;
    // at the limit there is no remaining time and the loop is asleep.
    EXPECT_EQ(IdleLoopPolicy::msUntilAsleep(t, t), 3'600'000);
    EXPECT_EQ(IdleLoopPolicy::msUntilAsleep(t, t + 3'599'999), 1);
    EXPECT_EQ(IdleLoopPolicy::msUntilAsleep(t, t + 3'600'000), std::nullopt);
    EXPECT_TRUE(IdleLoopPolicy::isAsleep(t, t + 3'600'000));
    // An empty result therefore has two causes, already asleep or time unknown. isAsleep separates
    // them: true in the first case, false here.
    EXPECT_EQ(IdleLoopPolicy::msUntilAsleep(0, t), std::nullopt);
    EXPECT_FALSE(IdleLoopPolicy::isAsleep(0, t));
}

TEST(StatusDerivationTest, JsonForms) {
    // A resolution without status has no "status" key and reads back without one.
    ConversationStatusResolution deleted = StatusDerivation::derive([] {
        auto f = liveFacts();
        f.deleted = true;
        return f;
    }());
    Json j = deleted;
    EXPECT_FALSE(j.contains("status"));
    EXPECT_EQ(j.at("detail_key"), "deleted");
    EXPECT_EQ(j.get<ConversationStatusResolution>(), deleted);

    // Facts: "terminal_screen" only when present; round trip either way.
    auto facts = liveFacts();
    Json jf = facts;
    EXPECT_FALSE(jf.contains("terminal_screen"));
    // The twelve keys are the facts other than the terminal screen, and they are written even at
    // their default values. Adding a fact to the JSON form changes this number.
    EXPECT_EQ(jf.size(), 12u);
    EXPECT_EQ(jf.get<ConversationStatusFacts>(), facts);
    facts.terminalScreen = Screen::busy;
    facts.lastTurnOutcome = Outcome::interrupted;
    jf = facts;
    EXPECT_EQ(jf.at("terminal_screen"), "busy");
    EXPECT_EQ(jf.at("channel_live"), true);
    EXPECT_EQ(jf.get<ConversationStatusFacts>(), facts);
    // A missing required key is refused, not filled with a default.
    jf.erase("resumable");
    EXPECT_THROW(jf.get<ConversationStatusFacts>(), std::exception);

    // An unknown status string reads as running; other enumerations refuse unknown strings.
    EXPECT_EQ(Json("needs_you").get<S>(), S::needsYou);
    // The wire names use underscores, so the C++ spelling is just another unknown string and falls
    // back to running.
    EXPECT_EQ(Json("needsYou").get<S>(), S::running);
    EXPECT_EQ(Json(S::possiblyStuck), "possibly_stuck");
    // The fallback covers unknown strings only; a value of another JSON type throws.
    EXPECT_THROW(Json(3).get<S>(), std::exception);
    EXPECT_THROW(Json("gone").get<Machine>(), std::exception);
    EXPECT_THROW(Json("gone").get<Outcome>(), std::exception);
    // Failed, done, offline, needs you, idle, running and possibly stuck make up the seven. A new
    // status must be added to the wire table and counted here.
    EXPECT_EQ(conversationStatusWire.allCases().size(), 7u);
}
