/*
 * Checks how model prices are found, applied and stored, mostly on small tables built in the
 * tests. A lookup reduces the model name to a key and takes the first entry that matches it; the
 * cost then multiplies each token count by that entry's dollars per million tokens. A count, rate
 * or hour that is needed but unknown makes the whole cost unknown instead of too low, which is why
 * costs are optional. The last test carries a parsed table through a cache file and back, so
 * reading and writing have to change together.
 */
#include "app/Usage/UsagePriceTable.hpp"

#include "app/Usage/UsageMoney.hpp"
#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;

namespace {

system_clock::time_point utc(int y, unsigned m, unsigned d, int h, int min = 0) {
    return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min);
}

// Sets the standard rates alone, so the entry has no peak rule and no long-context rates unless a
// test adds them. The four rates stand in the order input, output, cache read, cache write, the
// same order as the counts passed to cost().
UsageModelPrice priced(std::vector<std::string> match, TokenRates rates) {
    UsageModelPrice price;
    price.match = std::move(match);
    price.standard = rates;
    return price;
}

UsagePriceTable priceTable(std::vector<UsageModelPrice> models) {
    UsagePriceTable out;
    out.pricesAsOf = "2026-09-27";
    out.models = std::move(models);
    return out;
}

} // namespace

TEST(UsagePriceTableTest, ModelKeysAndLookupOrder) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // The key is the last non-empty part between slashes, trimmed and in lower case. Trimming has
    // to come after the cut, or "a/ x" would keep its space. A trailing slash is passed over, and
    // a name made of slashes alone stays as it is because no part is left to take.
    for (const Case& c : std::vector<Case>{{"anthropic/Claude-Sonnet-4 ", "claude-sonnet-4"},
                                           {"claude-sonnet-4", "claude-sonnet-4"},
                                           {"a/ x", "x"},
                                           {"//", "//"},
                                           {"", ""},
                                           {"openai/GPT-4o/", "gpt-4o"}})
        EXPECT_EQ(UsagePriceTable::normalized(c.name), c.expected) << c.name;

    // Each entry has its own rate, so the rate found tells which entry matched. The query becomes
    // "gpt-4o", which cannot equal the first entry's match because that still holds its vendor
    // prefix; the second entry answers with 2 before the third is reached.
    auto prices = priceTable({priced({"openai/gpt-4o"}, {1, 1, 1, 1}), priced({"gpt-4o"}, {2, 2, 2, 2}),
                              priced({"GPT-4O"}, {3, 3, 3, 3}), priced({""}, {4, 4, 4, 4})});
    ASSERT_NE(prices.entry("openai/GPT-4o"), nullptr);
    EXPECT_EQ(prices.entry("openai/GPT-4o")->standard->input, 2) << "earlier entry wins; slashed match never";
    ASSERT_NE(prices.entry(""), nullptr);
    EXPECT_EQ(prices.entry("")->standard->input, 4);
    EXPECT_EQ(prices.entry("gpt-5"), nullptr);
}

TEST(UsagePriceTableTest, DaysAndPeakHours) {
    // The check is on shape alone: four, two and two digits joined by dashes. Month 13 and day 99
    // pass, while a month without its leading zero fails.
    for (auto [text, ok] : std::vector<std::pair<const char*, bool>>{{"2026-09-27", true},
                                                                     {"2026-13-99", true},
                                                                     {"2026-9-27", false},
                                                                     {"2026/09/27", false},
                                                                     {"", false}})
        EXPECT_EQ(UsagePriceTable::isDay(text), ok) << text;

    // A range holds its start hour and not its end, so 8 to 12 covers 08:00 up to 11:59. The flag
    // limits the rule to Monday to Friday.
    UsagePeakRule weekdays{{{8, 12}}, true};
    EXPECT_TRUE(weekdays.isPeak(utc(2026, 9, 28, 9)));   // Monday
    EXPECT_FALSE(weekdays.isPeak(utc(2026, 9, 26, 9)));  // Saturday
    EXPECT_FALSE(weekdays.isPeak(utc(2026, 9, 28, 12))); // end excluded
    // Ranges do not wrap past midnight: 22 to 6 does not cover 23:00.
    EXPECT_FALSE((UsagePeakRule{{{22, 6}}, false}.isPeak(utc(2026, 9, 28, 23))));
    // A range must be a pair of hours. This one has three numbers and is passed over, although
    // hour 2 would lie between its first two.
    EXPECT_FALSE((UsagePeakRule{{{0, 8, 12}}, false}.isPeak(utc(2026, 9, 28, 2))));
    // 23:30 Monday east of UTC is 02:30 Tuesday UTC: the UTC hour decides.
    EXPECT_TRUE((UsagePeakRule{{{2, 3}}, true}.isPeak(utc(2026, 9, 29, 2, 30))));
}

