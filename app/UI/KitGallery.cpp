#include "app/UI/KitGallery.hpp"

#include "app/UI/MBCard.hpp"
#include "app/UI/MBCompactButton.hpp"
#include "app/UI/MBGroupLabel.hpp"
#include "app/UI/MBIconTile.hpp"
#include "app/UI/MBIconTint.hpp"
#include "app/UI/MBInfoRow.hpp"
#include "app/UI/MBKitColors.hpp"
#include "app/UI/MBPageHeader.hpp"
#include "app/UI/MBPillButton.hpp"
#include "app/UI/MBRow.hpp"
#include "app/UI/MBSwitch.hpp"
#include "app/UI/MBToggleRow.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/DesktopWindow.hpp"

namespace zentrova::app {

using namespace ui;

Node KitGallery::column(bool dark, const Environment& env) const {
    const MenuBarPalette palette{dark};
    const std::string suffix = dark ? "-dark" : "-light";
    auto count = [clicks = clicks_] { clicks.set(clicks.get() + 1); };
    const State<bool>& mirror = dark ? mirrorDark_ : mirrorLight_;
    const State<bool>& notify = dark ? notifyDark_ : notifyLight_;

    std::vector<Node> tiles;
    for (const Color* tint :
         {&MBIconTint::blue(), &MBIconTint::amber(), &MBIconTint::teal(), &MBIconTint::purple(),
          &MBIconTint::indigo(), &MBIconTint::green(), &MBIconTint::orange(), &MBIconTint::grey()})
        tiles.push_back(MBIconTile{"iphone", *tint, 28});

    std::vector<Node> items;
    items.push_back(MBPageHeader{dark ? "深色" : "浅色", palette, count});
    items.push_back(MBGroupLabel{"手机", palette});
    items.push_back(
        MBCard{palette,
               0,
               {
                   MBRow{.icon = "iphone",
                         .title = "已绑定的 iPhone",
                         .tile = MBIconTint::blue(),
                         .value = "2 台",
                         .chevron = true,
                         .id = "bound-phone" + suffix,
                         .palette = palette,
                         .action = count},
                   MBToggleRow{.icon = "terminal",
                               .title = "终端镜像",
                               .tile = MBIconTint::teal(),
                               .caption = "把终端里运行的会话同步到手机",
                               .id = "mirror" + suffix,
                               .palette = palette,
                               .isOn = mirror.binding()},
                   MBToggleRow{.icon = "bell",
                               .title = "完成提醒",
                               .tile = MBIconTint::amber(),
                               .caption = "智能体完成一轮时通知手机",
                               .problem = "需要通知权限；请在系统设置里允许 Zentrova 发送通知后再打开",
                               .disabled = true,
                               .id = "notify" + suffix,
                               .palette = palette,
                               .isOn = notify.binding()},
               }});
    items.push_back(MBGroupLabel{"这台电脑", palette});
    items.push_back(MBCard{
        palette,
        0,
        {
            MBInfoRow{.icon = "cpu",
                      .title = "版本",
                      .value = "0.1.0",
                      .tile = MBIconTint::grey(),
                      .palette = palette},
            MBInfoRow{.icon = "info.circle", .title = "数据目录", .value = "~/.zentrova", .palette = palette},
            MBRow{.icon = "gearshape",
                  .title = "高级",
                  .chevron = true,
                  .id = "advanced" + suffix,
                  .palette = palette,
                  .action = count},
            MBRow{.icon = "person.crop.circle.badge.xmark",
                  .title = "退出登录",
                  .destructive = true,
                  .id = "sign-out" + suffix,
                  .palette = palette,
                  .action = count},
        }});
    items.push_back(MBGroupLabel{"图标与开关", palette});
    items.push_back(MBCard{palette,
                           12,
                           {
                               HStack(VerticalAlignment::center, 6, std::move(tiles)),
                               HStack(VerticalAlignment::center, 10,
                                      {
                                          MBIconTile{"macbook.and.iphone", MBIconTint::indigo(), 40},
                                          MBSwitch{"开", palette, Binding<bool>::constant(true)},
                                          MBSwitch{"关", palette, Binding<bool>::constant(false)},
                                          Spacer(0),
                                      })
                                   .padding(Edge::top, 10),
                           }});
    items.push_back(MBPillButton{.title = "一键授权",
                                 .systemImage = "checkmark.shield",
                                 .tint = Color::white(),
                                 .fill = MBKitColors::accent(palette),
                                 .id = "authorize" + suffix,
                                 .action = count});
    items.push_back(MBPillButton{.title = "正在依次请求…",
                                 .tint = MBKitColors::primaryText(palette),
                                 .fill = MBKitColors::cardFill(palette),
                                 .id = "loading" + suffix,
                                 .isLoading = true,
                                 .action = count});
    items.push_back(HStack(
        VerticalAlignment::center, 8,
        {
            MBCompactButton{"复制", "doc.on.doc", MBKitColors::accent(palette),
                            MBKitColors::accent(palette).opacity(0.12), "gallery.copy" + suffix, count},
            MBCompactButton{"刷新", "arrow.clockwise", MBKitColors::primaryText(palette),
                            MBKitColors::cardFill(palette), "gallery.refresh" + suffix, count},
            Spacer(0),
        }));
    (void)env;
    return VStack(HorizontalAlignment::leading, 10, std::move(items))
        .padding(14)
        .frame(columnWidth, std::nullopt, Alignment::top())
        .background(Rectangle().fill(Color::role(ColorRole::windowBackground)))
        .colorScheme(dark ? ColorScheme::dark : ColorScheme::light);
}

Node KitGallery::body(const Environment& env) const {
    return HStack(VerticalAlignment::top, 0, {column(false, env), column(true, env)});
}

int KitGallery::run(int& argc, char** argv) {
    ui::qt::DesktopApplication application(argc, argv);
    KitGallery gallery;
    ui::qt::DesktopWindow window(
        "Zentrova 设计组件", [&gallery](const Environment& env) { return gallery.body(env); },
        ui::qt::DesktopWindow::Style{true, true, false});
    window.setOnClose([] { ui::qt::DesktopApplication::quit(0); });
    window.front();
    return application.exec();
}

} // namespace zentrova::app
