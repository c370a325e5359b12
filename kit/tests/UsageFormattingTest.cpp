/*
 * Checks the texts used to show usage: token counts, percentages, ages and countdowns, days, and
 * agent names. Absent values and non-finite percentages become a dash. Ages and countdowns are
 * measured against a clock passed in, so the results do not depend on when the tests run. Worded
 * texts follow the language guard in force, which is why the tests set one before comparing them.
 */
#include "kit/Usage/UsageAgentDisplay.hpp"
#include "kit/Usage/UsageNumberFormat.hpp"
#include "kit/Usage/UsageTimeFormat.hpp"
#include "kit/tests/UsagePanelFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace std::chrono_literals;

TEST(UsageNumberFormatTest, TokenTextsUseThreeDigitsAndRollOverToTheNextUnit) {
    InChinese chinese;
    struct Case {
        std::int64_t value;
        const char* text;
    };
    // The number of decimals is picked before rounding: 99950 is 99.95 thousand, gets one decimal
    // and shows as 100.0K. The unit moves up when rounding would give 1000, so 999499 is 999K and
    // 999500 is 1.00M. No unit follows T, so larger counts just grow longer, and negative counts
    // show as 0.
    for (const auto& c :
         {Case{-5, "0"}, Case{0, "0"}, Case{999, "999"}, Case{1000, "1.00K"}, Case{1234, "1.23K"},
          Case{1235, "1.24K"}, Case{12345, "12.3K"}, Case{99950, "100.0K"}, Case{123456, "123K"},
          Case{999499, "999K"}, Case{999500, "1.00M"}, Case{999500000, "1.00B"}, Case{1500000000, "1.50B"},
          Case{1500000000000, "1.50T"}, Case{1000000000000000, "1000T"}}) {
        EXPECT_EQ(UsageNumberFormat::tokens(c.value, 3), c.text) << c.value;
    }
    EXPECT_EQ(UsageNumberFormat::tokens(std::nullopt), "—");
    EXPECT_EQ(UsageNumberFormat::tokens(std::optional<std::int64_t>(12345)), "12.3K");
    EXPECT_EQ(UsageNumberFormat::tokens(std::numeric_limits<std::int64_t>::max(), 3), "9223372T");
}

TEST(UsageNumberFormatTest, PercentRoundsHalvesAwayFromZeroWithoutClamping) {
    InEnglish english;
    EXPECT_EQ(UsageNumberFormat::percent(99.5), "100%");
    EXPECT_EQ(UsageNumberFormat::percent(104.6), "105%");
    EXPECT_EQ(UsageNumberFormat::percent(-3), "-3%");
    EXPECT_EQ(UsageNumberFormat::percent(0.5), "1%");
    EXPECT_EQ(UsageNumberFormat::percent(std::nullopt), "—");
    EXPECT_EQ(UsageNumberFormat::percent(std::nan("")), "—");
    EXPECT_EQ(UsageNumberFormat::percent(INFINITY), "—");
    EXPECT_EQ(UsageNumberFormat::decimalText(1.0, 2), "1.00");
    EXPECT_EQ(UsageNumberFormat::decimalText(12345, 0), "12345");
    // The formatter itself rounds half to even; callers round first.
    EXPECT_EQ(UsageNumberFormat::decimalText(2.5, 0), "2");
    // An absent text becomes a dash, but a present empty one stays empty.
    EXPECT_EQ(UsageNumberFormat::relative(std::nullopt), "—");
    EXPECT_EQ(UsageNumberFormat::relative(std::string()), "");
    EXPECT_EQ(UsageNumberFormat::cost(std::nullopt), "—");
    EXPECT_EQ(UsageNumberFormat::cost(2.5), "$2.50");
}

