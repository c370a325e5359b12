#include "watchkit/PushPromptDedupe.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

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

// The first form of the contract: sort every entry by (time, key) and drop from the front.
bool sortingReference(const std::string& key, std::map<std::string, double>& seen, double now) {
    std::erase_if(seen, [&](const auto& entry) {
        return std::chrono::duration<double>(now - entry.second) >= Dedupe::window;
    });
    if (seen.contains(key))
        return true;
    if (seen.size() >= Dedupe::maxEntries) {
        std::vector<std::pair<double, std::string>> byAge;
        for (const auto& [k, t] : seen)
            byAge.emplace_back(t, k);
        std::sort(byAge.begin(), byAge.end());
        for (std::size_t i = 0; seen.size() > Dedupe::maxEntries - 1; ++i)
            seen.erase(byAge[i].second);
    }
    seen[key] = now;
    return false;
}

TEST(PushPromptDedupeTest, EvictsAndExpiresExactlyAsSortingEveryEntryDid) {
    // Shared times, keys seen again, clock steps back and forth, long pauses: every answer and
    // every map after each step match the sorting form, through the indexed and the plain map alike.
    std::mt19937 random(20);
    std::map<std::string, double> loaded;
    for (int i = 0; i < 600; ++i)
        loaded["prompt:l" + std::to_string(i)] = 50.0 + (i % 40);
    std::map<std::string, double> expected = loaded;
    std::map<std::string, double> plain = loaded;
    PushPromptSeen indexed(loaded);
    double now = 100;
    for (int step = 0; step < 4000; ++step) {
        const int kind = static_cast<int>(random() % 100);
        if (kind < 3)
            now += 700; // everything expires
        else if (kind < 10)
            now -= 5; // a clock that went back
        else if (kind < 60)
            now += static_cast<double>(random() % 3); // many keys share a time
        const std::string key = "prompt:" + std::to_string(random() % 900);
        const bool want = sortingReference(key, expected, now);
        ASSERT_EQ(Dedupe::isDuplicate(key, indexed, now), want) << "step " << step;
        ASSERT_EQ(Dedupe::isDuplicate(key, plain, now), want) << "step " << step;
        ASSERT_EQ(indexed.entries(), expected) << "step " << step;
        ASSERT_EQ(plain, expected) << "step " << step;
    }
    // Copies keep their own index.
    PushPromptSeen copy = indexed;
    Dedupe::isDuplicate("prompt:only-in-copy", copy, now);
    EXPECT_FALSE(indexed.contains("prompt:only-in-copy"));
    EXPECT_LE(copy.size(), Dedupe::maxEntries);
}

} // namespace
} // namespace zentrova::watch
