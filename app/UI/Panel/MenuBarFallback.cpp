#include "app/UI/Panel/MenuBarFallback.hpp"

#include "app/Localization/AppResources.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/ui/Views.hpp"

#include <limits>

namespace zentrova::app {

using namespace ui;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

FlexFrame fillingWidth() {
    FlexFrame frame;
    frame.maxWidth = infinity;
    frame.alignment = Alignment::leading();
    return frame;
}

} // namespace

const std::string& MenuBarFallbackPolicy::tipText() {
    // The desktop's wording: trays hide icons in their overflow area or leave them out entirely.
    static const std::string text = AppResources::tr("托盘图标看不到：桌面的托盘可能把它收进了溢出区，或者没"
                                                     "有托盘区域。可以在桌面的托盘设置里显示 Zentrova，"
                                                     "也可以随时再次启动 Zentrova 打开这个窗口。");
    return text;
}

std::string MenuBarFallbackPolicy::daemonStateLabel(const DaemonState& state) {
    using Kind = DaemonState::Kind;
    switch (state.kind) {
    case Kind::running:
        return AppResources::tr("运行中");
    case Kind::external:
        return AppResources::tr("运行中（已有实例）");
    case Kind::restarting:
        return AppResources::tr("正在自动重启");
    case Kind::failed:
        return AppResources::tr("启动失败");
    case Kind::stopped:
        return AppResources::tr("已停止");
    case Kind::starting:
        return AppResources::tr("正在启动");
    case Kind::disconnected:
        return AppResources::tr("运行中，但未连上服务器");
    case Kind::stopping:
        return AppResources::tr("正在停止");
    }
    return {};
}

Node MenuBarHiddenTip::body(const Environment&) const {
    const auto secondary = Color::role(ColorRole::secondaryLabel);
    return HStack(VerticalAlignment::top, 8,
                  {
                      Symbol("info.circle").foreground(secondary).accessibilityHidden(),
                      Text(MenuBarFallbackPolicy::tipText())
                          .font(Font::caption())
                          .foreground(secondary)
                          .lineLimit(std::nullopt),
                      Spacer(4),
                      Button(onDismiss, Symbol("xmark").foreground(secondary))
                          .help(AppResources::tr("不再提示"))
                          .accessibilityLabel(AppResources::tr("关闭提示"))
                          .accessibilityIdentifier(dismissIdentifier),
                  })
        .padding(EdgeInsets{8, 12, 8, 12})
        .background(Rectangle().fill(secondary.opacity(0.08)))
        .accessibilityIdentifier(identifier);
}

Node DaemonProblemBanner::body(const Environment&) const {
    if (!model)
        return Node();
    std::vector<Node> column{
        Text(AppResources::tr("后台服务：") + MenuBarFallbackPolicy::daemonStateLabel(model->daemonState()))
            .font(Font::subheadline())
            .fontWeight(FontWeight::semibold),
    };
    if (const auto problem = model->daemonProblem())
        column.push_back(Text::selectable(*problem)
                             .font(Font::caption())
                             .foreground(Color::role(ColorRole::red))
                             .lineLimit(std::nullopt));
    auto shared = model;
    Node button =
        model->credentialsExist()
            ? Node(Button(AppResources::tr("重启后台服务"), [shared] { shared->restartDaemon(); })
                       .accessibilityIdentifier(restartIdentifier))
            : Node(Button(AppResources::tr("重新配对"), onRepair).accessibilityIdentifier(repairIdentifier));
    column.push_back(
        HStack(VerticalAlignment::center, 8, {std::move(button)}).controlSize(ControlSize::small));
    return VStack(HorizontalAlignment::leading, 6, std::move(column))
        .frame(fillingWidth())
        .padding(EdgeInsets{8, 12, 8, 12})
        .background(Rectangle().fill(Color::role(ColorRole::red).opacity(0.07)))
        // Laid over the panel: what lies under it does not show through.
        .background(Rectangle().fill(Color::role(ColorRole::windowBackground)))
        .accessibilityIdentifier(identifier);
}

