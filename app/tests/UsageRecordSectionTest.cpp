/*
 * Checks how single usage records are gathered into one agent's report section with totals for
 * today and the week, a series of days, models and sessions. Each record is placed by its local
 * day in the environment's time zone and priced from the environment's table. The fixed clock
 * stands on a Sunday, the last day of a week that starts on Monday, so the week covers seven full
 * days. Unknown counts are carried through to the totals as unknown and do not count as zero.
 */
#include "app/Usage/UsageRecordSection.hpp"

#include "app/Usage/UsagePriceTable.hpp"
#include "app/Usage/UsageReportBuilder.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;

namespace {

// Noon of 27 September 2026 in Shanghai.
const auto recordNow = sys_days(2026y / September / 27) + hours(4);

// The one priced model has no cache read rate, while its cache write rate is a known 0. Passing
// false leaves the price table unset, and the section then carries no costs.
AdapterEnvironment recordEnvironment(bool withPrices = true) {
    AdapterEnvironment env;
    env.now = recordNow;
    env.calendar.timeZoneID = "Asia/Shanghai";
    env.showProjectNames = true;
    if (withPrices) {
        auto prices = std::make_shared<UsagePriceTable>();
        prices->pricesAsOf = "2026-09-20";
        UsageModelPrice price;
        price.match = {"m1"};
        price.standard = TokenRates{1, 2, std::nullopt, 0};
        prices->models.push_back(price);
        env.prices = prices;
    }
    return env;
}

// Input and output both get the given number, so a record's total is twice its tokens argument. A
// negative daysAgo puts the record in the future.
UsageRecord record(int daysAgo, std::optional<std::string> model, std::int64_t tokens,
                   std::optional<std::string> session = "s1") {
    UsageRecord r;
    r.at = recordNow - days(daysAgo);
    r.model = std::move(model);
    r.input = tokens;
    r.output = tokens;
    r.cacheRead = 0;
    r.cacheWrite = 0;
    r.requests = 1;
    r.sessionID = session;
    r.projectPath = "/home/ann/proj";
    return r;
}

} // namespace

// No records is a valid state: token counts are a known 0, while requests and cost stay unset. The
// price date is missing too, although a table is present, because nothing was priced. Coverage
// runs over 14 days with both ends included, from the 14th to the 27th.
TEST(UsageRecordSectionTest, NoRecordsGiveAnEmptyOkSection) {
    auto section = UsageRecordSection::make("dsh", {}, recordEnvironment(), "zentrova-dsh-log",
                                            kit::UsageDailyQuality::exact);
    EXPECT_EQ(section.status, kit::UsageAgentStatus::ok);
    EXPECT_TRUE(section.series.empty() && section.models.empty() && section.sessions.empty());
    ASSERT_TRUE(section.today && section.week);
    EXPECT_EQ(section.today->start, "2026-09-27");
    EXPECT_EQ(section.week->start, "2026-09-21");
    EXPECT_EQ(section.today->totalTokens, 0);
    EXPECT_EQ(section.today->inputTokens, 0);
    EXPECT_FALSE(section.today->requestCount);
    EXPECT_FALSE(section.today->costUSD);
    EXPECT_FALSE(section.today->costPartial);
    EXPECT_FALSE(section.pricesAsOf);
    EXPECT_EQ(section.source->coverage->from, "2026-09-14");
    EXPECT_EQ(section.source->coverage->to, "2026-09-27");
    EXPECT_EQ(section.source->tool, "zentrova-dsh-log");
}

TEST(UsageRecordSectionTest, DaysDecideWhereARecordCounts) {
    // In order, these fall on the 28th, 13th, 27th, 21st and 20th. The first two lie outside the
    // window and drop out, today gets 2 × 10, and the week adds 2 × 100 from its Monday. The 20th
    // belongs to the week before, so it counts in the series but not in the week.
    std::vector<UsageRecord> records{record(-1, "m1", 1000), record(14, "m1", 1000), record(0, "m1", 10),
                                     record(6, "m1", 100), record(7, "m1", 1)};
    auto section =
        UsageRecordSection::make("dsh", records, recordEnvironment(), "t", kit::UsageDailyQuality::exact);
    EXPECT_EQ(section.today->totalTokens, 20);
    EXPECT_EQ(section.week->totalTokens, 220);
    ASSERT_EQ(section.series.size(), 3u);
    EXPECT_EQ(section.series.front().start, "2026-09-20");
    EXPECT_EQ(section.series.front().totalTokens, 2);
    // Models cover the current week and sessions the whole window. That is why the model has 220
    // tokens in 2 requests, and the session 222 in 3.
    ASSERT_EQ(section.models.size(), 1u);
    EXPECT_EQ(section.models[0].totalTokens, 220);
    EXPECT_EQ(section.models[0].requestCount, 2);
    ASSERT_EQ(section.sessions.size(), 1u);
    EXPECT_EQ(section.sessions[0].totalTokens, 222);
    EXPECT_EQ(section.sessions[0].requestCount, 3);
    EXPECT_EQ(section.sessions[0].ref, UsageReportBuilder::shortHash("s1"));
    EXPECT_EQ(section.sessions[0].projectRef, UsageReportBuilder::shortHash("/home/ann/proj"));
    EXPECT_EQ(section.sessions[0].projectName, "proj");
    // m1: input 1 $/M, output 2 $/M; cache read count 0 never consults its missing rate.
    EXPECT_DOUBLE_EQ(*section.week->costUSD, 0.00033);
    EXPECT_EQ(section.week->costPartial, false);
    EXPECT_EQ(section.pricesAsOf, "2026-09-20");
    EXPECT_EQ(section.priceSource, "official API prices");
}

