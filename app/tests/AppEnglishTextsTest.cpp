// The application's English texts as the interface shows them: no character the interface font draws
// full width, counts that read right at one, and pointers to places that exist under their names.

#include "app/Inject/Service/TerminalInjectController.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/Localization/AppWordings.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app_english_texts_test {

using zentrova::app::AppResources;
using zentrova::app::AppWordings;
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
    // A count of one takes the singular where English has one; Chinese keeps its one wording.
    const char* send = "发送 %lld 个文件到手机";
    EXPECT_EQ(AppWordings::counted(ZVLanguage::en, send, 1), "Send 1 file to the phone");
    EXPECT_EQ(AppWordings::counted(ZVLanguage::en, send, 2), "Send 2 files to the phone");
    EXPECT_EQ(AppWordings::counted(ZVLanguage::zhHans, send, 1), "发送 1 个文件到手机");
    // The first-run guide sends the user to the panel's settings rows, named as the panel names them.
    const auto settings = english("设置");
    EXPECT_NE(english("还有必需权限未确认。可先完成设置，之后随时在菜单栏的“权限”里继续。")
                  .find(settings + " \u203A " + english("权限")),
              std::string::npos);
    // The typing confirmation names the switch and the place it is in as the panel shows them.
    const std::string typing(zentrova::app::TerminalInjectController::consentMessageKey());
    EXPECT_NE(english(typing).find(settings + " \u203A " + english("手机") + " \u203A " +
                                   english("手机直接和终端对话")),
              std::string::npos);
    EXPECT_EQ(typing.find("菜单栏"), std::string::npos);
    // The one-click grant lives on the permissions page, whatever the guide's Chinese calls it.
    EXPECT_NE(english("之后可以随时从菜单栏的“环境检查”重新一键授权。")
                  .find(settings + " \u203A " + english("权限")),
              std::string::npos);
}

// 退出 is both the application's Quit and a device's sign-out; the account's table tells them apart
// in both languages.
TEST(AppEnglishTextsTest, ADevicesSignOutIsNotTheApplicationsQuit) {
    EXPECT_EQ(english("退出"), "Quit");
    // 开启 and 关闭 on a button say what the press does; as a switch's state they read On and Off.
    EXPECT_EQ(english("开启"), "Turn On");
    EXPECT_EQ(english("关闭"), "Close");
    EXPECT_EQ(AppWordings::switchState(ZVLanguage::en, true), "On");
    EXPECT_EQ(AppWordings::switchState(ZVLanguage::en, false), "Off");
    EXPECT_EQ(AppWordings::switchState(ZVLanguage::zhHans, true), "开启");
    EXPECT_EQ(AppResources::trIn(ZVLanguage::en, AppResources::accountTable, "退出"), "Sign Out");
    EXPECT_EQ(AppResources::trIn(ZVLanguage::zhHans, AppResources::accountTable, "退出"), "退出登录");
    EXPECT_EQ(AppResources::tr(ZVLanguage::zhHans, "退出"), "退出");
    // The sign-out's question names the device, and ends as each language ends a question.
    EXPECT_EQ(AppResources::tr(ZVLanguage::en, "退出“%@”？", {"Pixel"}), "Sign out \"Pixel\"?");
    EXPECT_EQ(AppResources::tr(ZVLanguage::zhHans, "退出“%@”？", {"Pixel"}), "退出“Pixel”？");
}

} // namespace app_english_texts_test
