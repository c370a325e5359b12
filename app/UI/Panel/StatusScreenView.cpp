/*
 * Shows one of two screens: a setup list while components are needed, or the status card, with the
 * sign-in card above it when signed out. body() reads the model's dependencies, credentials and
 * service states, and the static text functions turn them into words. Two cells outlive a single
 * pass: loginViewModel, filled by the appear and change handlers at the end, and loginCard, which
 * body() builds from it and keeps so that an open sheet survives a redraw. The handlers must
 * therefore run before a sign-in card can appear.
 */
#include "app/UI/Panel/StatusScreenView.hpp"

#include "app/Agents/AgentCLI.hpp"
#include "app/Agents/DependencyProbe.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/Localization/AppWordings.hpp"
#include "app/Mirror/Controller/TerminalMirrorController.hpp"
#include "app/UI/Kit/HealthScreenTones.hpp"
#include "app/UI/Kit/MBCard.hpp"
#include "app/UI/Kit/MBGroupLabel.hpp"
#include "app/UI/Kit/MBIconTile.hpp"
#include "app/UI/Kit/MBIconTint.hpp"
#include "app/UI/Kit/MBInfoRow.hpp"
#include "app/UI/Kit/MBKitColors.hpp"
#include "app/UI/Kit/MBPillButton.hpp"
#include "app/UI/Kit/MBRow.hpp"
#include "app/ZentrovaModel.hpp"
#include "platform/desktop/DesktopOpening.hpp"
#include "platform/ui/Views.hpp"

