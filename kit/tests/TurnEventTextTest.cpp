/*
 * Checks that a stored Chinese token is shown in the chosen language and that the wording of
 * either language is recognised as the same event. Lookups take the exact text, so an added blank,
 * a suffix or a change of case turns it into plain text.
 */
#include "kit/Messages/TurnEventText.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/text/Text.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace zentrova::kit;
using zentrova::domain::ZVLanguage;

TEST(TurnEventTextTest, TokensAreShownInEitherLanguage) {
    EXPECT_EQ(TurnEventText::display("处理完成", ZVLanguage::zhHans), "处理完成");
    const std::string english = TurnEventText::display("处理完成", ZVLanguage::en);
    EXPECT_NE(english, "处理完成");
    EXPECT_EQ(english, KitResources::tr(ZVLanguage::en, "处理完成"));
    EXPECT_EQ(TurnEventText::display("处理完成", ZVLanguage::en),
              TurnEventText::display("处理完成", ZVLanguage::en));
    EXPECT_EQ(TurnEventText::display("处理完成了"), "处理完成了");
    EXPECT_EQ(TurnEventText::display(" 处理完成"), " 处理完成");
}

TEST(TurnEventTextTest, WordingsOfEveryLanguageAreRecognised) {
    const auto cancelled = KitResources::tr(ZVLanguage::en, "已取消");
    const auto failed = KitResources::tr(ZVLanguage::en, "处理失败");
    // An untranslated token would let the checks below pass on the Chinese text alone, so the test
    // stops here.
    ASSERT_NE(cancelled, "已取消");
    ASSERT_NE(failed, "处理失败");

    // Several threads may be the first to read the wordings.
    std::vector<std::thread> readers;
    // Each thread writes its own int; neighbours in a std::vector<bool> share storage and would
    // race. 1 means recognised, 2 not, and 0 that no answer was written.
    std::vector<int> answers(8, 0);
    for (int i = 0; i < 8; ++i)
        readers.emplace_back([&, i] { answers[i] = TurnEventText::isInterrupted(cancelled) ? 1 : 2; });
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(answers, std::vector<int>(8, 1));

    EXPECT_TRUE(TurnEventText::isEvent(cancelled));
    EXPECT_FALSE(TurnEventText::isFailed(cancelled));
    EXPECT_TRUE(TurnEventText::isFailed(failed));
    EXPECT_TRUE(TurnEventText::isEvent(failed));
    EXPECT_FALSE(TurnEventText::isInterrupted(failed));
    EXPECT_TRUE(TurnEventText::isInterrupted("已停止"));
    EXPECT_TRUE(TurnEventText::isEvent(KitResources::tr(ZVLanguage::en, "开始处理")));
    EXPECT_FALSE(TurnEventText::isEvent(" 已停止"));
    EXPECT_FALSE(TurnEventText::isEvent(zentrova::platform::text::lowercased(cancelled)));
    // Equal texts match even when neither is a known event.
    EXPECT_TRUE(TurnEventText::matches("other", "other"));
    EXPECT_FALSE(TurnEventText::matches(cancelled, "other"));
}
