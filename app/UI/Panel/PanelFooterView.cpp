/*
 * Builds the row at the bottom of the panel from the state the model has at that moment: a
 * login-item text button, a "more" menu and a quit button. body() asks the model for the login
 * status, turns it into words with loginTitle() and loginText(), and takes the menu's items from
 * moreMenuItems(). Presses go straight back to the model, except unbinding, which is handed to
 * requestConfirm, and quitting, which runs onQuit. Menu actions hold their own shared reference to
 * the model and the switch values read while the menu was built, so a change in the model shows up
 * only once body() runs again.
 */
#include "app/UI/Panel/PanelFooterView.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/UI/Kit/MBKitColors.hpp"
#include "platform/ui/Views.hpp"

#include <algorithm>

namespace zentrova::app {

using namespace ui;
using Kind = LoginItemStatus::Kind;

// Only a login item waiting for approval gets the short title; the other kinds share the autostart
// one, and loginText() tells them apart.
std::string PanelFooterView::loginTitle(const LoginItemStatus& status) {
    return AppResources::tr(status.kind == Kind::requiresApproval ? "登录项" : "开机自动启动");
}

std::string PanelFooterView::loginText(const LoginItemStatus& status) {
    switch (status.kind) {
    case Kind::enabled:
        return AppResources::tr("已开启");
    case Kind::requiresApproval:
        return AppResources::tr("需在系统设置允许");
    case Kind::disabled:
        return AppResources::tr("已关闭");
    case Kind::unavailable:
        return AppResources::tr("受限");
    }
    // The switch has no default, so a compiler can warn when a kind is added without a text. This
    // return covers a value outside the enumeration and gives an empty text.
    return {};
}

// Acts on the status at the time of the press, which may differ from the one the button was drawn
// with.
void PanelFooterView::pressLoginItem() const {
    if (!model)
        return;
    // A login item waiting for the user's approval is approved where the desktop asks for it; the
    // registration itself is left as it is.
    if (model->loginItem().kind == Kind::requiresApproval)
        model->openLoginItemSettings();
    else
        model->toggleLoginItem();
}

// The order of the pushes is the order in the menu. Without a model the list is empty; without
// credentials it ends after the permissions and environment items, so everything below may assume
// a signed-in computer.
std::vector<MenuItem> PanelFooterView::moreMenuItems() const {
    std::vector<MenuItem> items;
    if (!model)
        return items;
    auto shared = model;
    // Builds a command with a check mark. The caller passes the current value for the mark and an
    // action that sets the opposite.
    auto toggle = [](std::string title, bool on, Action action) {
        auto item = MenuItem::command(std::move(title), std::move(action));
        item.checked = on;
        return item;
    };
    // Offered only while the guide is unfinished and can be opened: a preview, an isolated home or
    // an empty onOpenOnboarding each drop the item.
    if (!model->onboardingCompleted() && !model->uiPreviewEnabled() && model->offersOnboarding() &&
        !model->hasIsolatedHome() && onOpenOnboarding)
        items.push_back(MenuItem::command(AppResources::tr("继续首次设置"), onOpenOnboarding));
    items.push_back(MenuItem::command(AppResources::tr("权限与设置"),
                                      [shared] { shared->selectScreen(PanelScreen::permissions); }));
    items.push_back(MenuItem::command(AppResources::tr("环境检查"),
                                      [shared] { shared->selectScreen(PanelScreen::setup); }));
    if (!model->credentialsExist())
        return items;

    items.push_back(MenuItem::divider());
    // The action captures the value shown, not a request to flip. If reporting was on when the
    // menu was built, pressing sets it to off even if it has changed meanwhile.
    const bool reporting = model->usageReportingEnabled();
    items.push_back(toggle(AppResources::tr("上报用量（仅汇总数字，不含对话内容）"), reporting,
                           [shared, reporting] { shared->setUsageReportingEnabled(!reporting); }));
    const bool projectNames = model->showUsageProjectNames();
    // Greyed out while reporting is off, yet the check mark still shows the stored choice.
    items.push_back(toggle(AppResources::tr("用量中显示项目名"), projectNames, [shared, projectNames] {
                        shared->setShowUsageProjectNames(!projectNames);
                    }).withDisabled(!reporting));

    if (const auto mirror = model->terminalMirror()) {
        items.push_back(MenuItem::divider());
        std::vector<MenuItem> projects;
        // A disabled placeholder keeps the submenu from opening empty.
        if (mirror->projectChoices.empty())
            projects.push_back(MenuItem::command(AppResources::tr("暂无项目"), {}).withDisabled());
        for (const auto& path : mirror->projectChoices) {
            // A check mark here means the project is excluded from syncing, so pressing a checked
            // path includes it again.
            const bool excluded = std::find(mirror->excludedProjects.begin(), mirror->excludedProjects.end(),
                                            path) != mirror->excludedProjects.end();
            auto item = toggle(path, excluded,
                               [shared, path, excluded] { shared->setMirrorExcluded(path, !excluded); });
            item.accessibilityIdentifier = path;
            projects.push_back(std::move(item));
        }
        // With mirroring off, the exclusions and the session switch below are disabled, while the
        // purge item stays usable.
        items.push_back(MenuItem::submenu(AppResources::tr("不同步的项目"), std::move(projects))
                            .withDisabled(!mirror->enabled));
        const bool dsh = mirror->dshEnabled;
        items.push_back(toggle(AppResources::tr("同步 %@ 会话", {mirror->dshLabel}), dsh, [shared, dsh] {
                            shared->setMirrorDshEnabled(!dsh);
                        }).withDisabled(!mirror->enabled));
        items.push_back(MenuItem::command(AppResources::tr("删除已上传的终端会话并关闭同步"), [shared] {
                            shared->purgeTerminalMirrors();
                        }).withRole(ButtonRole::destructive));
    }

    items.push_back(MenuItem::divider());
    items.push_back(
        MenuItem::command(AppResources::tr("重启后台服务"), [shared] { shared->restartDaemon(); }));
    // Restart is offered in every state. A running daemon adds stop, an external one adds nothing,
    // and any other state adds start, which goes through restartDaemon() as well.
    const auto state = model->daemonState();
    if (state.is(DaemonState::Kind::running))
        items.push_back(
            MenuItem::command(AppResources::tr("停止后台服务"), [shared] { shared->stopDaemon(); }));
    else if (!state.is(DaemonState::Kind::external))
        items.push_back(
            MenuItem::command(AppResources::tr("启动后台服务"), [shared] { shared->restartDaemon(); }));
    items.push_back(MenuItem::divider());
    // Copies the handler so that the item does not depend on this view's lifetime. The press only
    // raises the question; nothing is unbound here.
    auto confirm = requestConfirm;
    items.push_back(MenuItem::command(AppResources::tr("解除绑定…"), [confirm] {
                        if (confirm)
                            confirm(PanelConfirm::unbind);
                    }).withRole(ButtonRole::destructive));
    return items;
}

Node PanelFooterView::body(const Environment& env) const {
    if (!model)
        return Node();
    const auto palette = MenuBarPalette::forEnvironment(env);
    const auto secondary = MBKitColors::secondaryText(palette);
    const auto status = model->loginItem();
    const auto text = loginText(status);
    // The button's action can run after this view value is gone, so it captures a copy, which also
    // keeps the model alive.
    auto self = *this;
    // An enabled item reads "开机自动启动 · 已开启" before translation. The accessibility label keeps the
    // autostart wording even when the visible title is the approval one.
    auto login = Button([self] { self.pressLoginItem(); }, Text(loginTitle(status) + " · " + text))
                     .font(10)
                     .foreground(secondary)
                     .help(AppResources::tr("开启或关闭登录桌面时自动启动 %@", {"Zentrova"}))
                     .accessibilityLabel(AppResources::tr("开机自动启动，%@", {text}))
                     .accessibilityHint(AppResources::tr("点按切换"))
                     .accessibilityIdentifier(loginItemIdentifier);
    auto more = Node(Menu(Symbol("ellipsis").font(11).foreground(secondary), moreMenuItems())
                         .menuIndicatorHidden()
                         .style(ButtonStyle::borderless))
                    .fixedSize()
                    .accessibilityLabel(AppResources::tr("更多设置"))
                    .accessibilityIdentifier(moreMenuIdentifier);
    auto quit = Button(onQuit, HStack(VerticalAlignment::center, 3,
                                      {Symbol("power"), Text(AppResources::tr("退出"))}))
                    .font(10)
                    .foreground(secondary)
                    .keyboardShortcut(KeyboardShortcut{"q"})
                    .accessibilityIdentifier(quitIdentifier);
    return HStack(VerticalAlignment::center, 10,
                  {std::move(login), Spacer(0), std::move(more), std::move(quit)})
        .padding(Edge::horizontal, 4)
        .accessibilityIdentifier(identifier);
}

} // namespace zentrova::app
