#include "app/UI/Panel/MenuBarSettingsPages.hpp"

#include "app/Inject/Service/TerminalInjectController.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/Mirror/Controller/TerminalMirrorController.hpp"
#include "app/UI/Kit/MBCard.hpp"
#include "app/UI/Kit/MBGroupLabel.hpp"
#include "app/UI/Kit/MBKitColors.hpp"
#include "app/UI/Kit/MBPageHeader.hpp"
#include "app/UI/Kit/MBRow.hpp"
#include "app/UI/Kit/MBToggleRow.hpp"
#include "app/UI/Login/DevicesPage.hpp"
#include "app/ZentrovaModel.hpp"
#include "kit/Agents/AgentCatalog.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/ui/Task.hpp"
#include "platform/ui/Views.hpp"

#include <algorithm>
#include <filesystem>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using namespace ui;
using Page = PanelPage::Case;
using DaemonKind = DaemonState::Kind;

namespace {

constexpr const char* productName = "Zentrova";

std::string settingsText(std::string_view key) {
    return AppResources::tr(key);
}

Color settingsPrimary(const MenuBarPalette& p) {
    return p.dark ? Color::rgb(0.95, 0.95, 0.97) : Color::rgb(0.11, 0.11, 0.12);
}

Color settingsSecondary(const MenuBarPalette& p) {
    return p.dark ? Color::rgb(0.62, 0.62, 0.66) : Color::rgb(0.43, 0.43, 0.45);
}

Color settingsAmber(const MenuBarPalette& p) {
    return p.dark ? Color::rgb(0.88, 0.63, 0.29) : Color::rgb(0.647, 0.392, 0.063);
}

/// A kit group: its label over one card of its rows.
Node settingsGroup(const std::string& label, const MenuBarPalette& palette, std::vector<Node> rows) {
    return VStack(HorizontalAlignment::leading, 6,
                  {Node(MBGroupLabel{label, palette}), Node(MBCard{palette, 6, std::move(rows)})});
}

/// A row that opens a sub-page, with a chevron.
Node pageRow(std::shared_ptr<ZentrovaModel> model, const MenuBarPalette& palette, std::string icon,
             std::string title, std::string id, PanelPage page,
             std::optional<std::string> value = std::nullopt, std::optional<Color> valueTint = std::nullopt,
             Action after = {}) {
    MBRow row;
    row.icon = std::move(icon);
    row.title = std::move(title);
    row.value = std::move(value);
    row.valueTint = valueTint;
    row.chevron = true;
    row.id = std::move(id);
    row.palette = palette;
    row.action = [model, page, after] {
        MenuBarSettingsView::openPage(*model, page);
        if (after)
            after();
    };
    return Node(row);
}

Node actionRow(const MenuBarPalette& palette, std::string icon, std::string title, std::string id,
               Action action, bool chevron, bool destructive = false) {
    MBRow row;
    row.icon = std::move(icon);
    row.title = std::move(title);
    row.chevron = chevron;
    row.destructive = destructive;
    row.id = std::move(id);
    row.palette = palette;
    row.action = std::move(action);
    return Node(row);
}

Node toggleRow(const MenuBarPalette& palette, std::string icon, std::string title, std::string id,
               Binding<bool> isOn, std::optional<std::string> caption = std::nullopt,
               std::optional<std::string> problem = std::nullopt, bool disabled = false) {
    MBToggleRow row;
    row.icon = std::move(icon);
    row.title = std::move(title);
    row.caption = std::move(caption);
    row.problem = std::move(problem);
    row.disabled = disabled;
    row.id = std::move(id);
    row.palette = palette;
    row.isOn = std::move(isOn);
    return Node(row);
}

FlexFrame settingsFullWidth() {
    FlexFrame f;
    f.maxWidth = infinity;
    f.alignment = Alignment::leading();
    return f;
}

Node hintText(const std::string& text, const MenuBarPalette& palette) {
    return Text(text)
        .font(11)
        .foreground(settingsSecondary(palette))
        .lineLimit(std::nullopt)
        .frame(settingsFullWidth())
        .padding(Edge::leading, 4);
}

void spawnOnMainQueue(const ZentrovaModel& model, std::function<platform::Async<void>()> body) {
    platform::Runtime::spawn(*model.parts().mainExecutor, std::move(body));
}

std::string_view caseName(Page page) {
    switch (page) {
    case Page::home:
        return "home";
    case Page::sendFiles:
        return "sendFiles";
    case Page::settings:
        return "settings";
    case Page::boundPhone:
        return "boundPhone";
    case Page::fileAccess:
        return "fileAccess";
    case Page::permissions:
        return "permissions";
    case Page::mirrorExclusions:
        return "mirrorExclusions";
    case Page::environment:
        return "environment";
    case Page::agents:
        return "agents";
    case Page::agentDetail:
        return "agentDetail";
    case Page::advanced:
        return "advanced";
    case Page::devices:
        return "devices";
    }
    return "home";
}

} // namespace

