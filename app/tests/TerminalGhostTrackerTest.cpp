#include "app/Inject/Injector/TerminalGhostTracker.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using State = kit::TerminalInjectState;
using Time = TerminalGhostTracker::Time;
using std::chrono::milliseconds;
using std::chrono::seconds;

const Time t0 = Time(seconds(1'700'000'000));

TEST(TerminalGhostTrackerTest, ConfirmsATextSeenTwiceRightAfterATurnAndKeepsItWhileItStays) {
    TerminalGhostTracker g;
    EXPECT_FALSE(g.update(State::busy, std::string(), t0, std::nullopt));
    EXPECT_FALSE(g.update(State::draft, std::string("run the tests"), t0 + seconds(1), std::nullopt));
    EXPECT_EQ(g.candidate, "run the tests");
    EXPECT_TRUE(g.update(State::draft, std::string("run the tests"), t0 + seconds(2), std::nullopt));
    EXPECT_TRUE(g.update(State::draft, std::string("run the tests"), t0 + seconds(30), std::nullopt));
    EXPECT_FALSE(g.update(State::draft, std::string("run the tests now"), t0 + seconds(31), std::nullopt));
    EXPECT_FALSE(g.suggestion);
}

TEST(TerminalGhostTrackerTest, RejectsLongTextsLateTextsAndChangedTexts) {
    const std::string longText(101, 'a');
    const std::string maxText(100, 'a');
    const struct {
        const char* name;
        std::string first;
        std::string second;
        milliseconds firstAfter;
        bool expected;
    } cases[] = {
        {"101 characters", longText, longText, milliseconds(500), false},
        {"100 characters", maxText, maxText, milliseconds(500), true},
        {"appears exactly 8 s after the turn", "hi", "hi", milliseconds(8000), false},
        {"appears just before 8 s", "hi", "hi", milliseconds(7999), true},
        {"changes between the two looks", "hi", "hi there", milliseconds(500), false},
    };
    for (const auto& c : cases) {
        // The turn ends at t0: the first look after the busy one dates it.
        TerminalGhostTracker g;
        g.update(State::busy, std::string(), t0 - seconds(1), std::nullopt);
        g.update(State::idle, std::string(), t0, std::nullopt);
        EXPECT_EQ(g.endedAt, t0);
        EXPECT_FALSE(g.update(State::draft, c.first, t0 + c.firstAfter, std::nullopt)) << c.name;
        EXPECT_EQ(g.update(State::draft, c.second, t0 + c.firstAfter + milliseconds(100), std::nullopt),
                  c.expected)
            << c.name;
    }
}

TEST(TerminalGhostTrackerTest, AnIdleReportArmsOnlyWithoutTypeAhead) {
    // The user typed while the agent worked: a fresh idle report does not arm.
    TerminalGhostTracker g;
    g.update(State::idle, std::string(), t0, std::nullopt);
    g.update(State::busy, std::string("queued"), t0 + seconds(1), std::nullopt);
    EXPECT_TRUE(g.sawTypeAhead);
    const Time idle = t0 + seconds(2);
    EXPECT_FALSE(g.update(State::draft, std::string("queued"), t0 + seconds(3), idle));
    EXPECT_FALSE(g.armed);
    EXPECT_FALSE(g.update(State::draft, std::string("queued"), t0 + seconds(4), idle));

    // After an idle look the next idle report arms again.
    g.update(State::idle, std::string(), t0 + seconds(5), std::nullopt);
    EXPECT_FALSE(g.sawTypeAhead);
    const Time idle2 = t0 + seconds(6);
    EXPECT_FALSE(g.update(State::draft, std::string("try this"), t0 + seconds(7), idle2));
    EXPECT_TRUE(g.update(State::draft, std::string("try this"), t0 + seconds(8), idle2));

    // A stamp is used once.
    TerminalGhostTracker h;
    h.update(State::idle, std::string(), t0, std::nullopt);
    h.update(State::draft, std::string("x"), t0 + seconds(1), idle);
    h.update(State::unknown, std::nullopt, t0 + seconds(1), idle);
    EXPECT_FALSE(h.armed);
    h.update(State::draft, std::string("x"), t0 + seconds(2), idle);
    EXPECT_FALSE(h.armed);
}

} // namespace
} // namespace zentrova::app