TEST(UsagePriceTableTest, PricingRule) {
    // Without standard rates this entry can be priced by the hour alone. The copy below adds
    // standard rates of 2, which win over both hourly sets even at a peak hour.
    UsageModelPrice peakOnly;
    peakOnly.match = {"peaky"};
    peakOnly.peakRule = UsagePeakRule{{{8, 12}}, false};
    peakOnly.peak = TokenRates{10, 10, 10, 10};
    peakOnly.offPeak = TokenRates{1, 1, 1, 1};
    UsageModelPrice both = peakOnly;
    both.match = {"both"};
    both.standard = TokenRates{2, 2, 2, 2};
    auto prices = priceTable({priced({"sonnet"}, {3, 15, 0.30, 3.75}),
                              priced({"partial"}, {3, std::nullopt, 0, 0}), peakOnly, both});

    // In dollars: 1,000 × 3 + 500 × 15 + 20,000 × 0.30 + 3,000 × 3.75 = 27,750, divided by a
    // million gives 0.02775. The vendor prefix is dropped for the lookup.
    auto cost = prices.cost("anthropic/sonnet", std::nullopt, 1000, 500, 20000, 3000);
    ASSERT_TRUE(cost);
    EXPECT_NEAR(*cost, 0.02775, 1e-12);
    // A missing output rate does no harm while the output count is 0; a single output token in the
    // next line makes the whole cost unknown.
    EXPECT_NEAR(*prices.cost("partial", std::nullopt, 1000, 0, 0, 0), 0.003, 1e-12);
    EXPECT_FALSE(prices.cost("partial", std::nullopt, 1000, 1, 0, 0));
    EXPECT_FALSE(prices.cost("sonnet", std::nullopt, 1000, std::nullopt, 0, 0));
    // With no time given there is no way to choose between peak and off-peak, so there is no cost.
    EXPECT_FALSE(prices.cost("peaky", std::nullopt, 1, 1, 1, 1));
    EXPECT_NEAR(*prices.cost("peaky", utc(2026, 9, 28, 9), 1'000'000, 0, 0, 0), 10, 1e-9);
    EXPECT_NEAR(*prices.cost("peaky", utc(2026, 9, 28, 13), 1'000'000, 0, 0, 0), 1, 1e-9);
    EXPECT_NEAR(*prices.cost("both", utc(2026, 9, 28, 9), 1'000'000, 0, 0, 0), 2, 1e-9);
    // A model without an entry has no cost even for zero tokens, whereas a known model with zero
    // tokens costs exactly 0.
    EXPECT_FALSE(prices.cost("unknown", std::nullopt, 0, 0, 0, 0));
    EXPECT_EQ(prices.cost("sonnet", std::nullopt, 0, 0, 0, 0), 0.0);
}

