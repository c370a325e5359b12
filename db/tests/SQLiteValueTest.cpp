/*
 * Pins down how a single SQLite value converts to integer, double and text, how it compares and
 * hashes, and what its constructors accept. The views answer nullopt when a value has no faithful
 * reading, while the constructor throws for an unsigned number that doesn't fit. Each test builds
 * its values in place and shares nothing with the others.
 */
#include "db/Core/SQLiteValue.hpp"

#include "db/Core/KXDBError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using zentrova::db::SQLiteValue;

// The whole text must be one optional sign followed by decimal digits, with a result that fits 64
// bits. Thus 9223372036854775807 is read, and one more gives nullopt instead of wrapping to a
// negative number. Spaces, fractions and hex prefixes are refused, not skipped or cut off.
TEST(SQLiteValueTest, IntegerViewOfText) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"42", 42},
        {"+7", 7},
        {"-0", 0},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"4.2", std::nullopt},
        {" 42", std::nullopt},
        {"42 ", std::nullopt},
        {"0x10", std::nullopt},
    };
    // The quotes in the message make leading and trailing spaces visible when a case fails.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(SQLiteValue(text).int64Value(), expected) << "'" << text << "'";
}

TEST(SQLiteValueTest, NumericViewsOfEveryKind) {
    // Reals are cut toward zero, so -2.9 gives -2, where rounding down would give -3.
    EXPECT_EQ(SQLiteValue(2.9).int64Value(), 2);
    EXPECT_EQ(SQLiteValue(-2.9).int64Value(), -2);
    // 1e19 lies above the largest 64-bit integer, about 9.22e18. Converting such a double, or NaN,
    // with a plain cast is undefined in C++, so the range has to be tested first.
    EXPECT_EQ(SQLiteValue(1e19).int64Value(), std::nullopt);
    EXPECT_EQ(SQLiteValue(std::nan("")).int64Value(), std::nullopt);
    // The lower bound, -2^63, is exact as a double and belongs to the range. A range test that
    // left it out would lose this value.
    EXPECT_EQ(SQLiteValue(-9223372036854775808.0).int64Value(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(SQLiteValue(SQLiteValue::Blob{1}).int64Value(), std::nullopt);
    EXPECT_EQ(SQLiteValue().int64Value(), std::nullopt);

    EXPECT_EQ(SQLiteValue(3).doubleValue(), 3.0);
    // As with integers, the whole text has to be used up: "1.5x" isn't read as 1.5. One leading
    // sign is allowed, and a second is refused in each mix tried here.
    for (const auto& [text, expected] :
         std::vector<std::pair<std::string, std::optional<double>>>{{"1.5", 1.5},
                                                                    {"-2", -2.0},
                                                                    {"1e3", 1000.0},
                                                                    {"+0.25", 0.25},
                                                                    {"1.5x", std::nullopt},
                                                                    {" 1", std::nullopt},
                                                                    {"", std::nullopt},
                                                                    {"++1", std::nullopt},
                                                                    {"+-1", std::nullopt},
                                                                    {"-+1", std::nullopt}})
        EXPECT_EQ(SQLiteValue(text).doubleValue(), expected) << "'" << text << "'";
}

TEST(SQLiteValueTest, TextViewsAndDescriptions) {
    EXPECT_EQ(SQLiteValue(5).stringValue(), "5");
    EXPECT_EQ(SQLiteValue(-12).stringValue(), "-12");
    // The text is the short form that reads back as the same double, not 0.10000000000000001.
    EXPECT_EQ(SQLiteValue(0.1).stringValue(), "0.1");
    EXPECT_EQ(SQLiteValue(2.5).description(), "2.5");
    EXPECT_EQ(SQLiteValue("abc").description(), "abc");
    // A blob and NULL have no string view, but description() gives both a readable form for
    // messages.
    EXPECT_EQ(SQLiteValue(SQLiteValue::Blob{1, 2, 3}).stringValue(), std::nullopt);
    EXPECT_EQ(SQLiteValue(SQLiteValue::Blob{1, 2, 3}).description(), "<3 bytes>");
    EXPECT_EQ(SQLiteValue().stringValue(), std::nullopt);
    EXPECT_EQ(SQLiteValue().description(), "NULL");
    EXPECT_EQ(SQLiteValue(SQLiteValue::Blob{}).blobValue(), SQLiteValue::Blob{});
}

TEST(SQLiteValueTest, LiteralsAndEquality) {
    EXPECT_EQ(SQLiteValue(true), SQLiteValue::integer(1));
    EXPECT_EQ(SQLiteValue(false), SQLiteValue::integer(0));
    EXPECT_EQ(SQLiteValue(std::optional<std::string>{}), SQLiteValue::null());
    EXPECT_EQ(SQLiteValue(std::optional<std::int64_t>{4}), SQLiteValue::integer(4));
    // The kind takes part in equality, so an integer 1, a real 1.0 and a text "1" are three
    // different values, even though their numeric views agree.
    EXPECT_NE(SQLiteValue(1), SQLiteValue(1.0));
    EXPECT_NE(SQLiteValue("1"), SQLiteValue(1));
    EXPECT_EQ(SQLiteValue::real(0.0), SQLiteValue::real(-0.0));
    // Equal values must hash alike, but 0.0 and -0.0 differ in their bits, so hashing the raw bits
    // would break lookups in hashed containers.
    EXPECT_EQ(SQLiteValue::real(0.0).hash(), SQLiteValue::real(-0.0).hash());
    SQLiteValue nan = SQLiteValue::real(std::nan(""));
    // NaN keeps its IEEE meaning and is unequal even to itself, so a search by equality can't find
    // it.
    EXPECT_NE(nan, nan);
    // Canonically equivalent texts are equal and hash alike: é precomposed and e + combining acute.
    SQLiteValue composed("caf\xC3\xA9"), decomposed("cafe\xCC\x81");
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(composed.hash(), decomposed.hash());
    EXPECT_NE(SQLiteValue("cafe"), composed);
    EXPECT_EQ(SQLiteValue(SQLiteValue::Blob{1, 2}), SQLiteValue(SQLiteValue::Blob{1, 2}));
    EXPECT_NE(SQLiteValue(SQLiteValue::Blob{1, 2}), SQLiteValue(SQLiteValue::Blob{1, 3}));
    EXPECT_EQ(SQLiteValue(), SQLiteValue(nullptr));
}

TEST(SQLiteValueTest, UnsignedValuesAboveTheSignedRangeAreRefused) {
    // Held as unsigned so that adding 1 below gives 2^63 without signed overflow.
    constexpr auto signedMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(SQLiteValue(signedMax), SQLiteValue::integer(std::numeric_limits<std::int64_t>::max()));
    // A 32-bit unsigned maximum fits easily and must stay positive: 4294967295, not -1.
    EXPECT_EQ(SQLiteValue(std::numeric_limits<std::uint32_t>::max()), SQLiteValue::integer(4294967295));
    for (std::uint64_t value : {signedMax + 1, std::numeric_limits<std::uint64_t>::max()}) {
        // Caught by hand instead of with EXPECT_THROW, so that the error code can be checked and,
        // if nothing is thrown, the message shows what the number became.
        try {
            SQLiteValue wrapped(value);
            ADD_FAILURE() << value << " became " << wrapped.description();
        } catch (const zentrova::db::KXDBError& error) {
            EXPECT_EQ(error.code(), zentrova::db::KXDBError::Code::unsupportedOperation) << value;
        }
    }
}