TEST(UsageTimeFormatTest, AgoAndCountdownBoundaries) {
    const auto now = utc(2026, 3, 7, 12);
    struct Case {
        std::chrono::seconds offset;
        const char* ago;
        const char* agoEnglish;
    };
    // Ages round down, so 3599 seconds are 59 minutes and 2879 minutes are 1 day. A time 30
    // seconds in the future reads as just now.
    for (const auto& c : {Case{-30s, "刚刚", "just now"}, Case{59s, "刚刚", "just now"},
                          Case{60s, "1 分钟前", "1 min ago"}, Case{3599s, "59 分钟前", "59 min ago"},
                          Case{3600s, "1 小时前", "1 h ago"}, Case{1439min, "23 小时前", "23 h ago"},
                          Case{1440min, "1 天前", "1 d ago"}, Case{2879min, "1 天前", "1 d ago"}}) {
        InChinese chinese;
        EXPECT_EQ(UsageTimeFormat::ago(now - c.offset, now), c.ago) << c.offset.count();
        InEnglish english;
        EXPECT_EQ(UsageTimeFormat::ago(now - c.offset, now), c.agoEnglish) << c.offset.count();
    }
    struct Countdown {
        std::chrono::seconds ahead;
        const char* text;
    };
    InChinese chinese;
    // Countdowns round up to whole minutes, so 61 seconds show as 2 and a window with one second
    // left does not show 0. From 1440 minutes on, whole days are shown without the hours: 2879
    // minutes give 1 day.
    for (const auto& c : {Countdown{0s, "已重置"}, Countdown{-10s, "已重置"}, Countdown{1s, "1 分钟后"},
                          Countdown{30s, "1 分钟后"}, Countdown{61s, "2 分钟后"},
                          Countdown{60min, "1 小时后"}, Countdown{61min, "1 小时 1 分后"},
                          Countdown{90min, "1 小时 30 分后"}, Countdown{1439min, "23 小时 59 分后"},
                          Countdown{1440min, "1 天后"}, Countdown{2879min, "1 天后"}}) {
        EXPECT_EQ(UsageTimeFormat::countdown(now + c.ahead, now), c.text) << c.ahead.count();
    }
    EXPECT_EQ(UsageTimeFormat::updatedAgo(now - 5min, now), "5 分钟前更新");
    InEnglish english;
    EXPECT_EQ(UsageTimeFormat::countdown(now + 90min, now), "in 1 h 30 min");
    EXPECT_EQ(UsageTimeFormat::updatedAgo(now - 5min, now), "updated 5 min ago");
}

TEST(UsageTimeFormatTest, ShortDateAndDayTexts) {
    // 23:30 UTC on 6 March is already 7 March in Shanghai.
    EXPECT_EQ(UsageTimeFormat::shortDate(utc(2026, 3, 6, 23, 30), "Asia/Shanghai"), "03-07");
    EXPECT_EQ(UsageTimeFormat::shortDate(utc(2026, 3, 6, 23, 30), "UTC"), "03-06");

    const auto calendar = shanghai();
    const auto seventh = utc(2026, 3, 6, 16); // midnight of 7 March in Shanghai
    // The text is split at hyphens and pieces that are not numbers are skipped, so 2026-xx-03-07
    // still has its three. The result is local midnight.
    for (const char* text : {"2026-03-07", "2026-3-7", "2026--03-07", "2026-xx-03-07", "+2026-03-07"})
        EXPECT_EQ(UsageTimeFormat::day(text, calendar), seventh) << text;
    // Exactly three usable numbers are needed: 2026-03-07-01 has four, while in 2026-0x3-07 the
    // 0x3 is skipped and two are left.
    for (const char* text : {"2026-03", "x", "", "2026-03-07-01", "2026-0x3-07", "99999999999999999999-1-1"})
        EXPECT_EQ(UsageTimeFormat::day(text, calendar), std::nullopt) << text;
}

TEST(UsageAgentDisplayTest, NamesLettersAndOrder) {
    InChinese chinese;
    struct Case {
        const char* id;
        const char* name;
        const char* letter;
    };
    // Ids are matched with their case, so Claude is treated as an unknown id. Unknown ids are
    // capitalised, but a name after custom: stays as written and only its letter is raised. Codex
    // has X and openclaw L, as C and O belong to claude and opencode. The letter is a whole
    // character, not a byte, as 自 shows.
    for (const auto& c : {Case{"claude", "Claude Code", "C"}, Case{"codex", "Codex", "X"},
                          Case{"dsh", "DeepSeek Harness", "D"}, Case{"kimi", "Kimi Code", "K"},
                          Case{"opencode", "OpenCode", "O"}, Case{"gemini", "Gemini CLI", "G"},
                          Case{"openclaw", "OpenClaw", "L"}, Case{"hermes", "Hermes Agent", "H"},
                          Case{"aider", "Aider", "A"}, Case{"Claude", "Claude", "C"},
                          Case{"custom:My Agent", "My Agent", "M"}, Case{"custom:zeta", "zeta", "Z"},
                          Case{"custom:", "自定义 ACP", "自"}, Case{"", "自定义 ACP", "自"}}) {
        EXPECT_EQ(UsageAgentDisplay::name(c.id), c.name) << c.id;
        EXPECT_EQ(UsageAgentDisplay::menuBarLetter(c.id), c.letter) << c.id;
    }
    InEnglish english;
    EXPECT_EQ(UsageAgentDisplay::name(""), "Custom ACP");
    // Known agents come first in a fixed order, so hermes precedes alpha; the others follow by
    // name. Duplicates are kept, as the two kimi entries below show.
    EXPECT_EQ(UsageAgentDisplay::sorted({"zeta", "hermes", "alpha", "claude"}),
              (std::vector<std::string>{"claude", "hermes", "alpha", "zeta"}));
    EXPECT_EQ(UsageAgentDisplay::sorted({"kimi", "dsh", "kimi", "codex"}),
              (std::vector<std::string>{"codex", "dsh", "kimi", "kimi"}));
}