// ---- The settings page --------------------------------------------------------------------------

std::pair<std::string, bool> MenuBarSettingsView::permissionsValue(const PermissionSnapshot& snapshot) {
    const auto missing = static_cast<long long>(snapshot.missingOnboardingRequired().size());
    if (missing > 0)
        return {AppResources::tr("%lld 项待开启", {missing}), true};
    return {settingsText("已就绪"), false};
}

void MenuBarSettingsView::openPage(ZentrovaModel& model, const PanelPage& page) {
    model.setPanelPage(page);
}

Node MenuBarSettingsView::phoneGroup(const MenuBarPalette& palette) const {
    auto& m = *model;
    std::vector<Node> rows;
    const bool noPhone = m.noPhoneSignedIn();
    rows.push_back(pageRow(model, palette, "iphone", settingsText("已绑定的 iPhone"), "bound",
                           PanelPage(Page::boundPhone),
                           noPhone ? settingsText("没有已登录的手机")
                                   : AppResources::tr("账号 %@", {m.accountFingerprintDisplay()}),
                           noPhone ? std::optional<Color>(settingsAmber(palette)) : std::nullopt));
    if (m.devicesModel() && m.devicesModel()->capabilityOn.get())
        rows.push_back(pageRow(model, palette, "iphone.and.arrow.forward", settingsText("设备"), "devices",
                               PanelPage(Page::devices)));

    // The terminal block: the desktop has no module visibility of its own, so it shows whenever one
    // of the terminal services exists.
    const auto inject = m.terminalInject().get();
    const auto mirror = m.terminalMirror().get();
    if (inject || mirror || hasShellIntegration) {
        if (inject)
            rows.push_back(toggleRow(palette, "terminal", settingsText("手机直接和终端对话"), "inject",
                                     Binding<bool>([inject] { return inject->enabled(); },
                                                   [inject](bool on) { inject->setEnabled(on); }),
                                     std::nullopt, inject->lastProblem()));
        if (mirror || hasShellIntegration) {
            auto shown = showTerminalOptions;
            const bool open = shown.get();
            FlexFrame frame;
            frame.maxWidth = infinity;
            frame.minHeight = 26;
            rows.push_back(Button([shown] { shown.set(!shown.get()); },
                                  HStack(VerticalAlignment::center, 4,
                                         {Text(settingsText("更多手机终端选项"))
                                              .font(11)
                                              .foreground(settingsSecondary(palette)),
                                          Spacer(),
                                          Symbol(open ? "chevron.up" : "chevron.down")
                                              .font(9, FontWeight::semibold)
                                              .foreground(settingsSecondary(palette))})
                                      .padding(Edge::horizontal, 40)
                                      .frame(frame))
                               .accessibilityIdentifier(terminalOptionsIdentifier));
            if (open && mirror)
                rows.push_back(toggleRow(palette, "rectangle.on.rectangle",
                                         settingsText("同步终端会话到手机"), "mirror",
                                         Binding<bool>([mirror] { return mirror->enabled(); },
                                                       [mirror](bool on) { mirror->setEnabled(on); }),
                                         AppResources::tr("在手机上查看电脑终端里的 %@ 会话",
                                                          {TerminalMirrorController::mirroredAgentNames()})));
            if (open && hasShellIntegration) {
                auto owner = model;
                rows.push_back(toggleRow(
                    palette, "arrow.left.arrow.right", settingsText("新开终端的 claude 可手机电脑轮流操作"),
                    "claude-sync",
                    Binding<bool>([owner] { return owner->terminalClaudeSyncEnabled().get(); },
                                  [owner](bool on) { owner->setTerminalClaudeSync(on); }),
                    AppResources::tr(
                        "之后新开的终端里 claude 由 %@ 启动；手机直接打字进去，不会重启或切换控制权",
                        {productName}),
                    m.terminalClaudeSyncProblem().get()));
            }
        }
    }
    return settingsGroup(settingsText("手机"), palette, std::move(rows));
}