// A record of one request is one message, whose input past 200,000 takes the long-context rate; a
// record that sums several requests is priced at the standard rate throughout.
TEST(UsageRecordSectionTest, OneRequestRecordsTakeLongContextRates) {
    auto env = recordEnvironment();
    auto prices = std::make_shared<UsagePriceTable>(*env.prices);
    prices->models[0].above200k = TokenRates{10, std::nullopt, std::nullopt, std::nullopt};
    env.prices = prices;
    // Zero tokens here keep the output free, so the cost comes from the input set in the next
    // line.
    auto one = record(0, "m1", 0);
    one.input = 300'000;
    auto sum = one;
    sum.requests = 3;
    const auto costOf = [&](const UsageRecord& r) {
        return *UsageRecordSection::make("dsh", {r}, env, "t", kit::UsageDailyQuality::exact).today->costUSD;
    };
    // 200,000 tokens at 1 per million give 0.2, and the other 100,000 at 10 per million give 1.0.
    // The record of three requests pays 1 per million for all 300,000.
    EXPECT_DOUBLE_EQ(costOf(one), 0.2 + 1.0);
    EXPECT_DOUBLE_EQ(costOf(sum), 0.3);
}

TEST(UsageRecordSectionTest, UnknownCountsStayUnknown) {
    auto noCacheWrite = record(0, "m1", 5);
    noCacheWrite.cacheWrite.reset();
    auto noModel = record(0, std::nullopt, 5);
    auto noRequests = record(0, "m2", 5);
    noRequests.requests.reset();
    // Each of the last three records lacks one fact, and each gap reaches just the figures that
    // need it. Input is known everywhere and sums to 25, but one missing cache write count leaves
    // the day's total unknown, and one missing request count does the same to the requests.
    std::vector<UsageRecord> records{record(0, "m1", 10), noCacheWrite, noModel, noRequests};
    auto section =
        UsageRecordSection::make("kimi", records, recordEnvironment(), "t", kit::UsageDailyQuality::exact);
    EXPECT_FALSE(section.today->totalTokens);
    EXPECT_EQ(section.today->inputTokens, 25);
    EXPECT_FALSE(section.today->requestCount);
    EXPECT_EQ(section.today->costPartial, true);
    ASSERT_EQ(section.series.size(), 1u);
    EXPECT_FALSE(section.series[0].totalTokens);
    // The record without a model counts toward the day but gets no model row. One m1 record that
    // cannot be priced leaves that model's cost unset, although its other record has a price.
    ASSERT_EQ(section.models.size(), 2u);
    EXPECT_EQ(section.models[0].model, "m2") << "a known total sorts before an unknown one";
    EXPECT_FALSE(section.models[1].totalTokens);
    EXPECT_FALSE(section.models[1].costUSD);
}

TEST(UsageRecordSectionTest, ModelAndSessionOrderAndTheSessionCap) {
    std::vector<UsageRecord> records{record(0, "b", 5), record(0, "a", 5)};
    // Together with "s1" this makes 52 sessions, two more than the cap. Halving i gives pairs of
    // sessions the same minute, so the order by id is tested too; s150 is 500 minutes old and must
    // be among those cut.
    for (int i = 0; i < 51; ++i) {
        auto r = record(0, std::nullopt, 1);
        r.sessionID = "s" + std::to_string(100 + i);
        r.at = recordNow - minutes(i == 50 ? 500 : i / 2);
        r.projectPath.reset();
        records.push_back(r);
    }
    auto env = recordEnvironment(false);
    env.showProjectNames = false;
    auto section = UsageRecordSection::make("x", records, env, "t", kit::UsageDailyQuality::exact);
    ASSERT_EQ(section.models.size(), 2u);
    // Both models have 10 tokens, and "b" was added first, so the name decides the order.
    EXPECT_EQ(section.models[0].model, "a");
    ASSERT_EQ(section.sessions.size(), 50u);
    for (const auto& s : section.sessions)
        EXPECT_NE(s.ref, UsageReportBuilder::shortHash("s150"));
    // "s1", s100 and s101 all share the newest instant, and "s1" sorts first as a string, which
    // puts s100 at index 1.
    EXPECT_EQ(section.sessions[1].ref, UsageReportBuilder::shortHash("s100")) << "equal instants by id";
    EXPECT_EQ(section.sessions[2].ref, UsageReportBuilder::shortHash("s101"));
    EXPECT_FALSE(section.sessions[1].projectRef);
    EXPECT_FALSE(section.pricesAsOf);
    EXPECT_FALSE(section.week->costUSD);
    EXPECT_FALSE(section.week->costPartial);
}

// The name is the last folder of the path, with a trailing slash ignored; a path without any
// folder gives no name.
TEST(UsageRecordSectionTest, ProjectNamesFromWorkingDirectories) {
    EXPECT_EQ(UsageRecordSection::projectName("/home/ann/app/"), "app");
    EXPECT_FALSE(UsageRecordSection::projectName("/"));
    EXPECT_FALSE(UsageRecordSection::projectName(""));
}
