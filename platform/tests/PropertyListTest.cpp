/*
 * Encodes values to the binary property list form and decodes them again, expecting equal values
 * back. It also checks that text the format cannot carry is refused on encoding, and that damaged
 * or foreign bytes are refused on decoding, both with a `PropertyListError`.
 */
#include "platform/PropertyList.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace zentrova::platform;

TEST(PropertyListTest, EveryDefaultsKindSurvivesTheRoundTrip) {
    const std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();
    const std::int64_t minInt = std::numeric_limits<std::int64_t>::min();
    // The values sit at the edges of their kinds: 5'000'000'000 does not fit in 32 bits, 2.0 is a
    // real without a fraction, and text, data and array each appear empty too.
    DefaultsValue::Dictionary values{
        {"flag", DefaultsValue(true)},
        {"off", DefaultsValue(false)},
        {"zero", DefaultsValue(std::int64_t{0})},
        {"small", DefaultsValue(std::int64_t{200})},
        {"wide", DefaultsValue(std::int64_t{5'000'000'000})},
        {"negative", DefaultsValue(std::int64_t{-7})},
        {"max", DefaultsValue(maxInt)},
        {"min", DefaultsValue(minInt)},
        {"ratio", DefaultsValue(0.5)},
        {"whole real", DefaultsValue(2.0)},
        {"text", DefaultsValue("智能体 ✓")},
        {"empty text", DefaultsValue("")},
        {"blob", DefaultsValue(DefaultsValue::Data{0, 1, 255, 0})},
        {"empty blob", DefaultsValue(DefaultsValue::Data{})},
        {"list", DefaultsValue(DefaultsValue::Array{DefaultsValue("a"), DefaultsValue(std::int64_t{1}),
                                                    DefaultsValue(DefaultsValue::Array{})})},
        {"nested", DefaultsValue(DefaultsValue::Dictionary{{"inner", DefaultsValue(1.25)}})},
    };
    const auto bytes = PropertyList::encodeBinary(DefaultsValue(values));
    EXPECT_EQ(bytes.substr(0, 8), "bplist00");
    const auto back = PropertyList::decodeBinary(bytes);
    ASSERT_NE(back.asDictionary(), nullptr);
    // Key by key first, so a failure names its key; the comparison of the whole afterwards also
    // catches keys that were added.
    for (const auto& [key, value] : values)
        EXPECT_EQ(back.asDictionary()->at(key), value) << key;
    EXPECT_EQ(back, DefaultsValue(values));
}

TEST(PropertyListTest, RefusesWhatItCannotCarryOrRead) {
    // The explicit length of 3 keeps the zero byte inside the string; without it the text would
    // end at "a".
    EXPECT_THROW(PropertyList::encodeBinary(DefaultsValue(std::string("a\0b", 3))), PropertyListError);
    // The byte 0xff occurs nowhere in valid UTF-8.
    EXPECT_THROW(PropertyList::encodeBinary(DefaultsValue("bad \xff byte")), PropertyListError);
    DefaultsValue::Dictionary keyed{{std::string("k\0", 2), DefaultsValue(true)}};
    EXPECT_THROW(PropertyList::encodeBinary(DefaultsValue(keyed)), PropertyListError);
    // The bad text lies in an array inside a dictionary, so the check has to reach nested values.
    DefaultsValue::Dictionary nested{{"k", DefaultsValue(DefaultsValue::Array{DefaultsValue("\xfe")})}};
    EXPECT_THROW(PropertyList::encodeBinary(DefaultsValue(nested)), PropertyListError);

    const auto good = PropertyList::encodeBinary(DefaultsValue(DefaultsValue::Dictionary{{"a", "b"}}));
    for (const std::string& bad : {std::string(), std::string("bplist00"), std::string("<?xml version"),
                                   good.substr(0, good.size() - 3)}) {
        // Caught by hand rather than with `EXPECT_THROW`, because the error's code is checked as
        // well.
        try {
            PropertyList::decodeBinary(bad);
            ADD_FAILURE() << "decoded " << bad.size() << " bytes";
        } catch (const PropertyListError& error) {
            EXPECT_EQ(error.code, PropertyListError::Code::malformed);
        }
    }
}
