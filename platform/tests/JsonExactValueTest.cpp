/*
 * Checks a JSON value type that keeps integers and floating numbers as separate kinds. Text comes
 * in through tryParse, which gives an empty result on bad input, and Json trees through decode,
 * which throws JsonError; serialized and encode lead back out. The tests pin kinds and equality,
 * access by whole number and by key, the compact output, and the nesting limit json::maxDepth,
 * which parsing, decoding and construction share.
 */
#include "platform/JsonExactValue.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::platform;
using Value = JsonExactValue;

TEST(JsonExactValueTest, KeepsIntegersAndFloatingNumbersApart) {
    auto value = Value::tryParse(R"([1, true, 1.5, "t", null, 1.0, 0, 1e3, 18446744073709551615])");
    ASSERT_TRUE(value);
    const auto& a = *value->arrayValue();
    ASSERT_EQ(a.size(), 9u);
    EXPECT_EQ(a[0].kind(), Value::Kind::integer);
    EXPECT_EQ(a[1].kind(), Value::Kind::boolean);
    EXPECT_EQ(a[2].kind(), Value::Kind::floating);
    EXPECT_EQ(a[3].kind(), Value::Kind::string);
    EXPECT_EQ(a[4].kind(), Value::Kind::null);
    EXPECT_EQ(a[5].kind(), Value::Kind::floating);
    EXPECT_EQ(a[6], Value(0));
    EXPECT_EQ(a[7], Value(1000.0));
    // The literal is 2^64 - 1, above the int64 maximum, so it is held as a double and is later
    // written as 1.8446744073709552e+19.
    EXPECT_EQ(a[8].kind(), Value::Kind::floating);
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_EQ(Value(0.0), Value(-0.0));
    // Objects compare by content whatever the order of their keys, while arrays compare position
    // by position.
    EXPECT_EQ(*Value::tryParse(R"({"b":[1,2],"a":{}})"), *Value::tryParse(R"({"a":{},"b":[1,2]})"));
    EXPECT_NE(*Value::tryParse("[1,2]"), *Value::tryParse("[2,1]"));
    EXPECT_FALSE(Value::tryParse("{"));
    EXPECT_FALSE(Value::tryParse(""));
    EXPECT_EQ(*Value::tryParse("true"), Value(true));
    // Written back, every number reads as what it was.
    EXPECT_EQ(value->serialized(), R"([1,true,1.5,"t",null,1.0,0,1000.0,1.8446744073709552e+19])");
    // The round trip holds because 1.0 is written with its fraction; written as 1 it would come
    // back as an integer and compare unequal.
    EXPECT_EQ(*Value::tryParse(value->serialized()), *value);
}

TEST(JsonExactValueTest, WholeNumberAndSubscript) {
    struct Case {
        Value value;
        std::optional<std::int64_t> expected;
    };
    // A floating number counts as whole if it has no fraction and fits int64: 9.3e18 is past the
    // maximum of about 9.22e18, while -2^63 is exactly the minimum. Strings and booleans are not
    // converted.
    const std::vector<Case> cases{{Value(3.0), 3},
                                  {Value(3.5), std::nullopt},
                                  {Value("3"), std::nullopt},
                                  {Value(-7), -7},
                                  {Value(1e300), std::nullopt},
                                  {Value(9.3e18), std::nullopt},
                                  {Value(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min()},
                                  {Value(true), std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(c.value.wholeNumber(), c.expected) << c.value.serialized();
    auto object = *Value::tryParse(R"({"k": 1})");
    ASSERT_NE(object["k"], nullptr);
    EXPECT_EQ(object["missing"], nullptr);
    // A key looked up in something other than an object gives null, the same answer as a missing
    // key.
    EXPECT_EQ(Value(Value::Array{Value(1)})["k"], nullptr);
    EXPECT_EQ(Value("text")["k"], nullptr);
}

TEST(JsonExactValueTest, WritesCompactSortedTextAndRefusesWhatJsonCannotHold) {
    Value value = Value::Object{{"path", "/tmp/a"}, {"n", 1.5}, {"list", Value::Array{1, "x"}}};
    EXPECT_EQ(value.serialized(), R"({"list":[1,"x"],"n":1.5,"path":"/tmp/a"})");
    EXPECT_EQ(value.serialized(SlashEscaping::escaped), R"({"list":[1,"x"],"n":1.5,"path":"\/tmp\/a"})");
    // encodeOrdered feeds a writer that keeps insertion order, so this equality needs it to hand
    // the keys over already sorted.
    EXPECT_EQ(json::writeCompact(value.encodeOrdered()), value.serialized());
    // Text that is not UTF-8 does not throw here; the output falls back to null.
    EXPECT_EQ(Value(std::string("\xff")).serialized(), "null");
    EXPECT_THROW(Value::decode(Json::binary({1, 2})), JsonError);
    EXPECT_FALSE(Value::tryDecode(Json::array({Json::binary({1})})));
}

TEST(JsonExactValueTest, DepthIsBoundedAtTheLimit) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    auto atLimit = Value::tryParse(nested(json::maxDepth));
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->depth(), json::maxDepth);
    EXPECT_EQ(*atLimit, Value::decode(atLimit->encode()));
    EXPECT_FALSE(Value::tryParse(nested(json::maxDepth + 1)));
    Json deep = Json::array();
    // The empty array already has depth 1 and the loop wraps it maxDepth times, which ends one
    // level past the limit.
    for (std::size_t i = 1; i < json::maxDepth + 1; ++i)
        deep = Json::array({std::move(deep)});
    EXPECT_THROW(Value::decode(deep), JsonError);
    EXPECT_THROW(Value(Value::Array{*atLimit}), JsonError);
    EXPECT_THROW(Value(Value::Object{{"k", *atLimit}}), JsonError);
}
