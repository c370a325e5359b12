/*
 * Checks the shared JSON helpers: parsing, typed member access, number views and the writers.
 * parse throws JsonError where tryParse returns nullopt, and member reads come in required,
 * optional and tolerant forms that differ in what they do with absent or mistyped values. Both
 * parsing and writing stop at json::maxDepth levels of nesting, so a tree built in code is held to
 * the same limit as parsed text.
 */
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::platform;

TEST(JsonTest, StrictReadsCheckKindAndIntegrality) {
    Json j = json::parse(R"({"s":"x","i":3,"f":1.5,"one":1.0,"b":true,"n":null})");
    EXPECT_EQ(json::requiredString(j, "s"), "x");
    EXPECT_EQ(json::requiredInt(j, "i"), 3);
    EXPECT_DOUBLE_EQ(json::requiredDouble(j, "i"), 3.0);
    EXPECT_THROW(json::requiredInt(j, "f"), JsonError);
    // The check goes by how the number is stored, not by its value: 1.0 is a floating number and
    // is refused, although an integer is accepted as a double above.
    EXPECT_THROW(json::requiredInt(j, "one"), JsonError);
    // 2^64 - 1 parses as an unsigned integer but does not fit int64, so it must throw rather than
    // wrap to -1. The next line shows that the int64 maximum itself still passes.
    EXPECT_THROW(json::requiredInt(json::parse(R"({"u":18446744073709551615})"), "u"), JsonError);
    EXPECT_EQ(json::requiredInt(json::parse(R"({"u":9223372036854775807})"), "u"), INT64_MAX);
    EXPECT_THROW(json::requiredString(j, "i"), JsonError);
    EXPECT_THROW(json::requiredBool(j, "n"), JsonError);
    EXPECT_THROW(json::requiredString(j, "missing"), JsonError);
    EXPECT_EQ(json::optionalString(j, "n"), std::nullopt);
    EXPECT_EQ(json::optionalString(j, "missing"), std::nullopt);
    // Optional covers absence and null; a value of the wrong kind is still an error.
    EXPECT_THROW(json::optionalString(j, "i"), JsonError);
    try {
        json::requiredInt(j, "missing");
        // FAIL returns from the test, so reaching this line means that no exception came.
        FAIL();
    } catch (const JsonError& e) {
        EXPECT_EQ(e.code, JsonError::Code::missingKey);
        EXPECT_EQ(e.key, "missing");
    }
}

TEST(JsonTest, TolerantReadsDropBadValues) {
    Json j = json::parse(R"({"s":5,"i":"7","b":true,"arr":[1,"x",3]})");
    EXPECT_EQ(json::tolerantString(j, "s"), std::nullopt);
    EXPECT_EQ(json::tolerantInt(j, "i"), std::nullopt);
    EXPECT_EQ(json::tolerantBool(j, "b"), true);
    // The element callback throws on "x", and the list reader turns that into a dropped element,
    // leaving 1 and 3.
    auto ints =
        json::decodeTolerantList<std::int64_t>(j["arr"], [](const Json& e) { return e.get<std::int64_t>(); });
    EXPECT_EQ(ints, (std::vector<std::int64_t>{1, 3}));
    // A tolerant read on something that is not an object gives nullopt instead of throwing.
    EXPECT_EQ(json::tolerantString(Json::array(), "s"), std::nullopt);
}

TEST(JsonTest, CompactWriterSortsKeysAndEscapesSlashesOnlyWhenAsked) {
    Json j = {{"b", "a/b"}, {"a", 1}, {"c", {{"z", 1}, {"y", "é"}}}};
    EXPECT_EQ(json::writeCompact(j), R"({"a":1,"b":"a/b","c":{"y":"é","z":1}})");
    EXPECT_EQ(json::writeCompact(j, SlashEscaping::escaped), R"({"a":1,"b":"a\/b","c":{"y":"é","z":1}})");
    // OrderedJson keeps insertion order, and the writer must not sort it: z stays ahead of a.
    OrderedJson o = {{"z", 1}, {"a", 2}};
    EXPECT_EQ(json::writeCompact(o), R"({"z":1,"a":2})");
}

TEST(JsonTest, MalformedTextIsAnError) {
    EXPECT_THROW(json::parse("{\"a\":"), JsonError);
    EXPECT_EQ(json::tryParse("[1,"), std::nullopt);
    EXPECT_TRUE(json::tryParse("[1]").has_value());
}

TEST(JsonTest, EveryParseFailureIsAJsonError) {
    // A number no double can carry is an out_of_range inside the parser, not a parse_error; callers
    // that catch JsonError must see it all the same.
    const char* inputs[] = {"1e309",       "-1e400", R"({"sessions":[],"x":1e400})", "[1,", "", "\"\\ud800\"",
                            "{\"a\":1} x", "nul"};
    // The inputs fail in different ways: numbers beyond the range of a double, unfinished or empty
    // text, a lone surrogate, trailing text and a broken literal. They must all end in the one
    // code, malformed.
    for (const char* text : inputs) {
        try {
            json::parse(text);
            ADD_FAILURE() << text;
        } catch (const JsonError& e) {
            // The JsonError handler stands first, so the std::exception handler below sees just
            // those errors that escaped the conversion.
            EXPECT_EQ(e.code, JsonError::Code::malformed) << text;
        } catch (const std::exception& e) {
            ADD_FAILURE() << text << " threw " << e.what();
        }
        EXPECT_EQ(json::tryParse(text), std::nullopt) << text;
    }
}

