/*
 * Checks how one quota window, seen at a fixed moment, turns into a tone, a state, a pace and
 * display texts. Most tests start from a fresh window made by a local helper, change a few fields
 * and hand it to UsageQuotaDerivation together with that moment. Expected texts depend on the
 * language pin alive when the text is asked for, so each test that compares texts sets one first.
 * Many cases sit directly on a limit, such as 70 percent or six hours, and fix which side the
 * limit belongs to.
 */
#include "kit/Usage/UsageQuotaDerivation.hpp"

#include "kit/tests/UsagePanelFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace std::chrono_literals;

namespace {

const auto derivationNow = utc(2026, 3, 7, 12);

// The window was observed a minute ago and has neither a reset time nor a length, so by itself it
// is active. Tests about staleness, expiry or pace add the fields they need.
UsageQuotaWindow window(std::optional<double> used, std::string id = "codex.primary") {
    UsageQuotaWindow w;
    w.id = std::move(id);
    w.usedPercent = used;
    w.observedAt = derivationNow - 1min;
    return w;
}

} // namespace

TEST(UsageQuotaDerivationTest, ToneFollowsStatusAndUse) {
    struct Case {
        std::optional<double> used;
        std::optional<UsageWindowStatus> status;
        UsageQuotaTone tone;
    };
    // Both limits belong to the higher tone: 70 is already a warning and 90 already critical. A
    // rejected status makes the tone critical even at 10 percent or with no percentage, while an
    // allowed status without a percentage says too little and leaves it unknown.
    for (const auto& c :
         {Case{69.99, std::nullopt, UsageQuotaTone::normal}, Case{70, std::nullopt, UsageQuotaTone::warning},
          Case{89.99, std::nullopt, UsageQuotaTone::warning},
          Case{90, std::nullopt, UsageQuotaTone::critical},
          Case{10, UsageWindowStatus::rejected, UsageQuotaTone::critical},
          Case{std::nullopt, UsageWindowStatus::allowed, UsageQuotaTone::unknown},
          Case{std::nullopt, UsageWindowStatus::rejected, UsageQuotaTone::critical}}) {
        auto w = window(c.used);
        w.status = c.status;
        const auto d = UsageQuotaDerivation::window(w, "codex", derivationNow);
        // A printed -1 stands for a case without a percentage.
        EXPECT_EQ(d.tone, c.tone) << c.used.value_or(-1);
        EXPECT_EQ(d.status, c.status.value_or(UsageWindowStatus::unknown));
    }
}

TEST(UsageQuotaDerivationTest, UsedAndRemainingTexts) {
    InChinese chinese;
    // Use outside 0 to 100 has no meaningful remainder, so 120 and -5 both give none. The used
    // text still shows the real 120%.
    auto over = UsageQuotaDerivation::window(window(120), "codex", derivationNow);
    EXPECT_EQ(over.remainingPercent, std::nullopt);
    EXPECT_EQ(over.remainingText(), std::nullopt);
    EXPECT_EQ(over.usedText(), "120%");
    EXPECT_EQ(UsageQuotaDerivation::window(window(-5), "codex", derivationNow).remainingPercent,
              std::nullopt);
    // Both numbers are rounded on their own: 33.5 becomes 34 and the remaining 66.5 becomes 67, so
    // the two texts may add up to 101.
    auto half = UsageQuotaDerivation::window(window(33.5), "codex", derivationNow);
    EXPECT_EQ(half.usedText(), "34%");
    EXPECT_EQ(half.remainingText(), "还剩 67%");
    EXPECT_EQ(UsageQuotaDerivation::window(window(std::nullopt), "codex", derivationNow).usedText(),
              std::nullopt);
    // A percentage that is present but not a number gives a dash, unlike a missing one, which
    // gives no text.
    EXPECT_EQ(UsageQuotaDerivation::window(window(NAN), "codex", derivationNow).usedText(), "—");
    // The Chinese pin is still alive, and the newer pin wins. The same derived object now answers
    // in English, so its text is made on the call and not stored.
    InEnglish english;
    EXPECT_EQ(half.remainingText(), "67% left");
}

