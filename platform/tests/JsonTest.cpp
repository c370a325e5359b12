#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::platform;

TEST(JsonTest, StrictReadsCheckKindAndIntegrality) {
    Json j = json::parse(R"({"s":"x","i":3,"f":1.5,"one":1.0,"b":true,"n":null})");
    EXPECT_EQ(json::requiredString(j, "s"), "x");
    EXPECT_EQ(json::requiredInt(j, "i"), 3);
    EXPECT_DOUBLE_EQ(json::requiredDouble(j, "i"), 3.0);
    EXPECT_THROW(json::requiredInt(j, "f"), JsonError);
    EXPECT_THROW(json::requiredInt(j, "one"), JsonError);
    EXPECT_THROW(json::requiredInt(json::parse(R"({"u":18446744073709551615})"), "u"), JsonError);
    EXPECT_EQ(json::requiredInt(json::parse(R"({"u":9223372036854775807})"), "u"), INT64_MAX);
    EXPECT_THROW(json::requiredString(j, "i"), JsonError);
    EXPECT_THROW(json::requiredBool(j, "n"), JsonError);
    EXPECT_THROW(json::requiredString(j, "missing"), JsonError);
    EXPECT_EQ(json::optionalString(j, "n"), std::nullopt);
    EXPECT_EQ(json::optionalString(j, "missing"), std::nullopt);
    EXPECT_THROW(json::optionalString(j, "i"), JsonError);
    try {
        json::requiredInt(j, "missing");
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
    auto ints =
        json::decodeTolerantList<std::int64_t>(j["arr"], [](const Json& e) { return e.get<std::int64_t>(); });
    EXPECT_EQ(ints, (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(json::tolerantString(Json::array(), "s"), std::nullopt);
}

TEST(JsonTest, CompactWriterSortsKeysAndEscapesSlashesOnlyWhenAsked) {
    Json j = {{"b", "a/b"}, {"a", 1}, {"c", {{"z", 1}, {"y", "é"}}}};
    EXPECT_EQ(json::writeCompact(j), R"({"a":1,"b":"a/b","c":{"y":"é","z":1}})");
    EXPECT_EQ(json::writeCompact(j, SlashEscaping::escaped), R"({"a":1,"b":"a\/b","c":{"y":"é","z":1}})");
    OrderedJson o = {{"z", 1}, {"a", 2}};
    EXPECT_EQ(json::writeCompact(o), R"({"z":1,"a":2})");
}

TEST(JsonTest, MalformedTextIsAnError) {
    EXPECT_THROW(json::parse("{\"a\":"), JsonError);
    EXPECT_EQ(json::tryParse("[1,"), std::nullopt);
    EXPECT_TRUE(json::tryParse("[1]").has_value());
}
