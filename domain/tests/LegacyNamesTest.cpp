#include "domain/Migration/LegacyNames.hpp"

#include <gtest/gtest.h>

using namespace zentrova::domain;

TEST(LegacyNamesTest, MapsSyncedDocumentKeysBothWays) {
    struct Case {
        const char* current;
        std::optional<std::string> legacy;
    };
    const std::vector<Case> cases{
        {"zentrova.convstate.v1", "brightkeel.convstate.v1"},
        {"zentrova.notifyRules", "brightkeel.notifyRules"},
        {"zentrova.purge.machine-1", "brightkeel.purge.machine-1"},
        {"zentrova.usage.v2.m1", std::nullopt},
        {"zentrova.", std::nullopt},
        {"brightkeel.prefs.v1", std::nullopt},
        {"other.prefs.v1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LegacyNames::legacyKVKey(c.current), c.legacy) << c.current;
        if (c.legacy) {
            EXPECT_EQ(LegacyNames::currentKVKey(*c.legacy), c.current);
        }
    }
    EXPECT_EQ(LegacyNames::currentKVKey("zentrova.prefs.v1"), std::nullopt);
    EXPECT_EQ(LegacyNames::kvDocumentNames().size(), 6u);
}
