// The built-in model prices as the build places them among the resources.

#include "app/Usage/UsageCollectorWiring.hpp"
#include "app/Usage/UsagePriceTable.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace zentrova;
using namespace zentrova::app;

TEST(ModelPricesResourceTest, TheBuiltInTableReadsAndPricesTheMainModels) {
    // The table is read from the build directory's resources, so the build must have put the file
    // there before this test runs. The two assertions that follow guard the dereferences below.
    const auto table =
        UsageCollectorWiring::resourcePrices(zentrova::testing::TestEnvironment::buildDir() / "resources");
    ASSERT_TRUE(table) << "model-prices.json is missing from the build tree's resources or does not parse";
    ASSERT_TRUE(table->ccusage);
    EXPECT_EQ(table->ccusage->version, "18.0.11");
    ASSERT_TRUE(table->ccusage->pricesAsOf);
    EXPECT_TRUE(UsagePriceTable::isDay(*table->ccusage->pricesAsOf));

    std::set<std::string> seen;
    for (const auto& price : table->models) {
        // A model has either one standard set of rates or a peak rule together with both its peak
        // and off-peak rates; a rule with one side missing would leave some hours without a price.
        EXPECT_TRUE(price.standard || (price.peakRule && price.peak && price.offPeak));
        for (const auto& match : price.match) {
            EXPECT_EQ(UsagePriceTable::normalized(match), match) << "a match string no model name can reach";
            // The set spans the whole table, so a string shared by two models fails as well. With
            // a duplicate, the price a name gets would depend on the order of the table.
            EXPECT_TRUE(seen.insert(match).second) << match << " is listed twice";
        }
    }

    // 1,000 in, 500 out, 20,000 cache reads and 3,000 cache writes of each model.
    const struct {
        const char* model;
        std::optional<double> cost;
    } cases[] = {
        {"claude-sonnet-4-20250514", 0.02775}, {"anthropic/Claude-Sonnet-4-5", 0.02775},
        {"claude-opus-4-1", 0.13875},          {"claude-haiku-4-5", 0.00925},
        {"gpt-5-codex", std::nullopt}, // no cache-write price: writes are not billed apart
        {"gemini-2.5-pro", std::nullopt},
    };
    // At 3, 15, 0.3 and 3.75 dollars per million, Sonnet costs 0.003 + 0.0075 + 0.006 + 0.01125 =
    // 0.02775. A model without a cache-write price gives no cost at all here, not a sum that
    // leaves the writes out.
    for (const auto& c : cases) {
        const auto cost = table->cost(c.model, std::nullopt, 1000, 500, 20000, 3000);
        if (!c.cost)
            EXPECT_FALSE(cost) << c.model;
        else
            EXPECT_NEAR(cost.value_or(-1), *c.cost, 1e-12) << c.model;
    }
    // The same kind of model has a cost once the cache writes are 0: a missing rate matters only
    // when there are tokens to charge at it.
    for (const char* model :
         {"gpt-5-codex", "gpt-5.1-codex-max", "gemini-2.5-pro", "kimi-k2-thinking", "kimi-k2.5"})
        EXPECT_TRUE(table->cost(model, std::nullopt, 1000, 500, 20000, 0)) << model;
    // 4,000 input at 1.25, 500 output at 10 and 1,000 cache reads at 0.125 per million: 0.005 +
    // 0.005 + 0.000125.
    EXPECT_NEAR(*table->cost("gpt-5", std::nullopt, 4000, 500, 1000, 0), 0.010125, 1e-12)
        << "the same as the usage tool's own price";

    // One message of 250,000 input, 5,000 output, 300,000 cache reads and 2,580 cache writes: Sonnet 4
    // and 4.5 have long-context rates in the usage tool's table, Sonnet 4.6 none.
    const struct {
        const char* model;
        double cost;
    } longContext[] = {
        {"claude-sonnet-4-5-20250929", 1.104675},
        {"claude-sonnet-4-20250514", 1.104675},
        {"claude-4-sonnet-20250514", 1.104675},
        {"claude-sonnet-4-6", 0.924675},
        {"claude-opus-4-6", 1.541125},
    };
    for (const auto& c : longContext) {
        // Each token kind is split at 200,000 by itself. For Sonnet 4.5 the input is 200,000 at 3
        // plus 50,000 at 6, or 0.9; output is 0.075, cache reads 0.06 + 0.06 and writes 0.009675,
        // together 1.104675.
        EXPECT_NEAR(table->messageCost(c.model, std::nullopt, 250'000, 5'000, 300'000, 2'580).value_or(-1),
                    c.cost, 1e-9)
            << c.model;
        // Summed tokens do not tell how large the single messages were, so cost must not come out
        // above the price of the same tokens in one message.
        EXPECT_LE(table->cost(c.model, std::nullopt, 250'000, 5'000, 300'000, 2'580).value_or(-1),
                  c.cost + 1e-9)
            << c.model;
    }
}
