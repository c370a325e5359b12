#include "watchkit/PushPromptDedupe.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

namespace zentrova::watch {
namespace {

using Dedupe = PushPromptDedupe;

TEST(PushPromptDedupeTest, KeysMustBePromptTextsWithSomethingAfterThePrefix) {
    EXPECT_EQ(Dedupe::key(platform::Json{{"dedupeKey", "prompt:"}}), std::nullopt);
    EXPECT_EQ(Dedupe::key(platform::Json{{"dedupeKey", "  prompt:abc \n"}}), "prompt:abc");
    EXPECT_EQ(Dedupe::key(platform::Json{{"dedupeKey", 7}}), std::nullopt);
    EXPECT_EQ(Dedupe::key(platform::Json{{"dedupeKey", "other:abc"}}), std::nullopt);
    EXPECT_EQ(Dedupe::key(platform::Json::object()), std::nullopt);
}

TEST(PushPromptDedupeTest, WindowIsTenMinutesAndTheMapStaysAtItsBound) {
    std::map<std::string, double> seen{{"prompt:a", 401}, {"prompt:b", 400}, {"prompt:future", 2000}};
    EXPECT_TRUE(Dedupe::isDuplicate("prompt:a", seen, 1000));  // 599 s ago
    EXPECT_FALSE(Dedupe::isDuplicate("prompt:b", seen, 1000)); // 600 s ago: recorded anew
    EXPECT_EQ(seen.at("prompt:b"), 1000);
    EXPECT_TRUE(seen.contains("prompt:future"));
    EXPECT_EQ(seen.at("prompt:a"), 401); // a duplicate does not refresh its time

    std::map<std::string, double> full;
    for (int i = 0; i < 512; ++i)
        full["prompt:" + std::to_string(i)] = 100 + i;
    EXPECT_FALSE(Dedupe::isDuplicate("prompt:new", full, 200));
    EXPECT_EQ(full.size(), Dedupe::maxEntries);
    EXPECT_FALSE(full.contains("prompt:0"));
    EXPECT_TRUE(full.contains("prompt:1"));
    EXPECT_TRUE(full.contains("prompt:new"));
}

TEST(PushPromptDedupeTest, LoadKeepsOnlyAllNumberMaps) {
    platform::InMemoryDefaultsStore defaults;
    EXPECT_TRUE(Dedupe::load(defaults).empty());
    Dedupe::save({{"prompt:a", 1.5}, {"prompt:b", 2}}, defaults);
    EXPECT_EQ(Dedupe::load(defaults), (std::map<std::string, double>{{"prompt:a", 1.5}, {"prompt:b", 2}}));
    defaults.set(Dedupe::storageKey, platform::DefaultsValue(platform::DefaultsValue::Dictionary{
                                         {"prompt:a", 1.0}, {"prompt:b", "x"}}));
    EXPECT_TRUE(Dedupe::load(defaults).empty());
}

} // namespace
} // namespace zentrova::watch
