/*
 * Checks the values a session activity state accepts and the names it derives. The constructor
 * normalises its input, collapsing and cutting the step text and clamping progress, so states
 * built from equivalent input compare equal. Phases map to a conversation status and to wire
 * names, and agent names come from a known agent or from free flavor text.
 */
#include "liveactivity/SessionActivityState.hpp"

#include "kit/Localization/KitResources.hpp"
#include "liveactivity/ActivityPresentation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zentrova::activity;
using zentrova::kit::SyncAgent;
using Phase = SessionActivityPhase;

namespace {

// The date is fixed, so two calls with the same arguments give equal states.
SessionActivityState activityState(Phase phase, std::optional<double> progress = std::nullopt,
                                   std::string step = "step") {
    return SessionActivityState("s1", "claude", "Claude Code", "mac", "Claude Code", phase, step, progress,
                                Date{}, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

std::string repeated(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

} // namespace

TEST(SessionActivityStateTest, StepTextsAreCleanedAndCutByCharacters) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The limit is 40 characters: 41 are cut to 39 plus the ellipsis, which makes 40 again.
    // Characters are counted as a reader sees them, so a family emoji of five joined code points
    // counts as one and 40 of them pass uncut.
    const Case cases[] = {
        {"  a\r\n  b\tc  ", "a b c"},
        {"", ""},
        {" \n\t ", ""},
        {repeated("x", 40), repeated("x", 40)},
        {repeated("x", 41), repeated("x", 39) + "\u2026"},
        {repeated("\U0001F600", 41), repeated("\U0001F600", 39) + "\u2026"},
        {repeated("\U0001F468\u200D\U0001F469\u200D\U0001F467", 40),
         repeated("\U0001F468\u200D\U0001F469\u200D\U0001F467", 40)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionActivityState::clampStep(c.in), c.out) << c.in;
    // The constructor applies the same cleaning, so callers need not call clampStep first.
    EXPECT_EQ(activityState(Phase::running, std::nullopt, " a \n b ").currentStep, "a b");
}

TEST(SessionActivityStateTest, ProgressIsClampedAndANonFiniteOneIsAbsent) {
    // Finite values are clamped to the range 0 to 1, whereas NaN and the infinities become absent.
    EXPECT_EQ(activityState(Phase::running, 1.7).progress, 1.0);
    EXPECT_EQ(activityState(Phase::running, -0.2).progress, 0.0);
    EXPECT_EQ(activityState(Phase::running, 0.4).progress, 0.4);
    EXPECT_EQ(activityState(Phase::running).progress, std::nullopt);
    for (const double bad :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(activityState(Phase::running, bad).progress, std::nullopt) << bad;
    // A NaN progress must not make a state differ from itself.
    EXPECT_EQ(activityState(Phase::running, std::nan("")), activityState(Phase::running, std::nan("")));
    // The copy made by withProgress is clamped as well; an empty argument clears the progress.
    EXPECT_EQ(activityState(Phase::running, 0.3).withProgress(2.0).progress, 1.0);
    EXPECT_EQ(activityState(Phase::running, 0.3).withProgress(std::nullopt).progress, std::nullopt);

    auto waiting = activityState(Phase::needsYou);
    // The copy differs in the pending request only, so this shows that equality takes it into
    // account.
    auto other = waiting;
    other.pending = SessionActivityPending::question("q");
    EXPECT_NE(waiting, other);
    EXPECT_EQ(other.pending->requestId(), "q");
}

TEST(SessionActivityStateTest, PhasesAndDisplayNames) {
    EXPECT_TRUE(isTerminal(Phase::error));
    // Offline is not terminal, unlike error.
    EXPECT_FALSE(isTerminal(Phase::offline));
    EXPECT_EQ(conversationStatus(Phase::thinking), zentrova::domain::ConversationStatus::running);
    EXPECT_EQ(conversationStatus(Phase::error), zentrova::domain::ConversationStatus::failed);
    EXPECT_EQ(sessionActivityPhaseWire.parse("needsYou"), Phase::needsYou);
    // Wire names are matched with case, and an unknown one gives no value instead of a default
    // phase.
    EXPECT_EQ(sessionActivityPhaseWire.parse("NeedsYou"), std::nullopt);

    struct Case {
        SyncAgent agent;
        std::optional<std::string> flavor;
        std::string name;
    };
    // Known agents ignore the flavor. For an unknown agent it is split at hyphens, underscores,
    // dots and spaces, and its words are capitalised, so "my-cool_agent" becomes "My Cool Agent";
    // the accented letter shows this is not limited to ASCII. If no word remains, as with " -- ",
    // the generic localised name is used.
    const Case cases[] = {
        {SyncAgent::claude, "whatever", "Claude Code"},
        {SyncAgent::dsh, std::nullopt, "DeepSeek Harness"},
        {SyncAgent::unknown, "my-cool_agent", "My Cool Agent"},
        {SyncAgent::unknown, "gpt.4o", "Gpt 4o"},
        {SyncAgent::unknown, " \u00e9clair ", "\u00c9clair"},
        {SyncAgent::unknown, " -- ", zentrova::kit::KitResources::tr("智能体")},
        {SyncAgent::unknown, std::nullopt, zentrova::kit::KitResources::tr("智能体")},
        {SyncAgent::unknown, "   ", zentrova::kit::KitResources::tr("智能体")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionActivityState::agentDisplayNameFor(c.agent, c.flavor), c.name)
            << c.flavor.value_or("-");
}
