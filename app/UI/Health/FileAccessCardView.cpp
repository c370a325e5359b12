#include "app/UI/Health/FileAccessCardView.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/UI/Kit/HealthScreenTones.hpp"
#include "app/UI/Kit/MBCard.hpp"
#include "app/UI/Kit/MBCompactButton.hpp"
#include "app/UI/Kit/MBIconTile.hpp"
#include "app/UI/Kit/MBIconTint.hpp"
#include "app/UI/Kit/MBKitColors.hpp"
#include "app/UI/Kit/MBPillButton.hpp"
#include "platform/ui/Views.hpp"

#include <vector>

namespace zentrova::app {

using namespace ui;

bool FileAccessCardView::needsAttention() const {
    if (!isInForce(fullDisk))
        return true;
    return injectEnabled && !isInForce(terminalAutomation) && terminalAutomation != PermissionState::optional;
}

Node FileAccessCardView::body(const Environment& env) const {
    const auto palette = MenuBarPalette::forEnvironment(env);
    const Color primary = MBKitColors::primaryText(palette);
    const Color secondary = MBKitColors::secondaryText(palette);
    const Color accent = MBKitColors::accent(palette);
    const Color neutralFill = MBKitColors::cardFill(palette);
    const Color good = HealthScreenTones::good(palette);
    const Color orange = HealthScreenTones::attention(palette);

    if (!needsAttention()) {
        FlexFrame line;
        line.maxWidth = infinity;
        line.minHeight = 40;
        line.alignment = Alignment::leading();
        return Node(MBCard{
                        palette,
                        6,
                        {HStack(
                             VerticalAlignment::center, 8,
                             {Symbol("checkmark.shield.fill").font(12).foreground(good).accessibilityHidden(),
                              Text(AppResources::tr(fullDisk == PermissionState::notNeeded
                                                        ? "这台电脑读取文件无需授权，不会弹窗"
                                                        : "文件访问已授权 ✓ 不会再弹窗"))
                                  .font(11)
                                  .foreground(secondary),
                              Spacer(0)})
                             .padding(Edge::horizontal, 10)
                             .frame(line)}})
            .accessibilityIdentifier(doneIdentifier);
    }

    auto statusLine = [&](const std::string& label, const std::string& value, bool ok) {
        return HStack(VerticalAlignment::center, 0,
                      {Text(label).font(11).foreground(primary), Spacer(8),
                       Text(value).font(11).foreground(ok ? good : orange)});
    };

    std::vector<Node> stack;
    stack.push_back(HStack(
        VerticalAlignment::center, 10,
        {Node(MBIconTile{"lock.shield.fill", MBIconTint::green(), 28}),
         VStack(
             HorizontalAlignment::leading, 2,
             {Text(AppResources::tr("文件访问授权"))
                  .font(12, FontWeight::semibold)
                  .foreground(primary)
                  .accessibilityHeader(),
              Text(AppResources::tr("把 Zentrova 打开即可，以后不再弹窗")).font(10).foreground(secondary)}),
         Spacer(0)}));
    if (!isInForce(fullDisk)) {
        stack.push_back(
            Node(MBPillButton{AppResources::tr("一键授权文件访问"), "lock.open", Color::white(), accent,
                              "fileaccess-authorized", authorizeIdentifier, false, onAuthorizeFiles}));
        if (fullDiskMessage) {
            FlexFrame full;
            full.maxWidth = infinity;
            full.alignment = Alignment::leading();
            stack.push_back(Text(*fullDiskMessage)
                                .font(10)
                                .foreground(orange)
                                .lineLimit(std::nullopt)
                                .frame(full)
                                .accessibilityIdentifier(diagnosisIdentifier));
        }
        std::vector<Node> buttons{Node(MBCompactButton{AppResources::tr("重新检测"), "arrow.clockwise",
                                                       primary, neutralFill, recheckIdentifier, onRecheck})};
        if (offersRelaunch)
            buttons.push_back(Node(MBCompactButton{AppResources::tr("重新启动"), "power", primary,
                                                   neutralFill, relaunchIdentifier, onRelaunch}));
        buttons.push_back(Spacer(0));
        stack.push_back(HStack(VerticalAlignment::center, 8, std::move(buttons)));
    } else {
        stack.push_back(statusLine(
            AppResources::tr("文件访问"),
            AppResources::tr(fullDisk == PermissionState::notNeeded ? "不需要" : "已授权 ✓"), true));
    }
    if (injectEnabled && terminalAutomation != PermissionState::optional) {
        const bool ok = isInForce(terminalAutomation);
        stack.push_back(statusLine(AppResources::tr("控制“终端”（手机直接发消息）"),
                                   AppResources::tr(ok ? "已授权 ✓" : "未授权"), ok));
        if (!ok)
            stack.push_back(Node(MBPillButton{AppResources::tr("授权控制终端"), "terminal", primary,
                                              neutralFill, "fileaccess-automation", automationIdentifier,
                                              false, onAuthorizeAutomation}));
    }
    return Node(MBCard{palette, 12, {VStack(HorizontalAlignment::leading, 8, std::move(stack))}});
}

} // namespace zentrova::app