Node MenuBarSettingsView::computerGroup(const MenuBarPalette& palette) const {
    auto& m = *model;
    auto owner = model;
    const auto amber = settingsAmber(palette);
    std::vector<Node> rows;

    // A grant reads so, a permission this desktop does not need says that; only the rest is missing.
    const auto files = m.fullDiskAccessState();
    const bool filesInForce = isInForce(files);
    const char* filesValue = files == PermissionState::notNeeded ? "不需要"
                             : filesInForce                      ? "已授权"
                                                                 : "未授权";
    rows.push_back(pageRow(model, palette, "folder", settingsText("文件访问"), "fileaccess",
                           PanelPage(Page::fileAccess), settingsText(filesValue),
                           filesInForce ? std::nullopt : std::optional<Color>(amber)));

    const auto [permissionText, missing] = permissionsValue(m.permissions().get());
    rows.push_back(pageRow(model, palette, "shield", settingsText("权限"), "permissions",
                           PanelPage(Page::permissions), permissionText,
                           missing ? std::optional<Color>(amber) : std::nullopt,
                           [owner] { owner->refreshPermissions(false); }));

    rows.push_back(toggleRow(palette, "chart.bar", settingsText("用量统计"), "usage",
                             Binding<bool>([owner] { return owner->usageReportingEnabled().get(); },
                                           [owner](bool on) { owner->setUsageReportingEnabled(on); })));
    if (m.usageReportingEnabled().get())
        rows.push_back(toggleRow(palette, "tag", settingsText("在用量中显示项目名"), "usage-projects",
                                 Binding<bool>([owner] { return owner->showUsageProjectNames().get(); },
                                               [owner](bool on) { owner->setShowUsageProjectNames(on); })));

    if (const auto mirror = m.terminalMirror().get()) {
        const auto excluded = static_cast<long long>(mirror->excludedProjects().size());
        rows.push_back(pageRow(model, palette, "eye.slash", settingsText("不同步的项目"), "exclusions",
                               PanelPage(Page::mirrorExclusions),
                               excluded > 0 ? AppResources::tr("%lld 个", {excluded}) : settingsText("无")));
    }

    // The sleep and login switches toggle whatever value the switch reports.
    rows.push_back(toggleRow(palette, "moon", settingsText("干活时防止电脑睡眠"), "sleep",
                             Binding<bool>([owner] { return owner->preventSleep().get(); },
                                           [owner](bool) { owner->toggleSleep(); })));
    const auto login = m.loginItem().get().kind;
    auto openLoginSettings = openLoginItemSettings;
    rows.push_back(toggleRow(
        palette, "power", settingsText("开机自动启动"), "login",
        Binding<bool>([owner] { return owner->loginItem().get().kind == LoginItemStatus::Kind::enabled; },
                      [owner, openLoginSettings](bool) {
                          if (owner->loginItem().peek().kind == LoginItemStatus::Kind::requiresApproval) {
                              if (openLoginSettings)
                                  openLoginSettings();
                              return;
                          }
                          owner->toggleLoginItem();
                      }),
        login == LoginItemStatus::Kind::requiresApproval
            ? std::optional<std::string>(settingsText("需在桌面的自动启动设置里允许"))
            : std::nullopt,
        std::nullopt, login == LoginItemStatus::Kind::unavailable));
    return settingsGroup(settingsText("这台电脑"), palette, std::move(rows));
}

