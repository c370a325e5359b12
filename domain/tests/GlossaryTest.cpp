/*
 * Checks the fixed glossary words and their translation through a resolver that is installed for
 * the whole process. Without a resolver a lookup returns the Chinese word itself; with one, the
 * word is passed through it first. The last case uses the real translation table from the bundle.
 */
#include "domain/Localization/Glossary.hpp"

#include "domain/ConversationStatus.hpp"
#include "domain/Localization/DomainBundle.hpp"
#include "domain/Localization/GlossaryLocalizer.hpp"
#include "platform/WireEnum.hpp"

#include <gtest/gtest.h>

using namespace zentrova::domain;

namespace {

struct GlossaryTest : ::testing::Test {
    // Runs even when an assertion has ended the test early, so an installed resolver does not leak
    // into the next one.
    void TearDown() override { GlossaryLocalizer::install(nullptr); }
};

} // namespace

TEST_F(GlossaryTest, WordsAreChineseWithoutResolver) {
    EXPECT_EQ(Glossary::machine(), "电脑");
    EXPECT_EQ(Glossary::status(ConversationStatus::possiblyStuck), "可能卡住");
    EXPECT_EQ(label(ConversationStatus::needsYou), "等你");
    const auto& keys = Glossary::keys();
    // An ASSERT, because index 23 below would read past the end of a shorter list.
    ASSERT_EQ(keys.size(), 31u);
    EXPECT_EQ(keys.front(), "会话");
    EXPECT_EQ(keys.back(), "可能卡住");
    EXPECT_EQ(keys[23], "终端会话");
}

TEST_F(GlossaryTest, InstalledResolverTranslatesEveryWord) {
    GlossaryLocalizer::install([](const std::string& w) { return "[" + w + "]"; });
    EXPECT_EQ(Glossary::subAgent(), "[子任务]");
    EXPECT_EQ(Glossary::status(ConversationStatus::done), "[已完成]");
    // The resolver may read glossary words itself: no lock is held while it runs.
    GlossaryLocalizer::install(
        [](const std::string& w) { return w == "会话" ? w + "/" + Glossary::turn() : w; });
    // The resolver calls Glossary::turn(), which enters the resolver a second time with 一轮. That
    // word comes back unchanged, so the recursion ends after one level.
    EXPECT_EQ(Glossary::conversation(), "会话/一轮");
    GlossaryLocalizer::install(nullptr);
    EXPECT_EQ(Glossary::subAgent(), "子任务");
}

TEST_F(GlossaryTest, TableResolverGivesEnglishAndKeepsChineseWithoutEntry) {
    auto bundle = DomainBundle::bundle();
    ASSERT_TRUE(bundle);
    GlossaryLocalizer::install(GlossaryLocalizer::tableResolver(bundle, ZVLanguage::en));
    // statusWord() gives the word before translation, so a status without an English entry would
    // compare equal and fail here.
    for (auto status : conversationStatusWire.allCases())
        EXPECT_NE(Glossary::status(status), Glossary::statusWord(status));
    EXPECT_EQ(Glossary::machine(), "Computer");
    // A word that is not in the table comes back as it is, placeholder included. The loop below
    // relies on this to find a missing entry by equality.
    EXPECT_EQ(GlossaryLocalizer::localize("不在表里 %d"), "不在表里 %d");
    // Every built-in word has its English entry.
    for (const auto& word : Glossary::keys())
        EXPECT_NE(GlossaryLocalizer::localize(word), word) << word;
}
