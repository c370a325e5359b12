/*
 * Turns one agent's model into the page's node tree in two layers. AgentDetailView reads
 * visibility, dependencies and install status from the shared pages model, binds the callbacks to
 * that model, the install center, the clipboard or the desktop, and fills an AgentDetailContent.
 * The content then lays out the header, the primary area or the overlay, the command card and the
 * hide button. What must outlast one build lives in the ui::State values that the view passes on,
 * so a press that changes them shows at the next build.
 */
#include "app/UI/Agents/AgentDetailView.hpp"

#include "app/Agents/AgentInstallCentering.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/UI/Agents/AgentPagesModel.hpp"
#include "app/UI/Agents/AgentsPageView.hpp"
#include "app/UI/Kit/CopiedMark.hpp"
#include "app/UI/Kit/FullWidthFrame.hpp"
#include "app/UI/Kit/MBCard.hpp"
#include "app/UI/Kit/MBPillButton.hpp"
#include "app/UI/Kit/MenuBarAgentMark.hpp"
#include "platform/desktop/DesktopOpening.hpp"
#include "platform/ui/Clipboard.hpp"
#include "platform/ui/Views.hpp"
#include "store/Visibility/VisibilitySnapshot.hpp"

namespace zentrova::app {

using namespace ui;
using Primary = AgentDetailModel::Primary;

std::string AgentDetailContent::headerTitle(const AgentDetailModel& detail) {
    if (detail.state == AgentsPageRowState::notInstalled && !detail.mine)
        return AppResources::tr("还没有安装");
    return AgentsPageRowStates::title(detail.state);
}

Node AgentDetailContent::header(const MenuBarPalette& palette) const {
    // One title feeds both the status word and the accessibility label, so what is seen and what
    // is announced agree.
    const auto title = headerTitle(detail);
    return VStack(HorizontalAlignment::center, 6,
                  {Node(MenuBarAgentMark{detail.agentID, detail.displayName, 44}),
                   Text(detail.displayName).font(14, FontWeight::semibold).foreground(palette.primaryText()),
                   Node(AgentStatusWord{detail.state, palette, title})})
        .frame(fullWidthFrame(Alignment::center()))
        .padding(Edge::vertical, 8)
        .accessibilityElement(AccessibilityChildren::combine)
        .accessibilityLabel(AppResources::tr("%@，%@", {detail.displayName, title}))
        .accessibilityIdentifier(headerIdentifier);
}

// Yields the pill of the chosen primary action. Without one, a ready agent gets a sentence and any
// other state an empty group, for example while checking, or when needsLogin has no login command.
Node AgentDetailContent::primaryArea(const MenuBarPalette& palette) const {
    auto pill = [&](const std::string& title, const std::string& symbol, const std::string& id,
                    const char* a11y, Action action) {
        return Node(MBPillButton{title, symbol, Color::white(), palette.accent(), id, std::string(a11y),
                                 false, std::move(action)});
    };
    if (detail.primary) {
        switch (*detail.primary) {
        case Primary::install:
            return pill(AppResources::tr("安装"), "arrow.down.circle", "install", installIdentifier,
                        onInstall);
        case Primary::openTerminal: {
            // The action owns copies of the callback and the command, because it may be pressed
            // after this content, a local of AgentDetailView::body, is gone. The check before the
            // call matters because calling an empty std::function throws.
            auto open = onOpenTerminal;
            const auto command = detail.installCommand.value_or("");
            return pill(AppResources::tr("在电脑上打开终端"), "terminal", "terminal", terminalIdentifier,
                        [open, command] {
                            if (open)
                                open(command);
                        });
        }
        case Primary::login: {
            auto login = onLogin;
            const auto command = detail.loginCommand.value_or("");
            return pill(AppResources::tr("去登录"), "terminal", "login", loginIdentifier, [login, command] {
                if (login)
                    login(command);
            });
        }
        }
    }
    if (detail.state == AgentsPageRowState::ready)
        return Text(AppResources::tr("已在这台电脑上可用。"))
            .font(11)
            .foreground(palette.secondaryText())
            .multilineTextAlignment(TextAlignment::center)
            .frame(fullWidthFrame(Alignment::center()))
            .accessibilityIdentifier(readyIdentifier);
    return Group({});
}

// The fold row is present in both states; the command, the guide link and the unverified note join
// it, in that order, while the card is open.
Node AgentDetailContent::commandCard(const MenuBarPalette& palette) const {
    const bool open = commandsOpen.get();
    auto fold = commandsOpen;
    std::vector<Node> rows;
    // The press writes the opposite of the value read at this build. With `open` false it sets
    // true, and a second press before the next build sets true again instead of folding the card.
    rows.push_back(agentsDisclosureRow(
        AppResources::tr("查看安装命令"), open, commandsIdentifier, [fold, open] { fold.set(!open); },
        palette));
    if (open) {
        // Needs an install command: body() calls this method after testing for one, and any new
        // caller must do the same.
        const auto command = *detail.installCommand;
        auto copy = onCopy;
        FlexFrame textFrame = fullWidthFrame();
        const auto copyWord = AppResources::tr(copied ? "已复制" : "复制");
        // The word stands beside the symbol just while `copied` holds; the tooltip and the
        // accessibility label carry it at all times.
        std::vector<Node> copyLabel;
        if (copied)
            copyLabel.push_back(Text(copyWord).font(10).foreground(palette.accent()));
        copyLabel.push_back(Symbol(copied ? "checkmark" : "doc.on.doc")
                                .font(11, FontWeight::semibold)
                                .foreground(palette.accent())
                                .frame(26, 26));
        rows.push_back(HStack(VerticalAlignment::center, 8,
                              {Text::selectable(command)
                                   .font(Font::system(11, FontWeight::regular, FontDesign::monospaced))
                                   .foreground(palette.primaryText())
                                   .lineLimit(3)
                                   .frame(textFrame)
                                   .accessibilityIdentifier(commandIdentifier),
                               Button(
                                   [copy, command] {
                                       if (copy)
                                           copy(command);
                                   },
                                   HStack(VerticalAlignment::center, 2, std::move(copyLabel)))
                                   .help(copyWord)
                                   .accessibilityLabel(copyWord)
                                   .accessibilityIdentifier(copyIdentifier)})
                           .padding(EdgeInsets{6, 10, 6, 10}));
        if (detail.guideURL) {
            auto guide = onOpenGuide;
            const auto url = *detail.guideURL;
            FlexFrame frame = fullWidthFrame();
            frame.minHeight = 30;
            rows.push_back(
                Button(
                    [guide, url] {
                        if (guide)
                            guide(url);
                    },
                    HStack(VerticalAlignment::center, 8,
                           {Text(AppResources::tr("官方说明")).font(11).foreground(palette.accent()),
                            Spacer(6),
                            Symbol("arrow.up.right")
                                .font(10, FontWeight::semibold)
                                .foreground(palette.secondaryText())
                                .accessibilityHidden()})
                        .padding(Edge::horizontal, 10)
                        .frame(frame))
                    .help(url)
                    .accessibilityIdentifier(guideIdentifier));
        }
        // The flag was settled together with the command in AgentDetailModel::make, so the note
        // speaks of the very command shown above it.
        if (!detail.installCommandVerified)
            rows.push_back(Text(AppResources::tr("命令未在官方页逐字核对，请以官方说明为准。"))
                               .font(10)
                               .foreground(palette.secondaryText())
                               .lineLimit(std::nullopt)
                               .fixedSize(false, true)
                               .padding(EdgeInsets{0, 10, 6, 10})
                               .accessibilityIdentifier(unverifiedIdentifier));
    }
    return Node(MBCard{palette, 6, std::move(rows)});
}

Node AgentDetailContent::body(const Environment& env) const {
    const MenuBarPalette palette{env.dark()};
    std::vector<Node> sections;
    sections.push_back(header(palette));
    // `installOverlay` must be filled whenever the flag is set; AgentDetailView derives both from
    // the same status.
    sections.push_back(showsInstallOverlay ? installOverlay : primaryArea(palette));
    // The model may hold an install command in every state, so the state is tested too. An agent
    // in needsLogin with a known command gets the login pill but no card.
    if (detail.installCommand && (detail.state == AgentsPageRowState::needsAttention ||
                                  detail.state == AgentsPageRowState::notInstalled))
        sections.push_back(commandCard(palette));
    FlexFrame hideFrame = fullWidthFrame(Alignment::center());
    hideFrame.minHeight = 30;
    sections.push_back(
        Button(
            onHide,
            Text(AppResources::tr("不再显示")).font(11).foreground(palette.secondaryText()).frame(hideFrame))
            .padding(Edge::top, 4)
            .accessibilityIdentifier(hideIdentifier));
    return VStack(HorizontalAlignment::center, 10, std::move(sections)).accessibilityIdentifier(identifier);
}

Node AgentDetailView::body(const Environment& env) const {
    const MenuBarPalette palette{env.dark()};
    AgentDetailContent content;
    content.detail = AgentDetailModel::make(agentID, model->visibility(), model->dependencies());
    content.commandsOpen = commandsOpen;
    const auto tool = AgentCLIs::parse(agentID);
    auto center = model->installCenter();
    // A status exists only when the id parsed to a CLI and there is a center, which is what
    // permits `*tool` in the overlay branch below.
    const auto status = tool && center ? center->status(*tool) : std::nullopt;
    content.showsInstallOverlay = status.has_value();
    content.onInstall = [center, tool] {
        if (center && tool)
            center->start(*tool);
    };
    auto m = model;
    // Login and install both go through the same terminal operation; they differ in the command
    // the pill hands over, `loginCommand` here and `installCommand` for the next callback.
    content.onLogin = [m](const std::string& command) { m->openTerminalLogin(command); };
    content.onOpenTerminal = [m](const std::string& command) { m->openTerminalLogin(command); };
    // Hiding alone would leave the page open on the agent just hidden, so the parent page is shown
    // right after.
    content.onHide = [m, id = agentID] {
        m->hideAgent(id);
        m->showParentPage();
    };
    auto board = clipboard;
    content.copied = copied.get();
    // Without a clipboard nothing is copied and the mark must not claim otherwise, hence the early
    // return. With an executor, CopiedMark gets the sleeper and the redraw action; without one,
    // this branch just sets the flag, and nothing here clears it.
    content.onCopy = [board, copied = copied, main = executor, sleeper = sleeper,
                      again = redraw](const std::string& command) {
        if (!board)
            return;
        board->setString(command);
        if (main)
            CopiedMark::show(copied, *main, sleeper, again);
        else
            copied.set(true);
    };
    auto desktop = opener;
    content.onOpenGuide = [desktop](const std::string& url) {
        if (desktop)
            desktop->openURL(url);
    };
    // The overlay resets `showsLog` itself when its center has no status, but without a status it
    // is not built here at all, so the else branch has to do that reset.
    if (status) {
        AgentInstallOverlay overlay;
        overlay.center = center;
        overlay.agent = *tool;
        overlay.palette = palette;
        // Nothing is left to do for this page: the overlay's close handler dismisses the job in
        // the center before it calls this.
        overlay.onClose = [] {};
        // AgentInstallOverlay::sheet throws std::invalid_argument when this is empty, so a view
        // that can meet a running job must be given an executor.
        overlay.executor = executor;
        overlay.redraw = redraw;
        // The path and the job id it was fetched for travel together: the overlay compares the id
        // with the current job and skips the fetch when they match, even after a rebuild.
        overlay.logPath = logPath;
        overlay.logPathJob = logPathJob;
        overlay.showsLog = showsLog;
        content.installOverlay = Node(std::move(overlay));
    } else {
        // A sheet shown anew (after a close) starts folded.
        showsLog.set(false);
    }
    return content.body(env);
}

} // namespace zentrova::app