Node MenuBarSettingsView::helpGroup(const MenuBarPalette& palette) const {
    auto& m = *model;
    auto owner = model;
    std::vector<Node> rows;
    if (!m.onboarding().get().completed && !m.uiPreviewEnabled() && m.services().onboarding &&
        !ZentrovaModel::hasIsolatedPeltoHome() && onOpenOnboarding)
        rows.push_back(actionRow(palette, "sparkles", settingsText("继续首次设置"), "onboarding",
                                 onOpenOnboarding, true));
    rows.push_back(pageRow(model, palette, "cpu", settingsText("智能体"), "agents", PanelPage(Page::agents)));
    rows.push_back(pageRow(model, palette, "stethoscope", settingsText("环境检查"), "environment",
                           PanelPage(Page::environment)));
    rows.push_back(actionRow(
        palette, "doc.text", settingsText("查看日志"), "logs", [owner] { owner->openLogs(); }, true));
    rows.push_back(pageRow(model, palette, "wrench.and.screwdriver",
                           settingsText("高级：重启 / 停止后台、解除绑定"), "advanced",
                           PanelPage(Page::advanced)));
    return settingsGroup(settingsText("帮助"), palette, std::move(rows));
}

Node MenuBarSettingsView::body(const Environment& env) const {
    const MenuBarPalette palette{env.dark()};
    auto owner = model;
    std::vector<Node> children;
    children.push_back(
        Node(MBPageHeader{settingsText("设置"), palette, [owner] { owner->showParentPage(); }}));
    children.push_back(phoneGroup(palette));
    children.push_back(computerGroup(palette));
    children.push_back(helpGroup(palette));
    // Asked at every showing, cancelled with the page: whether account devices are offered at all.
    std::weak_ptr<DevicesModel> devices = model->devicesModel();
    return VStack(HorizontalAlignment::leading, 10, std::move(children))
        .accessibilityIdentifier(identifier)
        .task(KeyedTask{"capability", [devices]() -> platform::Async<void> {
                            if (auto strong = devices.lock())
                                co_await strong->refreshCapability();
                        }});
}

// ---- The sub-pages ------------------------------------------------------------------------------

std::string MenuBarSubPageView::pageIdentifier(const PanelPage& page) {
    std::string id = std::string(identifierPrefix) + std::string(caseName(page.page()));
    if (page.page() == Page::agentDetail)
        id += "." + page.agentID();
    return id;
}

Node MenuBarSubPageView::boundPhone(const MenuBarPalette& palette) const {
    auto& m = *model;
    std::vector<std::string> details;
    if (auto fingerprint = m.accountFingerprintDisplay(); !fingerprint.empty())
        details.push_back(AppResources::tr("账号 %@", {fingerprint}));
    // Once the devices list shows no phone, no phone is paired any more, whenever this computer was.
    if (m.noPhoneSignedIn())
        details.push_back(settingsText("没有已登录的手机"));
    else if (auto days = m.boundDaysText(); !days.empty())
        details.push_back(days);
    std::string detail;
    for (const auto& part : details)
        detail += (detail.empty() ? "" : " · ") + part;

    auto raise = confirm;
    return VStack(
        HorizontalAlignment::leading, 10,
        {Node(MBCard{palette,
                     12,
                     {HStack(VerticalAlignment::center, 12,
                             {Symbol("iphone")
                                  .font(18, FontWeight::semibold)
                                  .foreground(Color::white())
                                  .frame(38, 38)
                                  .background(RoundedRectangle(10).fill(Color::black()))
                                  .accessibilityHidden(),
                              VStack(HorizontalAlignment::leading, 2,
                                     {Text(settingsText("已绑定的 iPhone"))
                                          .font(14, FontWeight::semibold)
                                          .foreground(settingsPrimary(palette)),
                                      Text(detail).font(11).foreground(settingsSecondary(palette))}),
                              Spacer()})
                          .accessibilityElement(AccessibilityChildren::combine)}}),
         Node(MBCard{palette,
                     6,
                     {actionRow(
                         palette, "person.crop.circle.badge.xmark", settingsText("解除绑定…"), "unbind-phone",
                         [raise] {
                             if (raise)
                                 raise(PanelConfirm::unbind);
                         },
                         false, true)}})});
}

