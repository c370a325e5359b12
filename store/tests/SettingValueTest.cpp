/*
 * Pins down how a setting value is parsed, printed, compared, coerced and turned into typed C++
 * values. The larger tests are tables: each row goes through parse() or coerced(), and describe()
 * turns the result into text that names its kind, so an integer 12 and a real 12 cannot pass for
 * one another. Two ways of changing type are kept apart: coerced() converts between kinds by a
 * matrix, while SettingValueTraits accepts little more than the matching kind. The tests share no
 * state and can run in any order.
 */
#include "store/Settings/SettingValue.hpp"

#include "platform/Json.hpp"
#include "store/Settings/SettingValueConvertible.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zentrova::store;
using Type = zentrova::db::SettingDefValueType;
using JSON = SettingJSONValue;

namespace {

// Wraps a value in the json case explicitly. The case matters: json(JSON(1)) and SettingValue(1)
// print the same text but are not equal.
SettingValue json(JSON value) {
    return SettingValue(std::move(value));
}

// Gives "none" for an empty optional, which is how coerced() refuses, and "null" for a value that
// is present but of the null kind. Strings are shown raw and the other kinds as JSON text, so a
// plain x reads string(x) while a JSON string q reads json("q").
std::string describe(const std::optional<SettingValue>& value) {
    if (!value)
        return "none";
    switch (value->kind()) {
    case SettingValue::Kind::boolean:
        return "bool(" + value->jsonString() + ")";
    case SettingValue::Kind::integer:
        return "int(" + value->jsonString() + ")";
    case SettingValue::Kind::real:
        return "real(" + value->jsonString() + ")";
    case SettingValue::Kind::string:
        return "string(" + *value->stringValue() + ")";
    case SettingValue::Kind::json:
        return "json(" + value->jsonString() + ")";
    case SettingValue::Kind::null:
        return "null";
    }
    // Each listed kind returns inside the switch, so control gets here just for a value outside
    // them. Without this line such a value would run off the end of a non-void function.
    return "?";
}

} // namespace

