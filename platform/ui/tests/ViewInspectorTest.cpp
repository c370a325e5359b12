#include "platform/ui/ViewInspector.hpp"

#include "platform/ui/Views.hpp"

#include <gtest/gtest.h>

using namespace zentrova::ui;

TEST(ViewInspectorTest, FindsByIdentifierAndReportsWhatIsThereWhenMissing) {
    ViewInspector view(
        VStack({Text("a").accessibilityIdentifier("first"), Text("b").accessibilityIdentifier("second")}));
    EXPECT_EQ(view.get("second").texts(), std::vector<std::string>{"b"});
    EXPECT_EQ(view.identifiers(), (std::vector<std::string>{"first", "second"}));
    try {
        view.get("third");
        FAIL() << "expected an error";
    } catch (const InspectionError& e) {
        EXPECT_EQ(e.code(), InspectionError::Code::notFound);
        EXPECT_NE(std::string(e.what()).find("first second"), std::string::npos);
    }
}

TEST(ViewInspectorTest, DrivesControlsAsAUserWould) {
    State<std::string> text("");
    State<std::string> filter("all");
    State<std::string> selected("");
    State<bool> on(false);
    int taps = 0;
    auto build = [&] {
        return VStack({
            TextField("搜索会话", text.binding()).accessibilityIdentifier("search"),
            Picker("筛选", filter.binding(), {{"all", "全部"}, {"running", "运行中"}}, PickerStyle::segmented)
                .accessibilityIdentifier("filter"),
            Toggle("归档", on.binding()).accessibilityIdentifier("archive"),
            HStack({Text("行"), Button([&] { ++taps; }, Text("打开"))}).accessibilityIdentifier("row"),
            HStack({Button([] {}, Text("一")), Button([] {}, Text("二"))}).accessibilityIdentifier("two"),
            List({Text("x").id("s1"), Text("y").id("s2").accessibilityIdentifier("second-row")},
                 selected.binding()),
        });
    };
    ViewInspector view(build());
    EXPECT_TRUE(view.get("search").setText("codex"));
    EXPECT_TRUE(view.get("filter").select("running"));
    EXPECT_TRUE(view.get("archive").tap());
    EXPECT_TRUE(view.get("row").tap()); // a row with one control acts through it
    EXPECT_TRUE(view.get("second-row").tap());
    EXPECT_THROW(view.get("two").tap(), InspectionError);
    EXPECT_EQ(text.get(), "codex");
    EXPECT_EQ(filter.get(), "running");
    EXPECT_TRUE(on.get());
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(selected.get(), "s2");

    ViewInspector after(build());
    EXPECT_EQ(after.get("search").value(), "codex");
    EXPECT_EQ(after.get("archive").value(), "1");
}

TEST(ViewInspectorTest, AnswersAPresentedAlert) {
    std::vector<std::string> log;
    Alert alert;
    alert.title = "退出登录？";
    alert.buttons = {{"退出", ButtonRole::destructive, [&] { log.push_back("退出"); }, std::nullopt},
                     {"取消", ButtonRole::cancel, [&] { log.push_back("取消"); }, std::nullopt}};
    alert.onDismiss = [&] { log.push_back("dismissed"); };
    ViewInspector view(Text("设置").alert(alert));
    ASSERT_EQ(view.presentedAlerts().size(), 1u);
    view.tapAlertButton("退出");
    EXPECT_EQ(log, (std::vector<std::string>{"退出", "dismissed"}));
    EXPECT_THROW(view.tapAlertButton("好"), InspectionError);
}

TEST(ViewInspectorTest, DumpShowsKindsContentAndModifiers) {
    ViewInspector view(
        HStack(VerticalAlignment::center, 6,
               {Symbol("chevron.left").font(12, FontWeight::semibold),
                Text("设置").accessibilityHeader().accessibilityIdentifier("title"), Spacer(0)})
            .padding(Edge::horizontal, 10));
    EXPECT_EQ(view.dump(), "hstack spacing=6 align=center padding=0,10,0,10\n"
                           "  symbol \"chevron.left\" font=12 semibold color=role(label)\n"
                           "  text \"设置\" font=13 regular color=role(label) #title header\n"
                           "  spacer min=0\n");
}