Node SettingsCorruptBanner::body(const Environment&) const {
    const auto secondary = Color::role(ColorRole::secondaryLabel);
    const std::string backup =
        damaged.backups.empty() ? AppResources::tr("还没有备份副本") : damaged.backups.front().string();
    auto reveal = onReveal;
    auto file = damaged.file;
    return VStack(HorizontalAlignment::leading, 6,
                  {
                      Text(AppResources::tr("设置文件已损坏"))
                          .font(Font::subheadline())
                          .fontWeight(FontWeight::semibold),
                      Text(AppResources::tr(
                               "这台电脑上的设置文件已损坏。后台服务为了不覆盖它而不会写入，手机可能连不上这"
                               "台电脑。"))
                          .font(Font::caption())
                          .foreground(Color::role(ColorRole::red))
                          .lineLimit(std::nullopt),
                      Text::selectable(AppResources::tr("损坏的文件：") + damaged.file.string())
                          .font(Font::caption2())
                          .foreground(secondary)
                          .lineLimit(std::nullopt),
                      Text::selectable(AppResources::tr("已保留的备份：") + backup)
                          .font(Font::caption2())
                          .foreground(secondary)
                          .lineLimit(std::nullopt),
                      HStack(VerticalAlignment::center, 8,
                             {
                                 Button(AppResources::tr("修复…"), onRepair)
                                     .accessibilityIdentifier(repairIdentifier),
                                 Button(AppResources::tr("在文件管理器中显示"),
                                        [reveal, file] {
                                            if (reveal)
                                                reveal(file);
                                        })
                                     .accessibilityIdentifier(revealIdentifier),
                             })
                          .controlSize(ControlSize::small),
                  })
        .frame(fillingWidth())
        .padding(10)
        .background(RoundedRectangle(8).fill(Color::role(ColorRole::red).opacity(0.07)))
        .accessibilityIdentifier(identifier);
}

PanelWindowView PanelWindowView::make(std::shared_ptr<PanelShellModel> model, bool iconReachable,
                                      ZentrovaPanelView panel, Action onShowEnvironmentCheck) {
    PanelWindowView view;
    view.iconReachable = iconReachable;
    view.onShowEnvironmentCheck = std::move(onShowEnvironmentCheck);
    view.tipDismissed.set(model && model->defaults().boolValue(MenuBarFallbackPolicy::tipDismissedKey));
    panel.model = model;
    view.panel = std::move(panel);
    view.model = std::move(model);
    return view;
}

void PanelWindowView::dismissTip() const {
    tipDismissed.set(true);
    if (model)
        model->defaults().set(MenuBarFallbackPolicy::tipDismissedKey, true);
}

Node PanelWindowView::body(const Environment& env) const {
    if (!model)
        return Node();
    std::vector<Node> column;
    auto self = *this;
    if (showsTip())
        column.push_back(Node(MenuBarHiddenTip{[self] { self.dismissTip(); }}));
    column.push_back(HStack({
                                Spacer(0),
                                Button(AppResources::tr("环境检查…"), onShowEnvironmentCheck)
                                    .controlSize(ControlSize::small)
                                    .accessibilityIdentifier(environmentCheckIdentifier),
                            })
                         .padding(EdgeInsets{6, 12, 0, 12}));
    // The window is as tall as its content, and the panel alone nearly fills a small screen: a
    // daemon banner that comes and goes (a daemon restarting over and over) would resize the window
    // at each change and push the panel's footer off the screen. It lies over the panel's top instead,
    // so the window keeps its size and place.
    const auto state = model->daemonState();
    const bool banner = model->daemonProblem() || state.is(DaemonState::Kind::restarting);
    column.push_back(panel.body(env).overlay(
        banner ? Node(DaemonProblemBanner{model, panel.onOpenOnboarding}) : Node(), Alignment::top()));
    return VStack(HorizontalAlignment::leading, 0, std::move(column))
        .frame(ZentrovaPanelView::width, std::nullopt, Alignment::top())
        .accessibilityIdentifier(identifier);
}

} // namespace zentrova::app