TEST(UsageQuotaDerivationTest, StatesAndStaleTexts) {
    InChinese chinese;
    // Exactly six hours (21600 seconds) is still active; one second more, below, makes the window
    // stale.
    auto atLimit = window(40);
    atLimit.observedAt = derivationNow - 21600s;
    EXPECT_EQ(UsageQuotaDerivation::window(atLimit, "codex", derivationNow).state,
              UsageQuotaWindowState::active);

    auto old = window(40);
    old.observedAt = derivationNow - 21601s;
    // A stale window keeps its bar and gains two texts with its age; 21601 seconds still read as 6
    // hours.
    auto stale = UsageQuotaDerivation::window(old, "codex", derivationNow);
    EXPECT_EQ(stale.state, UsageQuotaWindowState::stale);
    EXPECT_EQ(stale.staleText, "上次数值 · 6 小时前");
    EXPECT_EQ(stale.staleLocalText, "数据来自本机 · 6 小时前");
    EXPECT_TRUE(stale.drawsBar());

    // Without an observation time the window counts as stale even though its reset is still ahead.
    // There is no age to name, so both stale texts are empty.
    auto unseen = window(40);
    unseen.observedAt.reset();
    unseen.resetsAt = derivationNow + 1h;
    auto noTime = UsageQuotaDerivation::window(unseen, "codex", derivationNow);
    EXPECT_EQ(noTime.state, UsageQuotaWindowState::stale);
    EXPECT_EQ(noTime.staleText, std::nullopt);
    EXPECT_EQ(noTime.staleLocalText, std::nullopt);

    // An explicit stale flag of false does not overrule the age: seven hours is past the limit.
    auto marked = window(40);
    marked.stale = false;
    marked.observedAt = derivationNow - 7h;
    EXPECT_EQ(UsageQuotaDerivation::window(marked, "codex", derivationNow).state,
              UsageQuotaWindowState::stale);

    // A reset time equal to now already counts as passed. The last percentage is still shown, but
    // without a bar or a pace, and the reset and stale texts both say that new data is awaited.
    auto reset = window(40);
    reset.resetsAt = derivationNow;
    auto expired = UsageQuotaDerivation::window(reset, "codex", derivationNow);
    EXPECT_EQ(expired.state, UsageQuotaWindowState::expired);
    EXPECT_EQ(expired.resetText, "窗口已重置，等待新数据");
    EXPECT_EQ(expired.staleText, "窗口已重置，等待新数据");
    EXPECT_EQ(expired.pace, std::nullopt);
    EXPECT_TRUE(expired.showsUsage());
    EXPECT_FALSE(expired.drawsBar());

    // A placeholder keeps the tone of its 50 percent, yet shows neither the bar nor the usage.
    auto placeholder = window(50);
    placeholder.isPlaceholder = true;
    auto p = UsageQuotaDerivation::window(placeholder, "codex", derivationNow);
    EXPECT_EQ(p.state, UsageQuotaWindowState::placeholder);
    EXPECT_EQ(p.tone, UsageQuotaTone::normal);
    EXPECT_FALSE(p.drawsBar());
    EXPECT_FALSE(p.showsUsage());

    // The state reports that usage is unknown, but the tone is still worked out from the 80
    // percent, so the window counts as a warning.
    auto unknown = window(80);
    unknown.usageKnown = false;
    auto u = UsageQuotaDerivation::window(unknown, "codex", derivationNow);
    EXPECT_EQ(u.state, UsageQuotaWindowState::usageUnknown);
    EXPECT_EQ(u.tone, UsageQuotaTone::warning);
    EXPECT_TRUE(u.isWarning());
}