TEST(JsonTest, NestingIsRefusedPastTheDepthLimitWhileParsing) {
    // Puts a scalar inside the given number of containers: depth 2 with brackets gives [[1]]. The
    // scalar adds no level, so the text's depth equals the argument.
    auto nested = [](std::size_t depth, const char* open, const char* close) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i)
            text += open;
        text += "1";
        for (std::size_t i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    Json atLimit = json::parse(nested(json::maxDepth, "[", "]"));
    EXPECT_EQ(json::depth(atLimit), json::maxDepth);
    EXPECT_EQ(json::writeCompact(atLimit), nested(json::maxDepth, "[", "]"));
    EXPECT_TRUE(json::tryParse(nested(json::maxDepth - 1, "{\"k\":", "}")).has_value());

    EXPECT_THROW(json::parse(nested(json::maxDepth + 1, "[", "]")), JsonError);
    // The nesting here is exactly at the limit and allowed; the trailing x is what makes the text
    // malformed.
    EXPECT_EQ(json::tryParse(nested(json::maxDepth, "{\"k\":", "}") + "x"), std::nullopt);
    EXPECT_EQ(json::tryParse(nested(json::maxDepth + 1, "{\"k\":", "}")), std::nullopt);
    // A realtime event frame's payload opening far more arrays than it closes: refused, not a crash.
    std::string hostile = "[\"update\"," + std::string(100000, '[');
    // The text opens 100,001 arrays and closes none. The limit has to act during parsing, since a
    // check on the finished tree would come after the deep nesting had been built.
    EXPECT_THROW(json::parse(hostile), JsonError);
    EXPECT_THROW(json::parse(hostile + std::string(100000, ']') + "]"), JsonError);
}

TEST(JsonTest, DocumentsBuiltDeeperThanTheLimitAreNotWritten) {
    Json deep = 1;
    // Starting from a scalar of depth 0, maxDepth wraps land exactly on the limit, and the one
    // further wrap below crosses it.
    for (std::size_t i = 0; i < json::maxDepth; ++i)
        deep = Json::array({std::move(deep)});
    EXPECT_EQ(json::depth(deep), json::maxDepth);
    EXPECT_NO_THROW(json::writeCompact(deep));
    deep = Json::array({std::move(deep)});
    EXPECT_EQ(json::depth(deep), json::maxDepth + 1);
    EXPECT_THROW(json::writeCompact(deep), JsonError);
    EXPECT_THROW(json::writePretty(deep), JsonError);
    EXPECT_THROW(json::requireDepthWithinLimit(deep, "document"), JsonError);
    EXPECT_EQ(json::depth(Json(3)), 0u);
    // Empty containers count as levels, and the deepest branch decides: the object is 1, the array
    // under b is 2, the array inside it is 3 and the innermost object is 4.
    EXPECT_EQ(json::depth(json::parse(R"({"a":[],"b":[[{}]]})")), 4u);
}

TEST(JsonTest, NumberViewsIgnoreHowTheNumberWasWritten) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> whole;
        std::optional<std::int64_t> truncated;
    };
    // wholeNumber refuses a fraction, while truncatedNumber cuts it towards zero: 2.7 gives 2 and
    // -2.7 gives -2. Both give nullopt outside int64, so 2^63 yields nothing where 2^63 - 1 is
    // kept.
    const Case cases[] = {
        {"3", 3, 3},
        {"3.0", 3, 3},
        {"1e3", 1000, 1000},
        {"-0.0", 0, 0},
        {"2.7", std::nullopt, 2},
        {"-2.7", std::nullopt, -2},
        {"9223372036854775807", INT64_MAX, INT64_MAX},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"-9223372036854775808", INT64_MIN, INT64_MIN},
        {"9.3e18", std::nullopt, std::nullopt},
        {"\"3\"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Json value = json::parse(c.text);
        EXPECT_EQ(json::wholeNumber(value), c.whole) << c.text;
        EXPECT_EQ(json::truncatedNumber(value), c.truncated) << c.text;
    }
    EXPECT_EQ(json::finiteNumber(json::parse("2.5")), 2.5);
    EXPECT_EQ(json::finiteNumber(json::parse("true")), std::nullopt);
}

TEST(JsonTest, StringListsStrictAndTolerant) {
    Json j = json::parse(R"({"good":["a","b"],"mixed":["a",1,"b"],"none":null,"text":"a"})");
    EXPECT_EQ(json::requiredStrings(j, "good"), (std::vector<std::string>{"a", "b"}));
    EXPECT_THROW(json::requiredStrings(j, "mixed"), JsonError);
    EXPECT_THROW(json::requiredStrings(j, "none"), JsonError);
    EXPECT_EQ(json::optionalStrings(j, "none"), std::nullopt);
    EXPECT_THROW(json::optionalStrings(j, "text"), JsonError);

    // tolerantStrings drops the bad element and keeps the rest, whereas tolerantStringsOrEmpty
    // gives up the whole list over one bad element.
    EXPECT_EQ(json::tolerantStrings(j, "mixed"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(json::tolerantStrings(j, "text"), std::nullopt);
    EXPECT_EQ(json::tolerantStringsOrEmpty(j, "mixed"), std::vector<std::string>{});
    EXPECT_EQ(json::tolerantStringsOrEmpty(j, "good"), (std::vector<std::string>{"a", "b"}));

    Json objects = json::parse(R"({"ok":[{"n":1},{"n":2}],"bad":[{"n":1},2]})");
    auto n = [](const Json& e) { return json::tolerantInt(e, "n").value_or(-1); };
    EXPECT_EQ(json::tolerantObjectsOrEmpty<std::int64_t>(objects, "ok", n),
              (std::vector<std::int64_t>{1, 2}));
    // The element 2 is not an object, so the result is empty; handing it to the callback could
    // have produced 1 and -1 instead.
    EXPECT_TRUE(json::tolerantObjectsOrEmpty<std::int64_t>(objects, "bad", n).empty());
}
