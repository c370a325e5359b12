#include "app/UI/Health/PermissionsScreenView.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/System/PermissionDiagnosis.hpp"
#include "app/UI/Kit/HealthScreenTones.hpp"
#include "app/UI/Kit/MBCard.hpp"
#include "app/UI/Kit/MBCompactButton.hpp"
#include "app/UI/Kit/MBIconTile.hpp"
#include "app/UI/Kit/MBIconTint.hpp"
#include "app/UI/Kit/MBKitColors.hpp"
#include "app/UI/Kit/MBPillButton.hpp"
#include "app/ZentrovaModel.hpp"
#include "platform/ui/Views.hpp"

#include <string>
#include <vector>

namespace zentrova::app {

using namespace ui;

namespace {

struct PermissionCardLook {
    const char* symbol;
    Color tint;
    std::string title;
    std::string reason;
};

PermissionCardLook permissionCardLook(const std::string& id) {
    if (id == "fullDiskAccess")
        return {"externaldrive", MBIconTint::blue(), AppResources::tr("完全磁盘访问"),
                AppResources::tr("读取桌面、文稿里的项目")};
    if (id == "automation")
        return {"terminal", MBIconTint::purple(), AppResources::tr("控制终端"),
                AppResources::tr("把手机消息输入到终端")};
    if (id == "accessibility")
        return {"cursorarrow", MBIconTint::green(), AppResources::tr("辅助功能"),
                AppResources::tr("更准确识别终端输入")};
    if (id == "notifications")
        return {"bell", MBIconTint::amber(), AppResources::tr("通知"),
                AppResources::tr("在这台电脑上显示提醒")};
    if (id == "loginItem")
        return {"power", MBIconTint::teal(), AppResources::tr("开机自动运行"),
                AppResources::tr("开机后自动上线")};
    return {"checkmark.shield", MBIconTint::indigo(), {}, {}};
}

Color permissionStateColor(PermissionState state, const MenuBarPalette& palette) {
    switch (state) {
    case PermissionState::granted:
        return HealthScreenTones::good(palette);
    case PermissionState::notNeeded:
        return MBKitColors::secondaryText(palette);
    default:
        return HealthScreenTones::attention(palette);
    }
}

const char* permissionStateSymbol(PermissionState state) {
    switch (state) {
    case PermissionState::granted:
        return "checkmark.circle.fill";
    case PermissionState::notNeeded:
        return "minus.circle";
    default:
        return "circle.dotted";
    }
}

/// The number of the 2 s tick `now` falls in: it changes at the timeline's ticks only, not at the
/// updates in between (each of which has its own `now`), so the poll probes once per tick.
std::string permissionPollTick(std::chrono::system_clock::time_point now) {
    return std::to_string(now.time_since_epoch() / PermissionsScreenView::pollPeriod);
}

} // namespace

std::string PermissionsScreenView::stateText(PermissionState state) {
    switch (state) {
    case PermissionState::granted:
        return AppResources::tr("已授权");
    case PermissionState::notNeeded:
        return AppResources::tr("不需要");
    default:
        return AppResources::tr("待授权");
    }
}

void PermissionsScreenView::grant(const std::string& id) const {
    if (id == "fullDiskAccess")
        model->authorizeFileAccess();
    else if (id == "automation")
        model->authorizeTerminalAutomation();
    else if (id == "accessibility")
        model->authorizeAccessibility();
    else if (id == "notifications")
        model->authorizeNotifications();
    else if (id == "loginItem")
        model->authorizeLoginItem();
}

Node PermissionsScreenView::body(const Environment& env) const {
    const auto palette = MenuBarPalette::forEnvironment(env);
    const Color primary = MBKitColors::primaryText(palette);
    const Color secondary = MBKitColors::secondaryText(palette);
    const Color accent = MBKitColors::accent(palette);
    const Color neutralFill = MBKitColors::cardFill(palette);
    const auto items = model->permissions().get().onboardingItems();
    const bool authorizing = model->isAuthorizingAllPermissions().get();
    const PermissionsScreenView self = *this;
    std::shared_ptr<ZentrovaModel> m = model;

    std::vector<Node> parts;
    if (showsHeader) {
        parts.push_back(HStack(
            VerticalAlignment::center, 6,
            {Button(onBack,
                    Symbol("chevron.left").font(12, FontWeight::semibold).foreground(accent).frame(28, 28))
                 .accessibilityLabel(AppResources::tr("返回"))
                 .keyboardShortcut(KeyboardShortcut::cancelAction())
                 .accessibilityIdentifier(backIdentifier),
             Text(AppResources::tr("权限与设置"))
                 .font(13, FontWeight::semibold)
                 .foreground(primary)
                 .accessibilityHeader(),
             Spacer(0)}));
        parts.push_back(Text(AppResources::tr("提前授权，手机操作时就不会被电脑上的弹窗打断。"))
                            .font(11)
                            .foreground(secondary)
                            .lineLimit(std::nullopt));
    }

    if (items.empty()) {
        FlexFrame full;
        full.maxWidth = infinity;
        parts.push_back(
            Node(MBCard{palette,
                        12,
                        {HStack(VerticalAlignment::center, 8,
                                {ProgressView().controlSize(ControlSize::small),
                                 Text(AppResources::tr("正在检查权限…")).font(12).foreground(secondary)})
                             .frame(full)
                             .accessibilityIdentifier(checkingIdentifier)}}));
    } else {
        Node button(MBPillButton{AppResources::tr(authorizing ? "正在依次请求…" : "一键授权"),
                                 "checkmark.shield", Color::white(), accent, "permission.authorizeAll",
                                 authorizeAllIdentifier, authorizing, [m] { m->authorizeAllPermissions(); }});
        if (authorizing)
            button = std::move(button).disabled().opacity(0.6);
        parts.push_back(
            Node(MBCard{
                     palette,
                     12,
                     {VStack(
                         HorizontalAlignment::leading, 8,
                         {HStack(
                              VerticalAlignment::center, 10,
                              {Node(MBIconTile{"checkmark.shield.fill", MBIconTint::green(), 28}),
                               VStack(HorizontalAlignment::leading, 3,
                                      {Text(AppResources::tr("一次授权全部"))
                                           .font(12, FontWeight::semibold)
                                           .foreground(primary),
                                       Text(AppResources::tr(
                                                "会依次完成还需要的授权；这台电脑用不到的权限标为“不需要”。"))
                                           .font(10)
                                           .foreground(secondary)
                                           .lineLimit(std::nullopt)}),
                               Spacer(0)}),
                          std::move(button)})}})
                .accessibilityIdentifier(setupIdentifier));
    }

    for (const auto& item : items) {
        const auto look = permissionCardLook(item.id);
        const Color stateColor = permissionStateColor(item.state, palette);
        std::vector<Node> card;
        card.push_back(
            HStack(VerticalAlignment::top, 10,
                   {Node(MBIconTile{look.symbol, look.tint, 28}),
                    VStack(HorizontalAlignment::leading, 3,
                           {Text(look.title).font(12, FontWeight::semibold).foreground(primary),
                            Text(look.reason).font(10).foreground(secondary).lineLimit(std::nullopt)}),
                    Spacer(6),
                    HStack(VerticalAlignment::center, 4,
                           {Symbol(permissionStateSymbol(item.state)), Text(stateText(item.state))})
                        .font(10, FontWeight::medium)
                        .foreground(stateColor)}));
        if (!item.subitems.empty()) {
            std::vector<Node> rows;
            for (const auto& sub : item.subitems) {
                const bool granted = sub.state == PermissionState::granted;
                rows.push_back(
                    HStack(VerticalAlignment::center, 4,
                           {Text(sub.title).font(11).foreground(secondary), Spacer(8),
                            HStack(VerticalAlignment::center, 4,
                                   {Symbol(granted ? "checkmark.circle.fill" : "circle.dotted"),
                                    Text(stateText(sub.state))})
                                .font(10)
                                .foreground(granted ? HealthScreenTones::good(palette) : secondary)})
                        .id(sub.id));
            }
            card.push_back(
                VStack(HorizontalAlignment::leading, 3, std::move(rows)).padding(Edge::leading, 38));
        }
        if (!isInForce(item.state)) {
            std::vector<Node> buttons;
            if (PermissionAdvisor::diagnosedIDs().contains(item.id))
                buttons.push_back(Node(MBCompactButton{
                    AppResources::tr("重新检测"), "arrow.clockwise", primary, neutralFill,
                    cardPrefix + item.id + ".recheck", [m] { m->refreshPermissions(true); }}));
            buttons.push_back(Node(MBCompactButton{AppResources::tr("授权"), "lock.open", Color::white(),
                                                   accent, cardPrefix + item.id + ".authorize",
                                                   [self, id = item.id] { self.grant(id); }}));
            buttons.push_back(Spacer(0));
            card.push_back(HStack(VerticalAlignment::center, 8, std::move(buttons)));
        }
        if (item.diagnosis) {
            std::vector<Node> row{Text(PermissionAdvisor::message(*item.diagnosis, model->codeIdentity()))
                                      .font(10)
                                      .foreground(HealthScreenTones::attention(palette))
                                      .lineLimit(std::nullopt)
                                      .accessibilityIdentifier(cardPrefix + item.id + ".diagnosis"),
                                  Spacer(6)};
            if (*item.diagnosis == PermissionDiagnosis::relaunchRequired ||
                *item.diagnosis == PermissionDiagnosis::maybeRelaunch)
                row.push_back(
                    Node(MBCompactButton{AppResources::tr("重新启动"), "power", primary, neutralFill,
                                         cardPrefix + item.id + ".relaunch", [m] { m->relaunchApp(); }}));
            card.push_back(HStack(VerticalAlignment::top, 8, std::move(row)));
        }
        parts.push_back(Node(MBCard{palette, 12, {VStack(HorizontalAlignment::leading, 8, std::move(card))}})
                            .accessibilityIdentifier(cardPrefix + item.id)
                            .id(item.id));
    }

    const bool active = env.window.applicationActive;
    return VStack(HorizontalAlignment::leading, 10, std::move(parts))
        .onAppear([m] { m->refreshPermissions(false); })
        .onChange(active ? "active" : "inactive",
                  [m, active] {
                      if (active)
                          m->refreshPermissions(false);
                  })
        .timelinePeriod(pollPeriod)
        .onChange(permissionPollTick(env.now), [m] { m->refreshPermissions(false); });
}

} // namespace zentrova::app