TEST(UsageQuotaDerivationTest, PaceFromTheWindowOrReported) {
    InChinese chinese;
    // Four hours are left of 300 minutes, so 60 have passed: 60 / 300 gives an expected 20
    // percent. Actual use of 35 is 15 points ahead, hence fast. The low confidence adds the
    // reference mark to the text.
    auto w = window(35);
    w.windowMinutes = 300;
    w.resetsAt = derivationNow + 4h;
    auto d = UsageQuotaDerivation::window(w, "codex", derivationNow);
    ASSERT_TRUE(d.pace);
    EXPECT_DOUBLE_EQ(*d.pace->expectedUsedPercent, 20);
    EXPECT_DOUBLE_EQ(*d.pace->deltaPercent, 15);
    EXPECT_EQ(d.pace->direction, UsageQuotaPace::Direction::fast);
    EXPECT_EQ(d.pace->confidence, UsagePaceConfidence::low);
    EXPECT_TRUE(d.pace->isReferenceOnly());
    EXPECT_EQ(d.pace->text(), "快 15% · 参考");
    // The detail text joins the time to the reset and the pace; the accessibility label puts the
    // agent's name, the window label and the used text in front of it.
    EXPECT_EQ(d.detailText(), "4 小时后 · 快 15% · 参考");
    EXPECT_EQ(d.accessibilityLabel(), "Codex，5 小时，35%，4 小时后 · 快 15% · 参考");
    {
        // Kept in its own block so that the Chinese pin applies again to the texts compared
        // further down.
        InEnglish english;
        EXPECT_EQ(d.pace->text(), "15% fast · estimate");
    }

    // Just after a window starts there is no pace yet: here 80 of 10080 minutes have passed, about
    // 0.8 percent, and for the daily window below 30 of 1440, about 2.1 percent.
    auto weekly = window(10);
    weekly.windowMinutes = 10080;
    weekly.resetsAt = derivationNow + 10000min;
    EXPECT_EQ(UsageQuotaDerivation::pace(weekly, derivationNow), std::nullopt);
    auto daily = window(10);
    daily.windowMinutes = 1440;
    daily.resetsAt = derivationNow + 1410min;
    EXPECT_EQ(UsageQuotaDerivation::pace(daily, derivationNow), std::nullopt);
    // Elapsed time would be 1440 - 2000 = -560 minutes, so no expectation is given instead of a
    // negative one.
    daily.resetsAt = derivationNow + 2000min; // further ahead than one window
    EXPECT_EQ(UsageQuotaDerivation::expectedUsedPercent(daily, derivationNow), std::nullopt);

    struct Delta {
        double delta;
        UsageQuotaPace::Direction direction;
        const char* text;
    };
    // Direction and text do not switch together: 1.3 already has the direction fast but still
    // reads as normal, while 1.5 reads as 2%. A negative delta means slack and is shown without
    // its sign, so -2.6 becomes 3%.
    for (const auto& c : {Delta{-1.0, UsageQuotaPace::Direction::normal, "正常"},
                          Delta{1.3, UsageQuotaPace::Direction::fast, "正常"},
                          Delta{-2.6, UsageQuotaPace::Direction::slow, "富余 3%"},
                          Delta{1.5, UsageQuotaPace::Direction::fast, "快 2%"}}) {
        // With no length or reset time the pace must come from the reported fields. The reported
        // delta is used as it is, not recomputed as 50 - 40 = 10, and high confidence leaves out
        // the reference mark.
        auto reported = window(50);
        reported.expectedUsedPercent = 40;
        reported.deltaPercent = c.delta;
        reported.paceConfidence = UsagePaceConfidence::high;
        auto pace = UsageQuotaDerivation::pace(reported, derivationNow);
        ASSERT_TRUE(pace);
        EXPECT_EQ(pace->direction, c.direction) << c.delta;
        EXPECT_EQ(pace->text(), c.text) << c.delta;
    }
    // An infinite delta still yields a pace, but one without a text.
    auto notFinite = window(50);
    notFinite.expectedUsedPercent = 40;
    notFinite.deltaPercent = INFINITY;
    EXPECT_EQ(UsageQuotaDerivation::pace(notFinite, derivationNow)->text(), std::nullopt);
}

TEST(UsageQuotaDerivationTest, RunOutTexts) {
    InChinese chinese;
    struct Case {
        std::chrono::seconds eta;
        const char* text;
    };
    // Times are not cut down: 0 and 30 seconds both read as one minute, and 172799 seconds, one
    // short of 48 hours, read as two days. Minutes are named beside hours when they are not zero,
    // as in 90 minutes.
    for (const auto& c : {Case{0s, "约 1 分钟后用完"}, Case{30s, "约 1 分钟后用完"},
                          Case{1h, "约 1 小时后用完"}, Case{90min, "约 1 小时 30 分钟后用完"},
                          Case{24h, "约 1 天后用完"}, Case{172799s, "约 2 天后用完"}}) {
        UsageQuotaPace pace;
        pace.eta = c.eta;
        pace.confidence = UsagePaceConfidence::medium;
        EXPECT_EQ(pace.etaText(), c.text) << c.eta.count();
    }
    // No confidence is set here, and the default carries the reference mark that medium above does
    // not.
    UsageQuotaPace low;
    low.eta = 1h;
    EXPECT_EQ(low.etaText(), "约 1 小时后用完（参考）");

    // The reset is three hours away and the quota runs out in 7200 seconds, two hours, so it will
    // not last.
    auto w = window(50);
    w.windowMinutes = 300;
    w.resetsAt = derivationNow + 3h;
    w.etaSeconds = 7200;
    auto pace = UsageQuotaDerivation::pace(w, derivationNow);
    ASSERT_TRUE(pace);
    EXPECT_EQ(pace->willLastToReset, false);
    EXPECT_EQ(pace->willLastText(), "撑不到重置");
    // A reported answer takes precedence over comparing the two times.
    w.willLastToReset = true;
    EXPECT_EQ(UsageQuotaDerivation::pace(w, derivationNow)->willLastText(), "可撑到重置");
}