TEST(SettingValueTest, ParsingKeepsIntegersRealsAndThePlainCasesApart) {
    struct Case {
        const char* text;
        std::string expected;
    };
    // The spelling decides the kind: a decimal point or an exponent makes a real even when the
    // number is whole. The last row is 2^64 - 1, too big for a signed 64-bit integer, so it
    // becomes a real and prints rounded. Text that is not JSON gives null, the same as the text
    // null.
    const Case cases[] = {
        {"12", "int(12)"},
        {"12.0", "real(12)"},
        {"1e3", "real(1000)"},
        {"-0", "int(0)"},
        {"true", "bool(true)"},
        {"\"x\"", "string(x)"},
        {"abc", "null"},
        {"", "null"},
        {"null", "null"},
        {"[1,\"x\"]", "json([1,\"x\"])"},
        {"{\"b\":1,\"a\":[true]}", "json({\"a\":[true],\"b\":1})"},
        {"18446744073709551615", "real(1.8446744073709552e+19)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(SettingValue::parse(c.text)), c.expected) << c.text;

    EXPECT_EQ(SettingValue::parse("12.0").kind(), SettingValue::Kind::real);
    // tryParse() keeps apart what parse() folds together: "abc" gives no value at all, "null"
    // gives a value that holds null.
    EXPECT_FALSE(JSON::tryParse("abc"));
    EXPECT_TRUE(JSON::tryParse("null")->isNull());
    EXPECT_EQ(*JSON::tryParse("[1,\"x\"]"), JSON(JSON::Array{JSON(1), JSON("x")}));
    EXPECT_EQ(JSON::tryParse("12.5")->kind(), JSON::Kind::floating);
}

TEST(SettingValueTest, JsonStringSortsMembersAndWritesWholeRealsAsDigits) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Member b is given before a, so the expected text proves that the output is sorted.
    JSON nested(JSON::Object{{"b", JSON(1)}, {"a", JSON(JSON::Array{JSON(true)})}});
    struct Case {
        SettingValue value;
        const char* expected;
    };
    // Whole reals lose their fraction, so 3.0 prints as 3 and the text no longer tells a real from
    // an integer; 2^53 is already written with an exponent. A value that JSON cannot carry turns
    // the entire text into null: the array of 1.0 and infinity gives null, not [1,null]. A string
    // that happens to contain JSON is quoted like any other string.
    const Case cases[] = {
        {json(nested), "{\"a\":[true],\"b\":1}"},
        {SettingValue(3.0), "3"},
        {SettingValue(-2.0), "-2"},
        {SettingValue(0.5), "0.5"},
        {SettingValue(9007199254740992.0), "9.007199254740992e+15"},
        {SettingValue(inf), "null"},
        {SettingValue(nan), "null"},
        {json(JSON(JSON::Array{JSON(1.0), JSON(inf)})), "null"},
        {SettingValue(std::int64_t{-42}), "-42"},
        {SettingValue("say \"hi\"\n/"), "\"say \\\"hi\\\"\\n/\""},
        {SettingValue(std::string("\xff")), "null"},
        {json(JSON("{\"mode\":\"auto\"}")), "\"{\\\"mode\\\":\\\"auto\\\"}\""},
        {SettingValue(), "null"},
        {json(JSON()), "null"},
        {SettingValue(true), "true"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.jsonString(), c.expected) << describe(c.value);
    // The account document escapes slashes; the setting table does not.
    EXPECT_EQ(settingJSONString(JSON("a/b"), true), "\"a\\/b\"");
}

// The case is compared before the content, so integer 1, real 1.0 and JSON 1 all differ, as do
// plain null and JSON null. Reals follow floating-point rules: the two zeros are equal and NaN
// differs from itself, also inside a JSON value.
TEST(SettingValueTest, EqualityIsStructuralWithinOneCase) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(SettingValue(1), SettingValue(1.0));
    EXPECT_NE(SettingValue(1), json(JSON(1)));
    EXPECT_NE(json(JSON(1)), json(JSON(1.0)));
    EXPECT_NE(SettingValue(), json(JSON()));
    EXPECT_EQ(SettingValue(0.0), SettingValue(-0.0));
    EXPECT_NE(SettingValue(nan), SettingValue(nan));
    EXPECT_NE(json(JSON(nan)), json(JSON(nan)));
    // Canonical equivalence: a precomposed é equals e and a combining acute.
    EXPECT_EQ(SettingValue("caf\xc3\xa9"), SettingValue("cafe\xcc\x81"));
    // The order of object members does not count, but the order of array elements does.
    EXPECT_EQ(json(JSON(JSON::Object{{"a", JSON(1)}, {"b", JSON("x")}})),
              json(*JSON::tryParse("{\"b\":\"x\",\"a\":1}")));
    // A member that holds null is not the same as a member that is absent.
    EXPECT_NE(json(JSON(JSON::Object{{"a", JSON(1)}})),
              json(JSON(JSON::Object{{"a", JSON(1)}, {"b", JSON()}})));
    EXPECT_NE(json(JSON(JSON::Array{JSON(1), JSON(2)})), json(JSON(JSON::Array{JSON(2), JSON(1)})));
}

TEST(SettingValueTest, CoercedFollowsTheTypeMatrix) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    JSON object(JSON::Object{{"a", JSON(1)}});
    struct Case {
        SettingValue value;
        Type type;
        std::string expected;
    };
    // Strings are matched whole: yes and no in either letter case, but " yes" and " 5" are refused
    // because nothing is trimmed. The integer limits are exact: -2^63 fits, while 2^63 is one
    // above the largest value and gives none. For the json target, a string is parsed first;
    // "hello" does not parse and stays a plain string, so a caller cannot count on the json kind
    // coming back.
    const Case cases[] = {
        // To bool.
        {SettingValue(true), Type::boolean, "bool(true)"},
        {SettingValue(2), Type::boolean, "bool(true)"},
        {SettingValue(0), Type::boolean, "bool(false)"},
        {SettingValue(1.0), Type::boolean, "none"},
        {SettingValue("YES"), Type::boolean, "bool(true)"},
        {SettingValue("No"), Type::boolean, "bool(false)"},
        {SettingValue("1"), Type::boolean, "bool(true)"},
        {SettingValue("0"), Type::boolean, "bool(false)"},
        {SettingValue("2"), Type::boolean, "none"},
        {SettingValue(" yes"), Type::boolean, "none"},
        {json(JSON(true)), Type::boolean, "none"},
        {SettingValue(), Type::boolean, "none"},
        // To int.
        {SettingValue(true), Type::integer, "none"},
        {SettingValue(7), Type::integer, "int(7)"},
        {SettingValue(5.0), Type::integer, "int(5)"},
        {SettingValue(-5.0), Type::integer, "int(-5)"},
        {SettingValue(5.5), Type::integer, "none"},
        {SettingValue(nan), Type::integer, "none"},
        {SettingValue(inf), Type::integer, "none"},
        {SettingValue(1e19), Type::integer, "none"},
        {SettingValue(-9223372036854775808.0), Type::integer, "int(-9223372036854775808)"},
        {SettingValue(9223372036854775808.0), Type::integer, "none"},
        {SettingValue("+5"), Type::integer, "int(5)"},
        {SettingValue("-12"), Type::integer, "int(-12)"},
        {SettingValue("5.0"), Type::integer, "none"},
        {SettingValue(""), Type::integer, "none"},
        {SettingValue("-"), Type::integer, "none"},
        {SettingValue(" 5"), Type::integer, "none"},
        {SettingValue("9223372036854775807"), Type::integer, "int(9223372036854775807)"},
        {SettingValue("-9223372036854775808"), Type::integer, "int(-9223372036854775808)"},
        {SettingValue("9223372036854775808"), Type::integer, "none"},
        {json(JSON(3)), Type::integer, "none"},
        // To real.
        {SettingValue(3), Type::real, "real(3)"},
        {SettingValue(0.25), Type::real, "real(0.25)"},
        {SettingValue("1e3"), Type::real, "real(1000)"},
        {SettingValue("inf"), Type::real, "real(null)"},
        {SettingValue(" 1"), Type::real, "none"},
        {SettingValue("1x"), Type::real, "none"},
        {SettingValue(""), Type::real, "none"},
        {SettingValue(false), Type::real, "none"},
        // To string and enum.
        {SettingValue(true), Type::string, "string(true)"},
        {SettingValue(-3), Type::string, "string(-3)"},
        {SettingValue(1.5), Type::string, "none"},
        {SettingValue("x"), Type::enumeration, "string(x)"},
        {SettingValue(false), Type::enumeration, "string(false)"},
        {json(JSON("x")), Type::string, "none"},
        {SettingValue(), Type::string, "none"},
        // To json.
        {SettingValue(true), Type::json, "json(true)"},
        {SettingValue(4), Type::json, "json(4)"},
        {SettingValue(0.5), Type::json, "json(0.5)"},
        {SettingValue("{\"a\":1}"), Type::json, "json({\"a\":1})"},
        {SettingValue("12"), Type::json, "json(12)"},
        {SettingValue("\"q\""), Type::json, "json(\"q\")"},
        {SettingValue("null"), Type::json, "json(null)"},
        {SettingValue("hello"), Type::json, "string(hello)"},
        {json(object), Type::json, "json({\"a\":1})"},
        {SettingValue(), Type::json, "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(c.value.coerced(c.type)), c.expected)
            << describe(c.value) << " to " << zentrova::db::rawValue(c.type);
    // describe() prints every non-finite real as real(null), so the table row for "inf" cannot
    // tell infinity from NaN. These two lines settle it.
    EXPECT_EQ(SettingValue("inf").coerced(Type::real)->realValue() != nullptr, true);
    EXPECT_TRUE(std::isinf(*SettingValue("inf").coerced(Type::real)->realValue()));
}

// Unlike coerced(), which turns integer 1 into true and 5.0 into 5, the traits refuse both kinds
// of change. The one widening shown is integer to double.
TEST(SettingValueTest, TypedConversionsAreStrict) {
    EXPECT_EQ(SettingValueTraits<bool>::fromSettingValue(SettingValue(true)), true);
    EXPECT_FALSE(SettingValueTraits<bool>::fromSettingValue(SettingValue(1)));
    EXPECT_EQ(SettingValueTraits<std::int64_t>::fromSettingValue(SettingValue(4)), 4);
    EXPECT_FALSE(SettingValueTraits<std::int64_t>::fromSettingValue(SettingValue(4.0)));
    EXPECT_EQ(SettingValueTraits<double>::fromSettingValue(SettingValue(4)), 4.0);
    EXPECT_FALSE(SettingValueTraits<std::string>::fromSettingValue(json(JSON("x"))));
    EXPECT_EQ(SettingValueTraits<std::string>::fromSettingValue(SettingValue("x")), "x");
    EXPECT_EQ(SettingValueTraits<JSON>::fromSettingValue(json(JSON(1))), JSON(1));
    // Plain null is accepted as a JSON null, yet a plain string is refused rather than wrapped.
    EXPECT_EQ(SettingValueTraits<JSON>::fromSettingValue(SettingValue()), JSON());
    EXPECT_FALSE(SettingValueTraits<JSON>::fromSettingValue(SettingValue("x")));

    using OptionalText = std::optional<std::string>;
    // The result has two layers of optional: the outer one says whether the conversion worked, the
    // inner one whether there is text. A null setting succeeds with no text; an integer fails
    // outright.
    auto absent = SettingValueTraits<OptionalText>::fromSettingValue(SettingValue());
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());
    EXPECT_FALSE(SettingValueTraits<OptionalText>::fromSettingValue(SettingValue(1)));
    // An absent optional becomes plain null while a JSON null stays in the json case, and the two
    // do not compare equal.
    EXPECT_EQ(SettingValueTraits<OptionalText>::toSettingValue(std::nullopt), SettingValue());
    EXPECT_EQ(SettingValueTraits<JSON>::toSettingValue(JSON()), json(JSON()));
}

TEST(SettingValueTest, AnyValueGivesTheWritersModel) {
    using zentrova::platform::Json;
    EXPECT_EQ(SettingValue().anyValue(), Json(nullptr));
    EXPECT_EQ(json(JSON(JSON::Array{JSON(1), JSON(2.5)})).anyValue(), Json::parse("[1,2.5]"));
    EXPECT_EQ(SettingValue::fromAny(Json::parse("[1]")), json(JSON(JSON::Array{JSON(1)})));
    // Binary data has no JSON form. fromAny() answers with null, whereas tryDecode() reports
    // failure, even when the binary sits inside an array.
    EXPECT_EQ(SettingValue::fromAny(Json::binary({1, 2})), SettingValue());
    EXPECT_FALSE(JSON::tryDecode(Json::array({Json::binary({1})})));
}