Node MenuBarSubPageView::fileAccess() const {
    if (!embeds.fileAccessCard)
        return Node();
    auto& m = *model;
    auto owner = model;
    FileAccessCardInputs inputs{m.fullDiskAccessState(), m.terminalAutomationState()};
    const auto inject = m.terminalInject().get();
    inputs.injectEnabled = inject && inject->enabled();
    inputs.onAuthorizeFiles = [owner] { owner->authorizeFileAccess(); };
    inputs.onAuthorizeAutomation = [owner] { owner->authorizeTerminalAutomation(); };
    if (const auto item = m.fullDiskAccessItem(); item && item->diagnosis) {
        inputs.fullDiskMessage = PermissionAdvisor::message(*item->diagnosis, m.codeIdentity());
        inputs.offersRelaunch = *item->diagnosis == PermissionDiagnosis::relaunchRequired ||
                                *item->diagnosis == PermissionDiagnosis::maybeRelaunch;
    }
    inputs.onRecheck = [owner] { owner->refreshPermissions(true); };
    inputs.onRelaunch = [owner] { owner->relaunchApp(); };
    return embeds.fileAccessCard(inputs);
}

Node MenuBarSubPageView::permissions(const MenuBarPalette& palette) const {
    // No system settings pane exists to open on the desktop, so the page offers no such button.
    std::vector<Node> items;
    items.push_back(hintText(settingsText("提前授权，手机操作时就不会被这台电脑上的弹窗打断。"), palette));
    if (embeds.permissionsScreen)
        items.push_back(embeds.permissionsScreen());
    return VStack(HorizontalAlignment::leading, 10, std::move(items));
}

Node MenuBarSubPageView::exclusions(const MenuBarPalette& palette) const {
    const auto mirror = model->terminalMirror().get();
    if (!mirror)
        return Node();
    const bool on = mirror->enabled();
    std::vector<Node> items;
    items.push_back(
        hintText(settingsText(on ? "勾选的项目不会同步到手机。" : "终端会话同步已关闭，这里的设置暂不生效。"),
                 palette));
    std::vector<Node> projects;
    const auto choices = mirror->projectChoices();
    if (choices.empty())
        projects.push_back(Text(settingsText("暂无项目"))
                               .font(12)
                               .foreground(settingsSecondary(palette))
                               .frame(settingsFullWidth())
                               .padding(12));
    for (const auto& path : choices) {
        const auto name = std::filesystem::path(path).filename().string();
        projects.push_back(
            toggleRow(palette, "folder", name.empty() ? path : name, "exclude-" + path,
                      Binding<bool>(
                          [mirror, path] {
                              const auto& excluded = mirror->excludedProjects();
                              return std::find(excluded.begin(), excluded.end(), path) != excluded.end();
                          },
                          [mirror, path](bool excluded) { mirror->setExcluded(path, excluded); }),
                      path, std::nullopt, !on)
                .id(path));
    }
    items.push_back(Node(MBCard{palette, 6, std::move(projects)}));
    items.push_back(
        Node(MBCard{palette,
                    6,
                    {toggleRow(palette, "bolt.horizontal",
                               AppResources::tr("同步 %@ 会话", {TerminalMirrorController::dshMirrorLabel()}),
                               "mirror-dsh",
                               Binding<bool>([mirror] { return mirror->dshEnabled(); },
                                             [mirror](bool enabled) { mirror->setDshEnabled(enabled); }),
                               std::nullopt, std::nullopt, !on)}}));
    return VStack(HorizontalAlignment::leading, 10, std::move(items));
}

Node MenuBarSubPageView::environment() const {
    if (!embeds.environmentCheck)
        return Node();
    auto owner = model;
    return embeds.environmentCheck(
        onOpenOnboarding, [owner] { MenuBarSettingsView::openPage(*owner, PanelPage(Page::agents)); });
}

