// The ledger of finished relay holes: per session, trimmed by session id, kept across restarts.

#include "kit/Sync/RelayGapLedger.hpp"

#include "kit/Sync/RelayGap.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using platform::DefaultsValue;

TEST(RelayGapLedgerTest, KeysAndHoles) {
    EXPECT_EQ(RelayGap::key(41, 57), "41-57");
    RelayGap gap;
    gap.lowerSeq = 3;
    gap.upperSeq = 9;
    EXPECT_EQ(gap.key(), "3-9");
    // A hole needs a lower row of at least 1 and at least one free number before the upper row: 1
    // and 3 leave 2 free, 1 and 2 leave nothing. The last case puts the largest 64-bit value in
    // lower, where lower + 1 has no valid result.
    const std::vector<std::tuple<std::int64_t, std::int64_t, bool>> cases{
        {1, 3, true},
        {1, 2, false},
        {5, 5, false},
        {0, 9, false},
        {-4, 9, false},
        {9, 1, false},
        {std::numeric_limits<std::int64_t>::max(), 0, false}};
    for (const auto& [lower, upper, hole] : cases)
        EXPECT_EQ(RelayGap::isHole(lower, upper), hole) << lower << "-" << upper;
}

TEST(RelayGapLedgerTest, ClosedKeysArePerSessionAndSurviveARestart) {
    zentrova::testing::TempDir dir("gaps");
    {
        // The first ledger and its store live in this inner scope, so both are gone before the
        // same directory and name are opened again. What the second ledger knows can then come
        // from the saved data alone.
        RelayGapLedger ledger(std::make_shared<platform::SystemDefaultsStore>(dir.path(), "ledger"));
        EXPECT_FALSE(ledger.isClosed("s", "1-5"));
        // Closed out of order and with a repeat, so that the stored array shows both the sorting
        // and the removal of duplicates: "9-12", "1-5", "1-5" becomes {"1-5", "9-12"}.
        ledger.close("s", "9-12");
        ledger.close("s", "1-5");
        ledger.close("s", "1-5");
        ledger.close("t", "2-4");
        EXPECT_TRUE(ledger.isClosed("s", "1-5"));
        EXPECT_FALSE(ledger.isClosed("s", "2-4"));
        EXPECT_FALSE(ledger.isClosed("u", "1-5"));
    }
    auto reopened = std::make_shared<platform::SystemDefaultsStore>(dir.path(), "ledger");
    const auto stored = reopened->value(RelayGapLedger::defaultsKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (DefaultsValue(DefaultsValue::Dictionary{{"s", DefaultsValue::Array{"1-5", "9-12"}},
                                                                {"t", DefaultsValue::Array{"2-4"}}})))
        << "each array once and ascending";
    RelayGapLedger ledger(reopened);
    EXPECT_TRUE(ledger.isClosed("s", "9-12"));
    EXPECT_TRUE(ledger.isClosed("t", "2-4"));

    // With a null store the ledger still answers from memory for as long as it lives.
    RelayGapLedger memoryOnly(nullptr);
    memoryOnly.close("s", "1-3");
    EXPECT_TRUE(memoryOnly.isClosed("s", "1-3"));
}

TEST(RelayGapLedgerTest, StoredValuesOfAnotherShapeStartEmpty) {
    // One bad entry voids the whole value. In the first shape session "s" is well formed, yet its
    // "1-3" is not read as closed, because "t" holds a number instead of an array.
    const std::vector<DefaultsValue> shapes{
        DefaultsValue(DefaultsValue::Dictionary{{"s", DefaultsValue::Array{"1-3"}}, {"t", DefaultsValue(7)}}),
        DefaultsValue(DefaultsValue::Dictionary{{"s", DefaultsValue::Array{"1-3", DefaultsValue(2)}}}),
        DefaultsValue(DefaultsValue::Array{"1-3"}),
        DefaultsValue("1-3"),
    };
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        auto store = std::make_shared<platform::InMemoryDefaultsStore>();
        store->set(RelayGapLedger::defaultsKey, shapes[i]);
        RelayGapLedger ledger(store);
        EXPECT_FALSE(ledger.isClosed("s", "1-3")) << i;
        ledger.close("u", "5-9");
        EXPECT_EQ(*store->value(RelayGapLedger::defaultsKey),
                  DefaultsValue(DefaultsValue::Dictionary{{"u", DefaultsValue::Array{"5-9"}}}))
            << "the bad value is overwritten";
    }
}

TEST(RelayGapLedgerTest, TrimsOtherSessionsLowestIdFirst) {
    auto store = std::make_shared<platform::InMemoryDefaultsStore>();
    // The cap counts keys over all sessions. These 1997 keys plus one each for "a" and "b" make
    // 1999, so "extra-1" reaches 2000 and drops nothing. "extra-2" makes 2001 and costs "a", then
    // "extra-3" makes 2001 again and costs "b".
    DefaultsValue::Array many;
    for (int i = 0; i < 1997; ++i)
        many.emplace_back(std::to_string(i) + "-" + std::to_string(i + 5));
    store->set(RelayGapLedger::defaultsKey, DefaultsValue::Dictionary{{"b", DefaultsValue::Array{"1-3"}},
                                                                      {"a", DefaultsValue::Array{"1-3"}},
                                                                      {"m", many}});
    RelayGapLedger ledger(store);
    ledger.close("m", "extra-1");
    EXPECT_TRUE(ledger.isClosed("a", "1-3")) << "2000 keys are within the cap";
    ledger.close("m", "extra-2");
    EXPECT_FALSE(ledger.isClosed("a", "1-3")) << "a sorts first among the other sessions";
    EXPECT_TRUE(ledger.isClosed("b", "1-3"));
    ledger.close("m", "extra-3");
    EXPECT_FALSE(ledger.isClosed("b", "1-3"));
    // With no other session left to drop, "m" goes past the cap: 1997 + 4 = 2001 keys.
    ledger.close("m", "extra-4");
    EXPECT_TRUE(ledger.isClosed("m", "extra-4")) << "the closing session keeps every key";
    EXPECT_TRUE(ledger.isClosed("m", "0-5"));
    const auto stored = store->value(RelayGapLedger::defaultsKey);
    EXPECT_EQ(stored->asDictionary()->size(), 1u);
    EXPECT_EQ(stored->asDictionary()->at("m").asArray()->size(), 2001u);

    // "0" sorts before "m" but is the session being closed, so it is exempt and "m" loses all its
    // 2001 keys at once.
    ledger.close("0", "1-3");
    EXPECT_FALSE(ledger.isClosed("m", "0-5"))
        << "a session other than the closing one goes, even a large one";
}

} // namespace
} // namespace zentrova::kit
