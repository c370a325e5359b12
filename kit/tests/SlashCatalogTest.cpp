#include "kit/Models/SlashCatalog.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

TEST(SlashCatalogTest, KeepsWhatDecodesAndDropsTheRest) {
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
    Json encoded = catalog;
    EXPECT_EQ(
        encoded,
        Json::parse(
            R"({"v":1,"items":[{"id":"review","args":"text","hint":"h","when":"w","pick":"p"}],"src":"d"})"));
    EXPECT_EQ(encoded.get<SlashCatalog>(), catalog);
    EXPECT_EQ(Json(SlashCatalog{}), Json::parse(R"({"items":[]})"));
}