TEST(UsageQuotaDerivationTest, LabelsSourcesAndReasons) {
    InChinese chinese;
    struct Label {
        std::optional<std::int64_t> minutes;
        const char* id;
        const char* label;
    };
    // A missing or zero length falls back to the id: known endings get a name, otherwise the part
    // after the first dot is used, so "a.b.c" gives "b.c". With nothing after the dot, the part
    // before it remains. A known length decides by itself, except that a weekly id naming a model
    // gets that model's label, whatever the letter case.
    for (const auto& c :
         {Label{std::nullopt, "claude.five_hour", "5 小时"}, Label{0, "claude.seven_day", "每周"},
          Label{std::nullopt, "a.b.c", "b.c"}, Label{std::nullopt, "plain", "plain"},
          Label{std::nullopt, "trailing.", "trailing"}, Label{300, "x", "5 小时"},
          Label{1440, "x", "24 小时"}, Label{10080, "claude.seven_day_OPUS", "Opus 周"},
          Label{10080, "claude.seven_day_sonnet", "Sonnet 周"}, Label{10080, "x", "每周"},
          Label{43200, "x", "30 天"}, Label{60, "x", "60 分钟"}}) {
        UsageQuotaWindow w;
        w.id = c.id;
        w.windowMinutes = c.minutes;
        EXPECT_EQ(UsageQuotaDerivation::label(w), c.label) << c.id;
    }

    auto source = [](UsageSourceKind kind, std::optional<std::string> tool, std::optional<std::string> via) {
        return std::optional(UsageSource{kind, std::move(tool), std::nullopt, std::move(via), std::nullopt});
    };
    EXPECT_EQ(UsageQuotaDerivation::sourceText(std::nullopt), std::nullopt);
    // A recognised route, the third argument, wins over the kind: this source is marked as an
    // official API but is named after the local rollout. An unrecognised route such as "other"
    // below is ignored.
    EXPECT_EQ(
        UsageQuotaDerivation::sourceText(source(UsageSourceKind::officialAPI, std::nullopt, "codex-rollout")),
        "本机 rollout");
    // For a local log the tool's name replaces the general text; for the official API below the
    // tool is not mentioned.
    EXPECT_EQ(UsageQuotaDerivation::sourceText(source(UsageSourceKind::localLog, "ccusage", std::nullopt)),
              "ccusage");
    EXPECT_EQ(UsageQuotaDerivation::sourceText(source(UsageSourceKind::localLog, std::nullopt, "other")),
              "本机日志");
    EXPECT_EQ(UsageQuotaDerivation::sourceText(source(UsageSourceKind::officialAPI, "tool", std::nullopt)),
              "官方接口");
    EXPECT_EQ(
        UsageQuotaDerivation::sourceText(source(UsageSourceKind::unknown, std::nullopt, "claude-statusline")),
        "Claude statusLine");
    EXPECT_EQ(UsageQuotaDerivation::sourceText(source(UsageSourceKind::unknown, std::nullopt, std::nullopt)),
              "来源未知");

    EXPECT_EQ(UsageQuotaDerivation::reasonText("not-offered", "dsh"),
              "DeepSeek Harness 不提供官方额度窗口（仅本地 token）");
    EXPECT_EQ(UsageQuotaDerivation::reasonText("source-disabled", "kimi"), "未开启 Kimi Code 额度来源");
    EXPECT_EQ(UsageQuotaDerivation::reasonText("no-data", "kimi"), "等待首次上报");
    // Codes are matched with exact letter case, and a code that is not recognised gives no text,
    // which lets the caller choose another reason.
    EXPECT_EQ(UsageQuotaDerivation::reasonText("Not-Offered", "kimi"), std::nullopt);
    EXPECT_EQ(UsageQuotaDerivation::reasonText(std::nullopt, "kimi"), std::nullopt);
    InEnglish english;
    EXPECT_EQ(UsageQuotaDerivation::reasonText("not-offered", "dsh"),
              "DeepSeek Harness offers no official quota windows (local tokens only)");
}
