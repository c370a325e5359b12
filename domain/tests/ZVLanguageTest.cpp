/*
 * Language choice runs in three steps: locale variables in the environment give the user's tags,
 * those are narrowed to the carried localisations, and the first non-empty tag left picks English
 * or Simplified Chinese. The tests check each step alone and chain the last two once. One test
 * rewrites variables that belong to the whole process, so it has to restore them for whatever runs
 * after it.
 */
#include "domain/Localization/ZVLanguage.hpp"

#include "domain/Localization/AppLocale.hpp"
#include "domain/Localization/ZVPerLanguage.hpp"

#include <gtest/gtest.h>

using namespace zentrova::domain;
using Tags = std::vector<std::string>;

// Entries after the first non-empty one have no say: {"fr", "zh-Hans"} gives English although
// Chinese follows.
TEST(ZVLanguageTest, ResolvesFromTheFirstNonEmptyEntry) {
    struct Case {
        Tags preferred;
        ZVLanguage expected;
    };
    const std::vector<Case> cases{
        {{"", "en"}, ZVLanguage::en},
        {{"ZH-HANT"}, ZVLanguage::zhHans},
        {{"zh_TW"}, ZVLanguage::zhHans},
        {{"fr", "zh-Hans"}, ZVLanguage::en},
        {{}, ZVLanguage::en},
        {{"", ""}, ZVLanguage::en},
        {{"zh-Hans", "en"}, ZVLanguage::zhHans},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZVLanguage::resolve(c.preferred), c.expected) << ::testing::PrintToString(c.preferred);
}

TEST(ZVLanguageTest, RawValuesAndLocales) {
    EXPECT_EQ(ZVLanguage::fromRawValue("zh-Hans"), ZVLanguage(ZVLanguage::zhHans));
    // Raw values match by exact case, unlike resolve, which takes "ZH-HANT".
    EXPECT_EQ(ZVLanguage::fromRawValue("zh-hans"), std::nullopt);
    EXPECT_EQ(ZVLanguage::fromRawValue("en"), ZVLanguage(ZVLanguage::en));
    EXPECT_EQ(ZVLanguage(ZVLanguage::zhHans).localeIdentifier(), "zh_CN");
    EXPECT_EQ(ZVLanguage(ZVLanguage::en).localeIdentifier(), "en_US");
    EXPECT_EQ(ZVLanguage(ZVLanguage::zhHans).lprojName(), "zh-Hans");
    EXPECT_EQ(ZVLanguage::allCases()[0], ZVLanguage::zhHans);
    EXPECT_EQ(AppLocale::current(), ZVLanguage::resolved().localeIdentifier());
}

// The user's order is kept and each localisation appears once: "fr-FR" drops out, "zh-CN" gives
// "zh-Hans", "en-US" gives "en", and "zh-TW" adds nothing further.
TEST(ZVLanguageTest, UserLanguagesMapToTheCarriedLocalisations) {
    // A French user who also reads Chinese gets Chinese, as the carried localisations decide.
    EXPECT_EQ(ZVLanguage::preferredLocalizations({"fr-FR", "zh-CN", "en-US", "zh-TW"}),
              (Tags{"zh-Hans", "en"}));
    EXPECT_EQ(ZVLanguage::resolve(ZVLanguage::preferredLocalizations({"fr-FR", "zh-CN"})),
              ZVLanguage::zhHans);
    EXPECT_EQ(ZVLanguage::preferredLocalizations({"de", "eo"}), Tags{});
    EXPECT_EQ(ZVLanguage::preferredLocalizations({"en_GB"}), Tags{"en"});
}

TEST(ZVLanguageTest, UserLanguagesComeFromTheLocaleEnvironment) {
    struct Saved {
        std::string name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        // The value is copied because a later setenv or unsetenv may invalidate the pointer from
        // getenv; nullopt keeps unset apart from empty.
        saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
        ::unsetenv(name);
    }
    ::setenv("LANGUAGE", "fr:zh_CN", 1);
    ::setenv("LC_MESSAGES", "C", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(ZVLanguage::userLanguages(), (Tags{"fr", "zh-CN"}));
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_MESSAGES");
    // LANG is reached only now, and its ".UTF-8" suffix is dropped.
    EXPECT_EQ(ZVLanguage::userLanguages(), (Tags{"en-US"}));
    ::setenv("LC_ALL", "POSIX", 1);
    // LC_ALL overrides LANG, which still says en_US.UTF-8, and POSIX names no language.
    EXPECT_EQ(ZVLanguage::userLanguages(), Tags{});
    for (const auto& s : saved) {
        if (s.value)
            ::setenv(s.name.c_str(), s.value->c_str(), 1);
        else
            ::unsetenv(s.name.c_str());
    }
}

TEST(ZVLanguageTest, PerLanguageValueIsBuiltOnce) {
    int builds = 0;
    ZVPerLanguage<std::string> value([&] {
        ++builds;
        return std::string("built");
    });
    EXPECT_EQ(value.value(), "built");
    EXPECT_EQ(value.value(), "built");
    EXPECT_EQ(builds, 1);
}