Node MenuBarSubPageView::advanced(const MenuBarPalette& palette) const {
    auto& m = *model;
    auto raise = [handler = confirm](PanelConfirm c) {
        return [handler, c] {
            if (handler)
                handler(c);
        };
    };
    const auto daemon = m.daemonState().get().kind;
    std::vector<Node> service;
    service.push_back(actionRow(palette, "arrow.clockwise", settingsText("重启后台服务"), "restart",
                                raise(PanelConfirm::restartDaemon), false));
    if (daemon == DaemonKind::running)
        service.push_back(actionRow(palette, "stop.circle", settingsText("停止后台服务"), "stop",
                                    raise(PanelConfirm::stopDaemon), false));
    else if (daemon != DaemonKind::external) {
        auto owner = model;
        // Starting asks nothing: it is the restart of a daemon that is not running.
        service.push_back(actionRow(
            palette, "play.circle", settingsText("启动后台服务"), "start",
            [owner] {
                spawnOnMainQueue(*owner, [owner]() -> platform::Async<void> {
                    owner->restartDaemon();
                    co_return;
                });
            },
            false));
    }
    std::vector<Node> account;
    if (m.terminalMirror().get())
        account.push_back(actionRow(palette, "trash", settingsText("删除已上传的终端会话并关闭同步"), "purge",
                                    raise(PanelConfirm::purgeMirror), false, true));
    account.push_back(actionRow(palette, "person.crop.circle.badge.xmark", settingsText("解除绑定…"),
                                "unbind", raise(PanelConfirm::unbind), false, true));
    return VStack(HorizontalAlignment::leading, 10,
                  {settingsGroup(settingsText("后台服务"), palette, std::move(service)),
                   settingsGroup(settingsText("数据与账号"), palette, std::move(account))});
}

Node MenuBarSubPageView::devices(const MenuBarPalette& palette) const {
    const auto devicesModel = model->devicesModel();
    if (!devicesModel)
        return Node();
    return Node(DevicesPage{devicesModel, palette, pendingRevoke, model->parts().mainExecutor});
}

Node MenuBarSubPageView::content(const MenuBarPalette& palette) const {
    auto owner = model;
    auto refreshSystem = [owner] { owner->refreshSystemState(); };
    switch (page.page()) {
    case Page::home:
    case Page::sendFiles:
    case Page::settings:
        return Node();
    case Page::boundPhone:
        return boundPhone(palette);
    case Page::fileAccess:
        return Group({fileAccess()}).onAppear([owner] { owner->refreshPermissions(false); });
    case Page::permissions:
        return permissions(palette);
    case Page::mirrorExclusions:
        return exclusions(palette);
    case Page::environment:
        return Group({environment()}).onAppear(refreshSystem);
    case Page::agents: {
        Node list = embeds.agentsList ? embeds.agentsList([owner](const std::string& id) {
            MenuBarSettingsView::openPage(*owner, PanelPage::agentDetail(id));
        })
                                      : Node();
        return Group({std::move(list)}).onAppear(refreshSystem);
    }
    case Page::agentDetail:
        return Group({embeds.agentDetail ? embeds.agentDetail(page.agentID()) : Node()})
            .onAppear(refreshSystem);
    case Page::advanced:
        return advanced(palette);
    case Page::devices: {
        std::weak_ptr<DevicesModel> weak = model->devicesModel();
        return Group({devices(palette)}).onAppear([weak, owner] {
            spawnOnMainQueue(*owner, [weak]() -> platform::Async<void> {
                if (auto strong = weak.lock())
                    co_await strong->load();
            });
        });
    }
    }
    return Node();
}

Node MenuBarSubPageView::body(const Environment& env) const {
    const MenuBarPalette palette{env.dark()};
    auto owner = model;
    const PanelPage::AgentDisplayName names = agentDisplayName ? agentDisplayName : [](std::string_view id) {
        return kit::AgentCatalog::displayName(id);
    };
    return VStack(HorizontalAlignment::leading, 10,
                  {Node(MBPageHeader{page.title(names), palette, [owner] { owner->showParentPage(); }}),
                   content(palette)})
        .accessibilityIdentifier(pageIdentifier(page));
}

} // namespace zentrova::app
