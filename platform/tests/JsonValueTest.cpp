/*
 * Checks a JSON value type whose integers and floating numbers do not compare equal, and whose
 * nesting is capped at json::maxDepth. Parsing, decoding a Json tree and construction in code each
 * refuse a value one level too deep.
 */
#include "platform/JsonValue.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::platform;

namespace {

std::string nestedArrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

} // namespace

TEST(JsonValueTest, NumbersPast64BitsBecomeFloatingAndNeverEqualIntegers) {
    EXPECT_EQ(JsonValue::parse("18446744073709551615").kind(), JsonValue::Kind::floating);
    EXPECT_EQ(JsonValue::parse("-1e19").kind(), JsonValue::Kind::floating);
    // An exponent does not make a number floating: 1e3 is whole and fits int64, so it becomes an
    // integer. -1e19 lies below the int64 minimum and stays floating.
    EXPECT_EQ(JsonValue::parse("1e3").kind(), JsonValue::Kind::integer);
    EXPECT_NE(JsonValue(std::int64_t{2}), JsonValue(2.0));
    EXPECT_NE(JsonValue::parse("[2]"), JsonValue(JsonValue::Array{JsonValue(2.0)}));
    EXPECT_NE(JsonValue::parse("[]"), JsonValue::parse("{}"));
    EXPECT_NE(JsonValue::parse("[[]]").hash(), JsonValue::parse("[]").hash());
}

TEST(JsonValueTest, DepthIsBoundedAtTheLimit) {
    auto atLimit = JsonValue::parse(nestedArrays(json::maxDepth));
    EXPECT_EQ(atLimit.depth(), json::maxDepth);
    EXPECT_EQ(atLimit, JsonValue::decode(atLimit.encode()));
    EXPECT_EQ(JsonValue::tryParse(nestedArrays(json::maxDepth + 1)), std::nullopt);

    // Built in code rather than parsed: refused at the same depth, by decoding and by construction.
    Json deep = Json::array();
    for (std::size_t i = 1; i < json::maxDepth + 1; ++i)
        deep = Json::array({std::move(deep)});
    EXPECT_THROW(JsonValue::decode(deep), JsonError);
    EXPECT_THROW(JsonValue(JsonValue::Array{atLimit}), JsonError);
    EXPECT_THROW(JsonValue(JsonValue::Object{{"k", atLimit}}), JsonError);
    // The object adds one level to its deepest member, so maxDepth - 1 inside it reaches the limit
    // without passing it.
    EXPECT_EQ(JsonValue(JsonValue::Object{{"k", JsonValue::parse(nestedArrays(json::maxDepth - 1))}}).depth(),
              json::maxDepth);
}