namespace zentrova::app {

using namespace ui;

// The name is used only for a missing agent, as in "未检测到 Codex"; the other texts stand beside a
// row title that already names it.
std::string StatusScreenView::installationText(const InstallationState& state, const std::string& name) {
    using Kind = InstallationState::Kind;
    switch (state.kind) {
    case Kind::available:
        return AppResources::tr("可用");
    case Kind::upgradeRequired:
        return AppResources::tr("需要升级");
    case Kind::checking:
        return AppResources::tr("检查中");
    case Kind::loginMissing:
        return AppResources::tr("请在这台电脑上登录");
    case Kind::missing:
        return AppResources::tr("未检测到 %@", {name});
    }
    return {};
}

// Claude and Codex are left out because the status card gives each its own row. The rest must be
// available to count, and they keep the snapshot's order.
std::vector<DependencySnapshot::AgentInstallation>
StatusScreenView::otherAgents(const DependencySnapshot& snapshot) {
    std::vector<DependencySnapshot::AgentInstallation> out;
    for (const auto& a : snapshot.agents())
        if (a.agent != AgentCLI::claude && a.agent != AgentCLI::codex && a.state.isAvailable())
            out.push_back(a);
    return out;
}

// The separator goes before each name but the first: agents A and B give "A、B" and a single one
// gives "A". With none, the text says that they are optional.
std::string StatusScreenView::otherAgentsText(const DependencySnapshot& snapshot) {
    std::string joined;
    for (const auto& a : otherAgents(snapshot))
        joined += (joined.empty() ? "" : AppResources::tr("、")) + AgentCLIs::displayName(a.agent);
    return joined.empty() ? AppResources::tr("未检测到（可选）") : joined;
}

// An empty result is a signal and not an error: it tells the wizard row in body() to draw a link
// or a button in place of a plain line. A change to which cases return nullopt must be matched by
// the branches there.
std::optional<std::string> StatusScreenView::wizardDetailText(const InstallationState& state,
                                                              const std::optional<std::string>& guide,
                                                              const std::optional<std::string>& login,
                                                              bool optional) {
    using Kind = InstallationState::Kind;
    switch (state.kind) {
    case Kind::available: {
        if (state.payload.empty())
            return AppResources::tr("已安装");
        // Only the first semantic version found in the payload is shown, so that long version
        // output fits the row. If none is found, the whole payload is shown.
        const auto version = DependencyProbe::firstSemanticVersion(state.payload);
        return AppResources::tr("已安装 %@", {version.value_or(state.payload)});
    }
    case Kind::upgradeRequired:
        return AppResources::tr("后台服务版本过旧，需要更新");
    case Kind::checking:
        return AppResources::tr("检测中");
    case Kind::missing:
        // With a guide the row becomes a link that has its own wording. Without one, the text
        // depends on `optional`: an optional component is just marked so, while a required one
        // points to the install button below.
        if (guide)
            return std::nullopt;
        return AppResources::tr(optional ? "未找到 · 可选" : "未找到 · 点下方按钮安装");
    case Kind::loginMissing:
        (void)login;
        // The row draws its own sign-in button for this state, so there is no plain text to
        // return.
        return std::nullopt;
    }
    return std::nullopt;
}

Node StatusScreenView::body(const Environment& env) const {
    const auto palette = MenuBarPalette::forEnvironment(env);
    const Color primary = MBKitColors::primaryText(palette);
    const Color secondary = MBKitColors::secondaryText(palette);
    const Color amber = HealthScreenTones::attention(palette);
    const Color good = HealthScreenTones::good(palette);
    const Color accent = MBKitColors::accent(palette);
    const Color subtle = MBKitColors::cardFill(palette);
    const Color red = MBKitColors::destructive();
    std::shared_ptr<ZentrovaModel> m = model;
    const DependencySnapshot& deps = model->dependencies().get();
    // This get() is part of drawing the screen, whereas the handler at the end uses peek() for the
    // same value.
    const bool credentials = model->credentialsExist().get();

    std::vector<Node> layout;
    (void)model->setupDeferred().get(); // read for observation: the rule below peeks
    // A sign-in sheet that is open keeps the card it was opened from until it closes: the dependency
    // check that ends while it shows (late, on a busy machine) would otherwise bring up the setup list
    // in the card's place and take the sheet away with the card.
    const bool signingIn = !credentials && loginCard.get() && loginCard.get()->presentsSheet();
    const bool setupList = model->needsSetup() && !signingIn;
    if (setupList) {
        using Component = ZentrovaModel::InstallableComponent;
        // Empty while nothing is being installed; the rows compare their own component with it.
        const auto installing = model->installingComponent().get();
        // Shared frame of the wizard rows. The tile is a green check when available, otherwise
        // grey for an optional component and amber for a required one. Children are contained and
        // not combined, so that a sign-in button inside the row stays reachable by itself, and the
        // key serves as the row's identity.
        auto wizardRowFrame = [&](std::vector<Node> column, bool available, bool optional,
                                  const std::string& key) {
            FlexFrame frame;
            frame.maxWidth = infinity;
            frame.minHeight = 44;
            frame.alignment = Alignment::leading();
            return HStack(VerticalAlignment::top, 10,
                          {Node(MBIconTile{available ? "checkmark" : "exclamationmark",
                                           available ? MBIconTint::green()
                                                     : (optional ? MBIconTint::grey() : MBIconTint::amber()),
                                           28}),
                           VStack(HorizontalAlignment::leading, 2, std::move(column)), Spacer(8)})
                .padding(Edge::horizontal, 10)
                .padding(Edge::vertical, 7)
                .frame(frame)
                .accessibilityElement(AccessibilityChildren::contain)
                .accessibilityIdentifier(std::string(wizardRowPrefix) + key)
                .id(key);
        };
        // Builds one row: the title, then a line chosen in a fixed order: installing, plain text,
        // install link, sign-in button. `component` is empty for a row that the one-click install
        // does not report on.
        auto wizardRow = [&](const std::string& title, const InstallationState& state,
                             const std::optional<std::string>& guide, const std::optional<std::string>& login,
                             bool optional, const std::string& key, std::optional<Component> component) {
            const bool available = state.isAvailable();
            std::vector<Node> column{Text(title).font(12).foreground(primary)};
            // The row of what the one-click install installs now says so, as the header does.
            if (component && installing == component) {
                // The test for a set `component` matters: Git has none, and with nothing being
                // installed two empty optionals would compare equal and the row would claim to be
                // installing.
                column.push_back(
                    Text(AppResources::tr("正在安装…"))
                        .font(10)
                        .foreground(secondary)
                        .accessibilityIdentifier(std::string(wizardRowPrefix) + key + ".installing"));
                return wizardRowFrame(std::move(column), available, optional, key);
            }
            // Amber marks what needs the user. A missing component that is optional and has no
            // guide stays in the secondary colour, as does one that is available or still being
            // checked.
            const bool amberLine = state.kind == InstallationState::Kind::upgradeRequired ||
                                   (state.kind == InstallationState::Kind::missing && (guide || !optional)) ||
                                   state.kind == InstallationState::Kind::loginMissing;
            // A text settles the line. The branches after it handle the two states for which
            // wizardDetailText() returns nothing.
            if (auto text = wizardDetailText(state, guide, login, optional)) {
                column.push_back(Text(*text).font(10).foreground(amberLine ? amber : secondary));
            } else if (state.kind == InstallationState::Kind::missing && guide) {
                // The row reads as the link ("click for how to install"): a press anywhere on it
                // opens the page, not only on its line.
                column.push_back(
                    Text(AppResources::tr("未找到 · 点击查看安装方法")).font(10).foreground(amber));
                // Returns early because here the finished row is itself the button's label. The
                // address is copied into the action, since `guide` refers to an argument that is
                // gone by the time of a press.
                return Button([m, url = *guide] { m->desktopOpener()->openURL(url); },
                              wizardRowFrame(std::move(column), available, optional, key))
                    .help(*guide)
                    .accessibilityIdentifier(std::string(wizardRowPrefix) + key + ".guide");
            } else if (state.kind == InstallationState::Kind::loginMissing && login) {
                // Only this line is pressable, unlike the install link, and the command is copied
                // for the same reason of lifetime.
                column.push_back(
                    Button([m, command = *login] { m->openTerminalLogin(command); },
                           Text(AppResources::tr("已安装 · 还没登录，点击登录")).font(10).foreground(amber))
                        .accessibilityIdentifier(std::string(wizardRowPrefix) + key + ".login"));
            }
            return wizardRowFrame(std::move(column), available, optional, key);
        };
        // Only Codex and Claude map to a component here. The other agents get an empty optional
        // and so never show the installing line.
        auto agentComponent = [](AgentCLI agent) -> std::optional<Component> {
            if (agent == AgentCLI::codex)
                return Component::codex;
            if (agent == AgentCLI::claude)
                return Component::claude;
            return std::nullopt;
        };
        // The background service comes first, then the agents in the snapshot's order, then Git
        // and the developer tools.
        std::vector<Node> rows{wizardRow(AppResources::tr("后台服务"), deps.pelto, std::nullopt, std::nullopt,
                                         false, "pelto", Component::pelto)};
        // An agent that cannot be installed automatically counts as optional, which gives it a
        // grey tile in place of an amber one while it is not available.
        for (const auto& a : deps.agents())
            rows.push_back(wizardRow(AgentCLIs::displayName(a.agent), a.state, AgentCLIs::guideURL(a.agent),
                                     AgentCLIs::loginCommand(a.agent), !AgentCLIs::isAutoInstallable(a.agent),
                                     a.id(), agentComponent(a.agent)));
        rows.push_back(wizardRow("Git", deps.git, std::nullopt, std::nullopt, false, "git", std::nullopt));
        rows.push_back(wizardRow(AppResources::tr("命令行工具"), deps.commandLineTools, std::nullopt,
                                 std::nullopt, false, "commandLineTools", Component::commandLineTools));
        // Caps the list's height so that it scrolls within itself and leaves the buttons below it
        // in view.
        FlexFrame listFrame;
        listFrame.maxHeight = 360;
        layout.push_back(ScrollView(VStack(HorizontalAlignment::center, 6,
                                           {Node(MBGroupLabel{AppResources::tr("开始前还差一步"), palette}),
                                            Node(MBCard{palette, 6, std::move(rows)})}))
                             .frame(listFrame)
                             .accessibilityIdentifier(setupListIdentifier));
        // Left out when the model has nothing it could install, for instance when what remains
        // needs the user's own steps. While work is running the button stays but is disabled.
        if (model->hasInstallableComponents()) {
            const bool working = model->isWorking().get();
            layout.push_back(Node(MBPillButton{AppResources::tr("一键安装缺少的组件"), "arrow.down.circle",
                                               working ? secondary : Color::white(),
                                               working ? subtle : accent, installMissingID, std::nullopt,
                                               false, [m] { m->installMissingComponents(); }})
                                 .disabled(working));
        }
        FlexFrame full;
        full.maxWidth = infinity;
        layout.push_back(Text(AppResources::tr("只装一个也能用：上面任一智能体即可。其余都是可选的。"))
                             .font(10)
                             .foreground(secondary)
                             .multilineTextAlignment(TextAlignment::center)
                             .lineLimit(std::nullopt)
                             .frame(full));
        // Not tied to the working flag, so setup can be put off even while an install is running.
        layout.push_back(Node(MBPillButton{AppResources::tr("稍后再说"), "forward.end", primary, subtle,
                                           skipID, std::nullopt, false, [m] { m->deferSetup(); }}));
    } else {
        // The helpers below append to this card, so the order of their calls is the order of its
        // rows.
        std::vector<Node> card;
        auto info = [&](const char* icon, const Color& tile, const std::string& title,
                        const std::string& value, const Color& tint, const std::string& id) {
            card.push_back(
                Node(MBInfoRow{icon, title, value, tile, tint, palette}).accessibilityIdentifier(id));
        };
        // Lays out free text that may wrap over several lines, for messages too long for an info
        // row.
        auto textLine = [&](const std::string& text, double size, const Color& color, double vertical,
                            std::optional<std::string> id) {
            FlexFrame full;
            full.maxWidth = infinity;
            full.alignment = Alignment::leading();
            Node line = Text(text)
                            .font(size)
                            .foreground(color)
                            .lineLimit(std::nullopt)
                            .frame(full)
                            .padding(Edge::horizontal, 10)
                            .padding(Edge::vertical, vertical);
            if (id)
                line = std::move(line).accessibilityIdentifier(*id);
            card.push_back(std::move(line));
        };
        const std::string prefix = statusRowPrefix;
        if (credentials) {
            // The count is optional: no value yet reads as checking, 0 as idle, and 3 as "3 个任务".
            // The accent colour starts at one task.
            const auto count = model->activeSessionCount().get();
            const std::string value = !count       ? AppResources::tr("检测中")
                                      : *count < 1 ? AppResources::tr("空闲")
                                                   : AppResources::tr("%lld 个任务", {*count});
            info("waveform.path", MBIconTint::green(), AppResources::tr("正在运行"), value,
                 count && *count >= 1 ? accent : secondary, prefix + "sessions");
        }
        // Placed right above the service row, so the reason stands next to the state it explains.
        if (const auto& problem = model->peltoRuntimeProblem().get())
            textLine(*problem, 11, red, 6, std::string("zentrova.pelto-problem"));
        // The value text comes from the model, but the colour comes from the snapshot, so the two
        // are derived separately.
        info("shippingbox", MBIconTint::indigo(), AppResources::tr("后台服务"), model->peltoSourceText(),
             deps.pelto.isAvailable() ? secondary : amber, prefix + "runtime");
        info("terminal", MBIconTint::green(), "Codex", installationText(deps.codex, "Codex"),
             deps.codex.isAvailable() ? good : amber, prefix + "codex");
        info("sparkles", MBIconTint::orange(), "Claude Code", installationText(deps.claude, "Claude Code"),
             deps.claude.isAvailable() ? good : amber, prefix + "claude");
        // Nothing found is drawn in the secondary colour and not in amber, because these agents
        // are optional.
        info("person.2", MBIconTint::teal(), AppResources::tr("其他智能体"), otherAgentsText(deps),
             otherAgents(deps).empty() ? secondary : good, prefix + "others");
        if (const auto guidance = model->claudeGuidance())
            textLine(*guidance, 10, amber, 4, prefix + "claude-guidance");
        // The sleep switch, usage and mirror rows appear only with credentials, like the session
        // count at the top.
        if (credentials) {
            card.push_back(Node(MBRow{"moon", AppResources::tr("干活时防止电脑睡眠"), MBIconTint::purple(),
                                      AppWordings::switchState(model->preventSleep().get()), std::nullopt,
                                      false, false, "sleep", palette, [m] { m->toggleSleep(); }}));
            if (model->isKeepingAwake().get())
                info("cup.and.saucer.fill", MBIconTint::amber(), AppResources::tr("正在保持唤醒"),
                     AppResources::tr("电脑不会睡眠"), accent, "zentrova.keeping-awake");
            // An error message counts only while reporting is on, so one left over after switching
            // it off does not colour the row.
            const bool usageProblem =
                model->usageReportingEnabled().get() && model->usageStatus().get().errorMessage.has_value();
            info("chart.bar", MBIconTint::blue(), AppResources::tr("用量上报"), model->usageReportText(),
                 usageProblem ? amber : secondary, "zentrova.usage-report");
            if (const auto& mirror = model->terminalMirror().get())
                info("rectangle.on.rectangle", MBIconTint::teal(), AppResources::tr("终端会话同步"),
                     mirror->statusText(), mirror->statusIsProblem() ? amber : secondary,
                     "zentrova.terminal-mirror");
        }
        // Signed out, the service row stays neutral whatever the daemon does. Signed in, failed,
        // stopped and disconnected are amber and every other kind gets the good colour.
        Color serviceTone = secondary;
        if (credentials) {
            using Kind = DaemonState::Kind;
            const auto kind = model->daemonState().get().kind;
            serviceTone =
                (kind == Kind::failed || kind == Kind::stopped || kind == Kind::disconnected) ? amber : good;
        }
        info("cloud", MBIconTint::blue(), AppResources::tr("服务"), model->daemonStatusText(), serviceTone,
             prefix + "service");
        // Still empty on a first pass while signed out; the handlers below fill it, and the
        // sign-in card follows on a later pass.
        const auto& viewModel = loginViewModel.get();
        if (!credentials && viewModel) {
            // Builds a new card only when there is none or it belongs to another view model.
            // Replacing it on each pass would drop the card's own state, such as an open sheet,
            // and the comparison also keeps this set() from repeating on every redraw.
            if (!loginCard.get() || loginCard.get()->viewModel != viewModel)
                loginCard.set(LoginView{viewModel, [m] { return m->makeScanLoginViewModel(); },
                                        m->parts().mainExecutor});
            layout.push_back(Node(*loginCard.get()));
        }
        // Pushed after the sign-in card, which therefore stands above the status rows.
        layout.push_back(Node(MBCard{palette, 6, std::move(card)}));
    }

    // The handler outlives this pass, so it captures copies of the cell and of the model pointer
    // and not the view.
    const auto slot = loginViewModel;
    auto makeIfSignedOut = [m, slot] {
        // Creates a view model only when signed out and the cell is empty, so running it twice
        // does no harm and a sign-in under way keeps its view model. peek() reads the credentials
        // without observing them.
        if (!m->credentialsExist().peek() && !slot.get())
            slot.set(m->makeLoginViewModel());
    };
    Node screen = VStack(HorizontalAlignment::center, 10, std::move(layout));
    // The setup list scrolls inside itself; the sign-in and status cards scroll as one where the
    // window has not the room for them (a message under them, a small screen), so that the footer
    // below stays in sight. One copy of the cards, not a scrolling copy beside them to choose from,
    // as the sign-in card presents its sheets.
    if (!setupList)
        screen = ScrollView(std::move(screen), Axis::vertical, false);
    // onAppear covers a screen that opens signed out, and onChange covers signing out while it is
    // already showing. On signing in the handler runs too but does nothing, as credentials then
    // exist.
    return std::move(screen)
        .onAppear(makeIfSignedOut)
        .onChange(credentials ? "signed-in" : "signed-out", makeIfSignedOut);
}

} // namespace zentrova::app