// One message's tokens of a kind past 200,000 take the long-context rate of that kind where the price
// has one; sums of several messages, and prices by the hour, never do.
TEST(UsagePriceTableTest, LongContextRatesPriceOneMessage) {
    auto tiered = priced({"sonnet"}, {3, 15, 0.30, 3.75});
    tiered.above200k = TokenRates{6, 22.5, 0.60, std::nullopt};
    UsageModelPrice hourly;
    hourly.match = {"hourly"};
    hourly.peakRule = UsagePeakRule{{{0, 24}}, false};
    hourly.peak = TokenRates{1, 1, 1, 1};
    // Deliberately far above the hourly rate, so that using it by mistake would give 10.2 and not
    // 0.3 for 300,000 tokens.
    hourly.above200k = TokenRates{100, 100, 100, 100};
    const auto prices = priceTable({tiered, hourly, priced({"plain"}, {3, 15, 0.30, 3.75})});
    const auto at = utc(2026, 9, 28, 9);
    const struct {
        const char* model;
        std::int64_t input, output, cacheRead, cacheWrite;
        double message, sum;
    } cases[] = {
        // The line of 250k input and 300k cache reads: 0.924675 at the standard rates throughout.
        {"sonnet", 250'000, 5'000, 300'000, 2'580, 1.104675, 0.924675},
        {"sonnet", 200'000, 0, 0, 0, 0.6, 0.6},
        {"sonnet", 200'001, 0, 0, 0, 0.600006, 0.600003},
        // No long-context rate for cache writes: all of them at the standard rate.
        {"sonnet", 0, 0, 0, 300'000, 1.125, 1.125},
        {"plain", 250'000, 0, 0, 0, 0.75, 0.75},
        {"hourly", 300'000, 0, 0, 0, 0.3, 0.3},
    };
    for (const auto& c : cases) {
        // A missing cost turns into -1, which matches no expected value, so the case fails with
        // its model name instead of reading an empty optional.
        EXPECT_NEAR(
            prices.messageCost(c.model, at, c.input, c.output, c.cacheRead, c.cacheWrite).value_or(-1),
            c.message, 1e-12)
            << c.model << " " << c.input;
        EXPECT_NEAR(prices.cost(c.model, at, c.input, c.output, c.cacheRead, c.cacheWrite).value_or(-1),
                    c.sum, 1e-12)
            << c.model << " " << c.input;
    }
    // The checks above allow a tolerance because the products are added in floating point; after
    // rounding, the value must equal the literal exactly.
    EXPECT_EQ(
        UsageMoney::rounded(*prices.messageCost("sonnet", std::nullopt, 250'000, 5'000, 300'000, 2'580)),
        1.104675);
    EXPECT_FALSE(prices.messageCost("sonnet", std::nullopt, 250'000, std::nullopt, 0, 0));
}

// Unknown amounts are skipped, but a sum without any known amount is itself unknown, not 0. Halves
// round away from zero on both sides: 2.5 millionths become 3, and -2.5 become -3, where rounding
// to even would give 2.
TEST(UsagePriceTableTest, MoneySumRoundsOnTheMicroDollarGrid) {
    EXPECT_FALSE(UsageMoney::sum({}));
    EXPECT_FALSE(UsageMoney::sum({std::nullopt, std::nullopt}));
    EXPECT_DOUBLE_EQ(*UsageMoney::sum({0.1, std::nullopt, 0.2}), 0.3);
    EXPECT_DOUBLE_EQ(*UsageMoney::sum({0.0000025}), 0.000003);
    EXPECT_DOUBLE_EQ(*UsageMoney::sum({-0.0000025}), -0.000003);
}

TEST(UsagePriceTableTest, FilesParseStrictlyAndTheCacheRoundTrips) {
    const char* builtin = R"({"schema":1,"pricesAsOf":"2026-09-01","ccusage":{"version":"18.0.11"},
        "models":[{"match":["sonnet"],"vendor":"anthropic","standard":{"input":3,"output":15},
                   "above200k":{"input":6}},
                  {"match":["glm"],"peakRule":{"utcHourRanges":[[6,10]],"weekdaysMondayToFriday":true},
                   "peak":{"input":1},"offPeak":{"input":0.5}}]})";
    auto parsed = UsagePriceTable::parse(builtin);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->ccusage->version, "18.0.11");
    ASSERT_EQ(parsed->models.size(), 2u);
    // Rates left out of the file stay unset. They must not turn into 0, since a rate of 0 means
    // free and an unset one means unknown.
    EXPECT_EQ(parsed->models[0].above200k, (TokenRates{6, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_FALSE(parsed->models[1].above200k);
    EXPECT_EQ(parsed->models[1].peakRule->utcHourRanges, (std::vector<std::vector<std::int64_t>>{{6, 10}}));
    // Each text breaks one rule: another schema number, a day without its leading zero, no list of
    // models, a match that is a plain string instead of a list, and text that is not JSON.
    for (const char* bad :
         {R"({"schema":2,"pricesAsOf":"2026-09-01","models":[]})",
          R"({"schema":1,"pricesAsOf":"2026-9-01","models":[]})", R"({"schema":1,"pricesAsOf":"2026-09-01"})",
          R"({"schema":1,"pricesAsOf":"2026-09-01","models":[{"match":"x"}]})", "not json"})
        EXPECT_FALSE(UsagePriceTable::parse(bad)) << bad;

    zentrova::testing::TempDir dir;
    // Neither parent folder exists yet, so writeCache has to create them.
    auto file = dir.path() / "missing" / "folder" / "model-prices-cache.json";
    // The odd 123 milliseconds would be lost if the cache kept whole seconds.
    auto fetched = system_clock::time_point(milliseconds(1'790'000'000'123));
    parsed->writeCache(file, fetched, std::string("LiteLLM model_prices_and_context_window.json"));
    std::ifstream in(file);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Unset values are left out of the file instead of being written as null.
    EXPECT_EQ(bytes.find("null"), std::string::npos);
    EXPECT_LT(bytes.find("\"ccusage\""), bytes.find("\"currency\"")) << "keys sorted";
    auto cached = UsagePriceTable::parseCache(bytes);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->table, *parsed);
    EXPECT_EQ(cached->fetchedAt, fetched);
    EXPECT_EQ(cached->source, "LiteLLM model_prices_and_context_window.json");
    // parseCache asks for more than parse does: the built-in text above has no unit and is
    // accepted, but a cache without one is refused.
    auto noUnit = platform::json::parse(bytes);
    noUnit.erase("unit");
    EXPECT_FALSE(UsagePriceTable::parseCache(platform::json::writeCompact(noUnit)));
}
