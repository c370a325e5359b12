/*
 * Checks how cost pieces, each perhaps without a price, add up to one amount, and how amounts are
 * worded. A sum knows whether it is a lower bound and from which day its prices are, and part
 * turns it back into a piece, so that sums can be added up again.
 */
#include "kit/Usage/UsageCostSum.hpp"

#include "kit/Usage/UsageCostFormat.hpp"
#include "kit/tests/UsagePanelFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;

TEST(UsageCostSumTest, SumsOnlyPricedPiecesAndKnowsLowerBounds) {
    InChinese chinese;
    // Without a single priced piece there is no sum at all, rather than a sum of zero.
    EXPECT_EQ(UsageCostSum::make({}), std::nullopt);
    EXPECT_EQ(UsageCostSum::make({UsageCostPart{}, UsageCostPart{std::nullopt, true, "2026-01-01"}}),
              std::nullopt);

    auto withUnpriced = UsageCostSum::make({UsageCostPart{1.0}, UsageCostPart{}});
    ASSERT_TRUE(withUnpriced);
    EXPECT_EQ(*withUnpriced, (UsageCostSum{1.0, true}));
    EXPECT_EQ(withUnpriced->amountText(), "≥$1.00");
    EXPECT_EQ(withUnpriced->shortLine(), "至少 $1.00");

    // One partial piece is enough to make the whole sum a lower bound, even if each piece has a
    // price.
    EXPECT_EQ(UsageCostSum::make({UsageCostPart{1.0, true}, UsageCostPart{2.0}}), (UsageCostSum{3.0, true}));
    auto complete = UsageCostSum::make({UsageCostPart{1.0}, UsageCostPart{2.0}});
    EXPECT_EQ(complete, (UsageCostSum{3.0, false}));
    EXPECT_EQ(complete->amountText(), "$3.00");
    EXPECT_EQ(complete->shortLine(), "约 $3.00");
    EXPECT_EQ(complete->line(), complete->shortLine());
    EXPECT_FALSE(complete->isZero());
    EXPECT_EQ(complete->part(), (UsageCostPart{3.0, false, std::nullopt}));

    // The earliest price day of the priced pieces; an unpriced piece's day does not count.
    auto days =
        UsageCostSum::make({UsageCostPart{1.0, false, "2026-03-01"}, UsageCostPart{2.0, false, "2026-02-15"},
                            UsageCostPart{0.5}, UsageCostPart{std::nullopt, false, "2025-12-31"}});
    // The lower bound comes from the unpriced piece, not from the 0.5 that merely lacks a price
    // day.
    ASSERT_TRUE(days);
    EXPECT_EQ(days->asOf, "2026-02-15");
    EXPECT_TRUE(days->isLowerBound);
    EXPECT_EQ((UsageCostSum{3.0, false, "2026-02-15"}.line()), "约 $3.00 · 按 2026-02-15 官方价格折算");
    InEnglish english;
    EXPECT_EQ((UsageCostSum{3.0, true, "2026-02-15"}.line()),
              "at least $3.00 · at official prices of 2026-02-15");
}

TEST(UsageCostSumTest, PiecesFromTotals) {
    // A piece without totals still carries its price day; make ignores that day later because the
    // piece has no price.
    EXPECT_EQ(UsageCostPart::from(std::nullopt, "2026-02-15"),
              (UsageCostPart{std::nullopt, false, "2026-02-15"}));
    UsageTotalsV2 totals;
    totals.costUSD = 1.25;
    totals.costPartial = true;
    EXPECT_EQ(UsageCostPart::from(totals, std::nullopt), (UsageCostPart{1.25, true, std::nullopt}));
    totals.costUSD.reset();
    EXPECT_EQ(UsageCostPart::from(totals, std::nullopt), (UsageCostPart{std::nullopt, true, std::nullopt}));
}

TEST(UsageCostFormatTest, DollarTexts) {
    struct Case {
        double value;
        const char* text;
    };
    // Both languages must give the same text. A positive amount below a cent is not shown as zero,
    // negative and non-finite amounts become a dash, and 0.125, an exact tie, goes to the even
    // digit: $0.12.
    for (auto language : {zentrova::domain::ZVLanguage::zhHans, zentrova::domain::ZVLanguage::en}) {
        UsageLanguage::Pin pin(language);
        for (const auto& c :
             {Case{0.0, "$0.00"}, Case{-0.0, "$0.00"}, Case{0.004, "<$0.01"}, Case{0.01, "$0.01"},
              Case{-1, "—"}, Case{std::nan(""), "—"}, Case{INFINITY, "—"}, Case{2.5, "$2.50"},
              Case{1234.5, "$1,234.50"}, Case{1234567.891, "$1,234,567.89"}, Case{0.125, "$0.12"}}) {
            EXPECT_EQ(UsageCostFormat::usd(c.value), c.text) << c.value << " " << language;
        }
    }
}
