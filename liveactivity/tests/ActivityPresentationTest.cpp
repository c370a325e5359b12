/*
 * Checks the texts, time estimates, links and styles made for a live activity. `presentationState`
 * builds a state with a fixed identity and start, and the time-based checks pass the current
 * moment as an offset from `start`, so results do not depend on when they run. Wording from the
 * kit's resources is compared through the same lookup, not with fixed text.
 */
#include "liveactivity/ActivityPresentation.hpp"

#include "kit/Localization/KitResources.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zentrova::activity;
using namespace std::chrono_literals;
using Phase = SessionActivityPhase;

namespace {

const Date start = Date(std::chrono::milliseconds(1'700'000'000'000));

// A progress of `{}` means absent. The constructor cleans the step, so a step of one blank arrives
// empty, and `finishedAt` is left out for a test to set itself.
SessionActivityState presentationState(Phase phase, std::optional<double> progress = std::nullopt,
                                       std::string step = "step",
                                       std::optional<std::int64_t> done = std::nullopt,
                                       std::optional<std::int64_t> total = std::nullopt) {
    return SessionActivityState("s1", "claude", "Claude Code", "mac", "Fix it", phase, step, progress, start,
                                0, std::nullopt, done, total, std::nullopt);
}

double secondsOf(Date::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

TEST(ActivityPresentationTest, StepCountsAndErrorReasons) {
    const auto tr = [](std::int64_t d, std::int64_t t) {
        return zentrova::kit::KitResources::tr("步骤 %lld/%lld", {d, t});
    };
    // The done count is held between 0 and the total: 7 of 5 reads as 5 of 5, and -1 or an absent
    // count reads as 0. A total of 0 gives no text.
    EXPECT_EQ(ActivityPresentation::stepCountText(presentationState(Phase::running, {}, "s", 7, 5)),
              tr(5, 5));
    EXPECT_EQ(ActivityPresentation::stepCountText(presentationState(Phase::running, {}, "s", -1, 5)),
              tr(0, 5));
    EXPECT_EQ(
        ActivityPresentation::stepCountText(presentationState(Phase::running, {}, "s", std::nullopt, 5)),
        tr(0, 5));
    EXPECT_EQ(ActivityPresentation::stepCountText(presentationState(Phase::running, {}, "s", 1, 0)),
              std::nullopt);
    // The blank step is empty by the time it is read, which brings up the general error wording; a
    // real step serves as the reason.
    EXPECT_EQ(ActivityPresentation::errorReason(presentationState(Phase::error, {}, " ")),
              zentrova::kit::KitResources::tr("出错了"));
    EXPECT_EQ(ActivityPresentation::errorReason(presentationState(Phase::error, {}, "disk full")),
              "disk full");
    EXPECT_EQ(ActivityPresentation::errorReason(presentationState(Phase::done)), std::nullopt);
    EXPECT_EQ(ActivityPresentation::agentAndComputer(presentationState(Phase::done)),
              "Claude Code \u00B7 mac");
    const auto alert = ActivityPresentation::alertCopy(presentationState(Phase::error, {}, "disk full"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->body, "Claude Code \u00B7 disk full");
    EXPECT_EQ(ActivityPresentation::alertCopy(presentationState(Phase::done))->body,
              "Claude Code \u00B7 Fix it");
    EXPECT_FALSE(ActivityPresentation::alertCopy(presentationState(Phase::running)));
}

TEST(ActivityPresentationTest, ProgressWindowsEstimateTheEnd) {
    const auto window = [](Phase phase, double p, Date::duration elapsed) {
        return ActivityPresentation::progressWindow(presentationState(phase, p), start + elapsed);
    };
    // Remaining time is elapsed times (1 - p) / p: half done after 60 s leaves 60 s, counted from
    // now and not from the start.
    const auto half = window(Phase::running, 0.5, 60s);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->first, start);
    EXPECT_DOUBLE_EQ(secondsOf(half->second - (start + 60s)), 60);
    // By proportion, 0.05 after 7,200 s would leave 136,800 s; the estimate stops at 21,600 s, six
    // hours. This progress is still accepted, while 0.04 below is refused.
    const auto capped = window(Phase::thinking, 0.05, 2h);
    ASSERT_TRUE(capped);
    EXPECT_DOUBLE_EQ(secondsOf(capped->second - (start + 2h)), 21600);
    // Too little or too much progress, too short a run or a phase that waits for the user gives no
    // estimate.
    EXPECT_FALSE(window(Phase::running, 0.04, 60s));
    EXPECT_FALSE(window(Phase::running, 0.96, 60s));
    EXPECT_FALSE(window(Phase::running, 0.5, 4s));
    EXPECT_FALSE(window(Phase::needsYou, 0.5, 60s));
    // A start far in the past only reaches the cap.
    const auto late =
        ActivityPresentation::progressWindow(presentationState(Phase::running, 0.9), start + 24h * 365 * 100);
    ASSERT_TRUE(late);
    // The span is 876,000 hours, and 0.9 would leave about 97,333 more, so the six-hour cap
    // applies again.
    EXPECT_DOUBLE_EQ(secondsOf(late->second - (start + 24h * 365 * 100)), 21600);
}

TEST(ActivityPresentationTest, ClocksAndElapsedTime) {
    struct Case {
        double seconds;
        std::string text;
    };
    // 3599.9 s is cut to 59:59, not rounded up to an hour, and hours do not wrap into days. 1e300
    // stops at 9e15 s, which is 2.5e12 hours; negative and NaN input reads as zero.
    const Case cases[] = {{7, "0:07"},
                          {59 * 60 + 5, "59:05"},
                          {3599.9, "59:59"},
                          {3600, "1:00:00"},
                          {27 * 3600 + 189, "27:03:09"},
                          {-5, "0:00"},
                          {std::nan(""), "0:00"},
                          {1e300, "2500000000000:00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(ActivityPresentation::clock(Seconds(c.seconds)), c.text) << c.seconds;

    // Once `finishedAt` is set, elapsed time stands at 90 s even when asked ten hours after the
    // start.
    auto finished = presentationState(Phase::done);
    finished.finishedAt = start + 90s;
    EXPECT_DOUBLE_EQ(ActivityPresentation::elapsed(finished, start + 10h).count(), 90);
    EXPECT_EQ(ActivityPresentation::elapsedText(presentationState(Phase::running), start + 61s), "1:01");
    EXPECT_DOUBLE_EQ(ActivityPresentation::elapsed(presentationState(Phase::running), start - 5s).count(), 0);
    EXPECT_DOUBLE_EQ(
        secondsOf(ActivityPresentation::staleDate(presentationState(Phase::needsYou), start) - start), 3600);
}

TEST(ActivityPresentationTest, SessionLinks) {
    EXPECT_EQ(ActivityPresentation::sessionDeepLink(""), std::nullopt);
    EXPECT_EQ(ActivityPresentation::sessionDeepLink("abc-1"), "zentrova://session/abc-1");
    // A raw # or ? would end the path and a raw % would read as an escape, so each is encoded;
    // decoding has to give back the exact id.
    const auto encoded = ActivityPresentation::sessionDeepLink("a b#c?d%e");
    EXPECT_EQ(encoded, "zentrova://session/a%20b%23c%3Fd%25e");
    EXPECT_EQ(ActivityPresentation::sessionId(*encoded), "a b#c?d%e");

    struct Case {
        const char* link;
        std::optional<std::string> id;
    };
    // Scheme and host match in either letter case and one trailing slash is dropped. Another
    // scheme, another host or an empty id gives nothing.
    const Case cases[] = {
        {"zentrova://session/abc", "abc"},    {"ZENTROVA://SESSION/abc", "abc"},
        {"zentrova://session/abc/", "abc"},   {"zentrova://other/abc", std::nullopt},
        {"zentrova://session", std::nullopt}, {"zentrova://session/", std::nullopt},
        {"http://session/abc", std::nullopt}, {"not a link", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActivityPresentation::sessionId(c.link), c.id) << c.link;
    EXPECT_EQ(ActivityPresentation::deepLink(presentationState(Phase::done)), "zentrova://session/s1");
}

TEST(ActivityPresentationTest, PhaseStylesAndBrands) {
    EXPECT_EQ(ActivityPhaseStyle::of(Phase::needsYou).accentHex, 0xE0A33Cu);
    EXPECT_TRUE(ActivityPhaseStyle::of(Phase::needsYou).showsAmberDot);
    EXPECT_EQ(ActivityPhaseStyle::of(Phase::error).symbolName, "exclamationmark.triangle.fill");
    EXPECT_EQ(ActivityPhaseStyle::of(Phase::offline).compactTrailing, ActivityCompactTrailing::errorTag);
    EXPECT_EQ(ActivityPhaseStyle::primaryActionTitle(Phase::needsYou),
              zentrova::kit::KitResources::tr("去处理"));
    EXPECT_EQ(ActivityPhaseStyle::primaryActionTitle(Phase::done), std::nullopt);
    EXPECT_EQ(ActivityPhaseStyle::chipText(Phase::thinking), ActivityPhaseStyle::chipText(Phase::running));

    const auto claude = ActivityAgentBrand::resolve("claude", "Claude Code");
    EXPECT_TRUE(claude.logoKey);
    // A blank key finds no logo even beside a known display name, but an initial is still there to
    // draw.
    const auto blank = ActivityAgentBrand::resolve("  ", "Claude Code");
    EXPECT_FALSE(blank.logoKey);
    EXPECT_FALSE(blank.initial.empty());
    // The catalogue has no small logos yet: both sizes take the logo, and an agent without one has none.
    EXPECT_EQ(ActivityAgentBrand::assetName("claude", 24), "AgentLogoColor-claude");
    EXPECT_EQ(ActivityAgentBrand::assetName("claude", 24.5), "AgentLogoColor-claude");
    EXPECT_EQ(ActivityAgentBrand::assetName("kilo", 24), std::nullopt);
}
