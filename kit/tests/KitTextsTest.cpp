/*
 * Checks the kit's texts from single lookups up to rendered sentences. KitResources finds a
 * translation by its Chinese key and fills in arguments; the date, relative time, glossary and
 * text reference tests build on that lookup, and often compute their expected values with it.
 * Calls without an explicit language follow the language resolved for the process, so expectations
 * either branch on english() or come from the same lookup. A fixed moment and calendar zone keep
 * the results independent of the machine's clock and zone.
 */
#include "domain/Localization/Glossary.hpp"
#include "domain/Localization/GlossaryLocalizer.hpp"
#include "kit/Localization/GlossaryLocalization.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/Localization/LocalizedDate.hpp"
#include "kit/Localization/RelativeTime.hpp"
#include "kit/TextRefs/AgentApprovalSummary.hpp"
#include "kit/TextRefs/TextRefRenderer.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace zentrova::kit;
using zentrova::domain::AppCalendar;
using zentrova::domain::ZVLanguage;
using zentrova::domain::ZVLocalizationValue;
namespace kitTextsJson = zentrova::platform::json;
using Date = std::chrono::system_clock::time_point;

namespace {

// The zone is fixed at UTC+8, so clock and day expectations do not shift with the machine's own
// zone.
const AppCalendar shanghai{.identifier = "gregorian", .timeZoneID = "Asia/Shanghai"};

/// 2026-03-05 09:07:00 in Shanghai (01:07 UTC).
const Date morning = Date(std::chrono::seconds(1'772'672'820));

// Sets the fields that the rendered action and rule description are made from; cwd and risk stay
// empty.
AgentApprovalSummary summaryOf(std::optional<std::string> action, std::optional<SessionTextRef> actionRef,
                               std::optional<std::string> rule = {},
                               std::optional<std::string> description = {}) {
    AgentApprovalSummary summary;
    summary.action = std::move(action);
    summary.actionRef = std::move(actionRef);
    summary.rule = std::move(rule);
    summary.ruleDescription = std::move(description);
    return summary;
}

// Tells which language calls without a language argument will use, so one test can hold in either.
bool english() {
    return ZVLanguage::resolved() == ZVLanguage::en;
}

} // namespace

TEST(KitTextsTest, LooksUpByChineseKeyAndFormatsOnlyWithArguments) {
    // An entry of the English table, and a key no table has.
    EXPECT_EQ(KitResources::tr(ZVLanguage::en, "刚刚"), "just now");
    // The key is itself the Chinese text, so a Chinese lookup gives the key back. A key missing
    // from the English table falls back to the key too, with its arguments still filled in.
    EXPECT_EQ(KitResources::tr(ZVLanguage::zhHans, "刚刚"), "刚刚");
    EXPECT_EQ(KitResources::tr(ZVLanguage::en, "没有这个词 %@", {"x"}), "没有这个词 x");
    // A "%" stays as written without arguments; with arguments a literal one is doubled.
    EXPECT_EQ(KitResources::tr(ZVLanguage::en, "100% 完成"), "100% 完成");
    // %lld takes a 64-bit integer, hence the explicit std::int64_t. With 42 the doubled sign
    // collapses to one: "42%".
    EXPECT_EQ(KitResources::tr(ZVLanguage::en, "%lld%% 完成", {std::int64_t{42}}), "42% 完成");

    EXPECT_EQ(KitResources::trv(ZVLocalizationValue{.key = "删除 %@", .arguments = {"a.txt"}}),
              english() ? "Delete a.txt" : "删除 a.txt");
    // No table has this key, so both languages give the formatted Chinese text and the expectation
    // needs no branch.
    EXPECT_EQ(KitResources::trv(ZVLocalizationValue{.key = "未收录 %lld 项", .arguments = {std::int64_t{3}}}),
              "未收录 3 项");
}

TEST(KitTextsTest, DatesInBothLanguages) {
    struct Case {
        ZVLanguage language;
        std::string monthDay, fullDate, clock, weekdays, noWeekdays;
    };
    for (const auto& c : {
             Case{ZVLanguage::zhHans, "3月5日", "2026年3月5日", "09:07", "每周一、三", "每周"},
             Case{ZVLanguage::en, "Mar 5", "Mar 5, 2026", "09:07", "Every Mon, Wed", "Every "},
         }) {
        EXPECT_EQ(LocalizedDate::monthDay(morning, shanghai, c.language), c.monthDay);
        EXPECT_EQ(LocalizedDate::fullDate(morning, shanghai, c.language), c.fullDate);
        EXPECT_EQ(LocalizedDate::clock(morning, shanghai, c.language), c.clock);
        // Days are put in order and numbers outside the week are dropped: {3, 1, 9} becomes 1 and
        // 3, Monday and Wednesday.
        EXPECT_EQ(LocalizedDate::weekdayList({3, 1, 9}, c.language), c.weekdays);
        // An empty list leaves the bare prefix, in English with its trailing space.
        EXPECT_EQ(LocalizedDate::weekdayList({}, c.language), c.noWeekdays);
    }
    // The calendar's zone decides the day: the same moment is still 4 March in New York.
    EXPECT_EQ(LocalizedDate::monthDay(morning, {.identifier = "gregorian", .timeZoneID = "America/New_York"},
                                      ZVLanguage::zhHans),
              "3月4日");
}

TEST(KitTextsTest, RelativeTimeIsJustNowWithinAMinute) {
    using namespace std::chrono_literals;
    const std::string justNow = KitResources::tr("刚刚");
    // The first argument is the moment described and the second is the present. Less than 60
    // seconds on either side counts as just now: 59.9 s does, while exactly 60 s below already
    // reads as one minute.
    EXPECT_EQ(RelativeTime::string(morning + 59'900ms, morning), justNow);
    EXPECT_EQ(RelativeTime::string(morning - 59'900ms, morning), justNow);
    const std::string ahead = RelativeTime::string(morning + 60s, morning);
    const std::string ago = RelativeTime::string(morning - 60s, morning);
    EXPECT_EQ(ahead, english() ? "in 1 minute" : "1分钟后");
    EXPECT_EQ(ago, english() ? "1 minute ago" : "1分钟前");
    // 3 h and 59 s is 10,859 s; the seconds past the third hour do not show.
    EXPECT_EQ(RelativeTime::string(morning - 3 * 3600s - 59s, morning),
              english() ? "3 hours ago" : "3小时前");
}

TEST(KitTextsTest, GlossaryTranslatesThroughTheKitOnceInstalled) {
    // The installed localizer is shared by the whole process. Installing nullptr afterwards takes
    // it out again, so later tests see the glossary's plain Chinese words.
    GlossaryLocalization::install();
    EXPECT_EQ(zentrova::domain::Glossary::machine(), KitResources::tr("电脑"));
    zentrova::domain::GlossaryLocalizer::install(nullptr);
    EXPECT_EQ(zentrova::domain::Glossary::machine(), "电脑");
}

TEST(TextRefRendererTest, EveryCodeRendersItsKey) {
    const auto& codes = TextRefRenderer::codes();
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    // The set counts distinct codes, so adding or removing a code means changing this number.
    EXPECT_EQ(std::set<std::string_view>(codes.begin(), codes.end()).size(), 57u);
    for (const auto code : codes) {
        // One argument set serves all codes: a code takes the names it uses and ignores the rest.
        // The rate limit code gets no reset time here and falls back to its general text.
        const SessionTextRef::Arguments args{{"file", "f"}, {"name", "n"}};
        const auto rendered = TextRefRenderer::render(code, args, morning, shanghai);
        ASSERT_TRUE(rendered) << code;
        EXPECT_FALSE(rendered->empty()) << code;
        // In Chinese no placeholder may be left over, which shows that "file" and "name" cover
        // what the codes ask for.
        if (!english()) {
            EXPECT_EQ(rendered->find("%@"), std::string::npos) << code;
        }
    }
    // Lookup is exact: a capital letter, a space at either end, the empty text and a bare prefix
    // each find nothing.
    for (const auto* unknown : {"Approval.plan", " approval.plan", "approval.plan ", "", "turn"})
        EXPECT_FALSE(TextRefRenderer::render(unknown, {}, morning, shanghai)) << unknown;
}

TEST(TextRefRendererTest, ArgumentsAsText) {
    const auto useTool = [](SessionTextRef::Arguments args) {
        return *TextRefRenderer::render("approval.use_tool", args, morning, shanghai);
    };
    const auto expected = [](const std::string& argument) {
        return KitResources::tr("使用工具 %@", {argument});
    };
    // Whole numbers print plainly, and a floating 2.0 keeps its fraction so that it differs from
    // the integer 2. A boolean counts as no text and gives the same result as a missing argument.
    EXPECT_EQ(useTool({{"name", std::int64_t{7}}}), expected("7"));
    EXPECT_EQ(useTool({{"name", std::int64_t{-12}}}), expected("-12"));
    EXPECT_EQ(useTool({{"name", 2.0}}), expected("2.0"));
    EXPECT_EQ(useTool({{"name", 0.1}}), expected("0.1"));
    EXPECT_EQ(useTool({{"name", "Bash"}}), expected("Bash"));
    EXPECT_EQ(useTool({{"name", true}}), expected(""));
    EXPECT_EQ(useTool({}), expected(""));
    EXPECT_EQ(*TextRefRenderer::render("approval.rm_named", {{"name", "a.txt"}}, morning, shanghai),
              KitResources::tr("删除 %@", {"a.txt"}));
}

TEST(TextRefRendererTest, RateLimitReset) {
    using namespace std::chrono_literals;
    // A reset time travels as whole milliseconds since the epoch.
    const auto ms = [](Date d) {
        return AgentStateValue(std::int64_t{
            std::chrono::duration_cast<std::chrono::milliseconds>(d.time_since_epoch()).count()});
    };
    const auto render = [](AgentStateValue resetsAt) {
        return *TextRefRenderer::render("turn.rate_limit", {{"resetsAt", resetsAt}}, morning, shanghai);
    };
    // The fallback for a reset time that is missing, of the wrong type or not in the future.
    const std::string later = KitResources::tr("额度用完了，稍后恢复");
    const auto reset = [](const std::string& when) {
        return KitResources::tr("额度用完了，%@ 后恢复", {when});
    };

    EXPECT_EQ(render(ms(morning + 1h)), reset("10:07"));
    // 23:59 the same day, then 00:30 the next.
    EXPECT_EQ(render(ms(morning + 14h + 52min)), reset("23:59"));
    // 09:07 plus 15 h 23 min is 24:30, which is 00:30 on the next calendar day, so the word for
    // tomorrow is added. The day changes at midnight in the calendar's zone, not 24 hours from
    // now.
    EXPECT_EQ(render(ms(morning + 15h + 23min)), reset(KitResources::tr("明天 %@", {"00:30"})));
    // Two days ahead the text needs the date as well as the clock time.
    EXPECT_EQ(render(ms(morning + 48h)),
              reset(LocalizedDate::monthDay(morning + 48h, shanghai, ZVLanguage::resolved()) + " 09:07"));
    const double floating = static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>((morning + 2h).time_since_epoch()).count());
    // Floating numbers are accepted, and the extra half millisecond does not change the minute
    // shown.
    EXPECT_EQ(render(AgentStateValue(floating + 0.5)), reset("11:07"));
    // A reset at exactly the present moment is no longer ahead, so it gets the fallback like a
    // past one.
    EXPECT_EQ(render(ms(morning)), later);
    EXPECT_EQ(render(ms(morning - 1h)), later);
    // These digits are morning plus one hour in milliseconds, but a string is not read as a
    // number.
    EXPECT_EQ(render(AgentStateValue("1772676420000")), later);
    EXPECT_EQ(*TextRefRenderer::render("turn.rate_limit", {}, morning, shanghai), later);
}

TEST(TextRefRendererTest, FailureText) {
    const auto content = [](const char* text) {
        return *zentrova::platform::JsonValue::parse(text).objectValue();
    };
    EXPECT_EQ(TextRefRenderer::failureText(content(R"({"failure":{"code":"turn.network"}})")),
              KitResources::tr("网络断开"));
    EXPECT_EQ(TextRefRenderer::failureText(
                  content(R"({"failure":{"code":"approval.rm_named","args":{"name":"x"}}})")),
              KitResources::tr("删除 %@", {"x"}));
    // A boolean argument is dropped, so its place stays empty.
    EXPECT_EQ(TextRefRenderer::failureText(
                  content(R"({"failure":{"code":"approval.rm_named","args":{"name":true}}})")),
              KitResources::tr("删除 %@", {""}));
    // The rows are no failure at all, a failure that is not an object, a code that is not a
    // string, and a code without a text.
    for (const char* text : {R"({})", R"({"failure":"turn.network"})", R"({"failure":{"code":7}})",
                             R"({"failure":{"code":"turn.nope"}})"})
        EXPECT_FALSE(TextRefRenderer::failureText(content(text))) << text;
}

TEST(TextRefRendererTest, ReferenceAndSummaryJSON) {
    const SessionTextRef ref{.code = "approval.rm_named",
                             .args = {{"name", "a.txt"}, {"n", std::int64_t{2}}}};
    // Keys are written in sorted order at both levels: "args" before "code", and "n" before
    // "name".
    EXPECT_EQ(kitTextsJson::writeCompact(ref.encode()),
              R"({"args":{"n":2,"name":"a.txt"},"code":"approval.rm_named"})");
    EXPECT_EQ(SessionTextRef::decode(ref.encode()), ref);
    // Arguments of the wrong shape are dropped and the reference survives, whereas a missing code
    // or a value that is not an object throws.
    EXPECT_EQ(SessionTextRef::decode(kitTextsJson::parse(R"({"code":"x","args":[1]})")).args.size(), 0u);
    EXPECT_THROW(SessionTextRef::decode(kitTextsJson::parse(R"({"args":{}})")),
                 zentrova::platform::JsonError);
    EXPECT_THROW(SessionTextRef::decode(kitTextsJson::parse(R"("x")")), zentrova::platform::JsonError);

    // Optional fields are read leniently: a numeric risk and a reference with a numeric code both
    // become empty without losing the rest of the summary.
    const auto summary = AgentApprovalSummary::decode(kitTextsJson::parse(
        R"({"ruleDescription":"d","rule":"state_change","risk":3,"cwd":"/w","actionRef":{"code":5},"action":"rm"})"));
    EXPECT_EQ(summary, (AgentApprovalSummary{.action = "rm",
                                             .actionRef = std::nullopt,
                                             .cwd = "/w",
                                             .risk = std::nullopt,
                                             .rule = "state_change",
                                             .ruleDescription = "d"}));
    // Empty fields are left out of the output, not written as null.
    EXPECT_EQ(summary.encode().dump(),
              R"({"action":"rm","cwd":"/w","rule":"state_change","ruleDescription":"d"})");
    EXPECT_THROW(AgentApprovalSummary::decode(kitTextsJson::parse("[]")), zentrova::platform::JsonError);

    // The rendered rule wins over the producer's wording; an unknown rule keeps it.
    EXPECT_EQ(summary.renderedRuleDescription(), KitResources::tr("会改变文件或系统状态的操作"));
    EXPECT_EQ(summaryOf({}, {}, "nope", "d").renderedRuleDescription(), "d");
    EXPECT_EQ(summary.renderedAction(), "rm");
    // The reference's text comes first, then the producer's own action when the code is unknown,
    // and nothing when neither exists.
    EXPECT_EQ(summaryOf("rm", SessionTextRef{.code = "nope", .args = {}}).renderedAction(), "rm");
    EXPECT_EQ(summaryOf("rm", ref).renderedAction(), KitResources::tr("删除 %@", {"a.txt"}));
    EXPECT_FALSE(AgentApprovalSummary{}.renderedAction());
}
