/*
 * Checks how a slash catalog is read from JSON, written back and hashed. Decoding forgives bad
 * entries and bad optional fields, but an outer value of the wrong type throws. Each test decodes
 * small literal texts and then compares the result with equality, so operator== has to be right
 * before the encoding and hash checks mean anything.
 */
#include "kit/Commands/SlashCatalog.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

TEST(SlashCatalogTest, KeepsWhatDecodesAndDropsTheRest) {
    // The string v and the numeric src both fall away. Of the four items the first survives: the
    // second has no id, the third is no object, and the numeric args discards the whole fourth
    // item, not just that field.
    auto catalog =
        Json::parse(R"({"v":"2","items":[{"id":"compact"},{"desc":"x"},7,{"id":"review","args":3}],"src":5})")
            .get<SlashCatalog>();
    SlashCatalog expected;
    expected.items.push_back(Json::parse(R"({"id":"compact"})").get<SlashCatalog::Item>());
    EXPECT_EQ(catalog, expected);
    EXPECT_TRUE(Json::parse(R"({"items":{"id":"x"}})").get<SlashCatalog>().items.empty());
    EXPECT_THROW(Json::parse("[]").get<SlashCatalog>(), JsonError);
}

TEST(SlashCatalogTest, RoundTripsLeavingAbsentFieldsOut) {
    auto catalog =
        Json::parse(
            R"({"v":1,"items":[{"id":"review","desc":null,"args":"text","hint":"h","when":"w","pick":"p"}],"src":"d"})")
            .get<SlashCatalog>();
    // The null desc was decoded as absent, so the encoded item has no desc key at all.
    Json encoded = catalog;
    EXPECT_EQ(
        encoded,
        Json::parse(
            R"({"v":1,"items":[{"id":"review","args":"text","hint":"h","when":"w","pick":"p"}],"src":"d"})"));
    EXPECT_EQ(encoded.get<SlashCatalog>(), catalog);
    // An empty items array is still written, while the unset v and src leave no key.
    EXPECT_EQ(Json(SlashCatalog{}), Json::parse(R"({"items":[]})"));
}

TEST(SlashCatalogTest, HashesAgreeWithEquality) {
    const auto decode = [](const char* text) { return SlashCatalog::decode(Json::parse(text)); };
    const SlashCatalog a =
        decode(R"({"v":1,"items":[{"id":"compact","args":"none"},{"id":"review"}],"src":"d"})");
    // Same content with the keys reordered in the catalog and in its first item, so neither
    // equality nor the hash may depend on key order.
    const SlashCatalog same =
        decode(R"({"src":"d","items":[{"args":"none","id":"compact"},{"id":"review"}],"v":1})");
    EXPECT_EQ(a, same);
    EXPECT_EQ(std::hash<SlashCatalog>{}(a), std::hash<SlashCatalog>{}(same));
    // Each of these differs from `a` in one field, so none may compare equal; their hashes should
    // differ too (a collision here would point at a field left out of the hash).
    const char* others[] = {
        R"({"items":[{"id":"compact","args":"none"},{"id":"review"}],"src":"d"})",
        R"({"v":1,"items":[{"id":"compact","args":"none"},{"id":"review"}]})",
        R"({"v":1,"items":[{"id":"review"},{"id":"compact","args":"none"}],"src":"d"})",
        R"({"v":1,"items":[{"id":"compact"},{"id":"review"}],"src":"d"})",
        R"({"v":1,"items":[{"id":"compact","args":"none","pick":"x"},{"id":"review"}],"src":"d"})",
        R"({"v":1,"items":[{"id":"compact","args":"none"}],"src":"d"})",
    };
    for (const char* text : others) {
        const SlashCatalog other = decode(text);
        EXPECT_NE(other, a) << text;
        EXPECT_NE(std::hash<SlashCatalog>{}(other), std::hash<SlashCatalog>{}(a)) << text;
    }
}

TEST(SlashCatalogTest, LenientItemNeverThrows) {
    EXPECT_EQ(SlashCatalog::LenientItem::decode(Json::parse(R"({"id":"x","desc":null})")).item,
              (SlashCatalog::Item{"x", {}, {}, {}, {}, {}}));
    for (const char* bad :
         {"7", "null", R"({"desc":"x"})", R"({"id":3})", R"({"id":"x","when":false})", "[]"})
        EXPECT_FALSE(SlashCatalog::LenientItem::decode(Json::parse(bad)).item) << bad;
    // The strict decoder throws on a wrongly typed optional field, where LenientItem gives an
    // empty item.
    EXPECT_THROW(SlashCatalog::Item::decode(Json::parse(R"({"id":"x","hint":1})")), JsonError);
}
