// The application's English texts as the interface shows them: no character the interface font draws
// full width, counts that read right at one, and pointers to places that exist under their names.

#include "app/Localization/AppResources.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app_english_texts_test {

using zentrova::app::AppResources;
using zentrova::domain::ZVLanguage;

std::string english(const std::string& key,
                    const std::vector<zentrova::domain::ZVFormatArg>& arguments = {}) {
    return AppResources::tr(ZVLanguage::en, key, arguments);
}

// The interface font is the CJK one (platform/ui/qt/QtStyle): its curly quotes and apostrophes are
// full-width glyphs, which read as a wide gap around the quoted words of an English text.
TEST(AppEnglishTextsTest, EnglishTextsHoldNoQuoteMarksTheInterfaceFontDrawsFullWidth) {
    const auto bundle = AppResources::bundle();
    ASSERT_TRUE(bundle);
    const auto text = zentrova::platform::Files::read(bundle->path() / "en.lproj" / "Localizable.json");
    ASSERT_TRUE(text);
    const auto table = zentrova::platform::json::parse(*text);
    ASSERT_TRUE(table.is_object());
    ASSERT_GT(table.size(), 100u);
    for (const auto& [key, value] : table.items())
        for (const char* mark : {"\u201C", "\u201D", "\u2018", "\u2019"})
            EXPECT_EQ(value.get<std::string>().find(mark), std::string::npos) << key;
}

TEST(AppEnglishTextsTest, CountsAndPointersReadRight) {
    EXPECT_EQ(english("%lld 项需要处理", {1}), "Needs attention: 1");
    EXPECT_EQ(english("%lld 项需要处理 · 环境检查", {1}), "Needs attention: 1 · " + english("环境检查"));
    // The first-run guide sends the user to the panel's settings rows, named as the panel names them.
    const auto settings = english("设置");
    EXPECT_NE(english("还有必需权限未确认。可先完成设置，之后随时在菜单栏的“权限”里继续。")
                  .find(settings + " \u203A " + english("权限")),
              std::string::npos);
    EXPECT_NE(english("之后可以随时从菜单栏的“环境检查”重新一键授权。")
                  .find(settings + " \u203A " + english("环境检查")),
              std::string::npos);
}

// 退出 is both the application's Quit and a device's sign-out; the account's table tells them apart,
// and in Chinese both stay 退出.
TEST(AppEnglishTextsTest, ADevicesSignOutIsNotTheApplicationsQuit) {
    EXPECT_EQ(english("退出"), "Quit");
    EXPECT_EQ(AppResources::trIn(ZVLanguage::en, AppResources::accountTable, "退出"), "Sign Out");
    EXPECT_EQ(AppResources::trIn(ZVLanguage::zhHans, AppResources::accountTable, "退出"), "退出");
}

} // namespace app_english_texts_test
