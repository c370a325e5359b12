/*
 * Turns one install status into a tree of nodes on each call, without changing the status. `body`
 * stacks the title row, the line from `summary`, the fold header and, while `showsLog` is true,
 * `details`, which calls `stepRow` for each step and then `logView`; `actions` ends the card with
 * buttons chosen by the phase alone. `summary` and `details` depend on each other: the first may
 * replace a technical failure text by a short sentence because the second shows that text in full.
 * Button actions hold copies of the callbacks and of `showsLog`, so a press needs nothing from the
 * view object.
 */
#include "app/UI/Agents/AgentInstallSheetView.hpp"

#include "app/Agents/UserShell.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/UI/Kit/MBCard.hpp"
#include "app/UI/Kit/MBPillButton.hpp"
#include "platform/ui/Views.hpp"

namespace zentrova::app {

using namespace ui;
using kit::AgentInstallPhase;
using kit::AgentInstallStepState;

namespace {

// Unlimited width with leading alignment makes a row fill the card and keeps its content at the
// leading edge. It is returned by value, so a caller can set `minHeight` on its own copy.
FlexFrame sheetFullWidth() {
    FlexFrame frame;
    frame.maxWidth = infinity;
    frame.alignment = Alignment::leading();
    return frame;
}

Color sheetCardColor(const MenuBarPalette& palette) {
    return palette.dark ? Color::rgb(0.12, 0.12, 0.135) : Color::white();
}

// The accent colour and the symbol set the main step of a phase apart from the choices made with
// `secondaryPill`.
Node primaryPill(const std::string& title, const std::string& symbol, const std::string& id, Action action,
                 const MenuBarPalette& palette) {
    return Node(MBPillButton{title, symbol, Color::white(), palette.accent(), id, std::nullopt, false,
                             std::move(action)});
}

Node secondaryPill(const std::string& title, const std::string& id, Action action,
                   const MenuBarPalette& palette) {
    return Node(MBPillButton{title, std::nullopt, palette.primaryText(), palette.cardFill(), id, std::nullopt,
                             false, std::move(action)});
}

Node sideBySide(Node first, Node second) {
    return HStack(VerticalAlignment::center, 8, {std::move(first), std::move(second)});
}

} // namespace

std::string AgentInstallSheetView::summary(const kit::AgentInstallStatus& status) {
    // A dry run is tested before the phase, so its own message is shown word for word even when
    // the phase has a fixed sentence below.
    if (status.dryRun)
        return status.message;
    switch (status.phase) {
    case AgentInstallPhase::failed:
        // Either marker means the message is too technical for one line. "npm ERR! code
        // EBADENGINE" becomes the short sentence that points to the details, while a message with
        // neither marker is returned as it is. The search is exact and runs on the message itself,
        // so rewording the text that carries a marker changes which branch is taken.
        if (status.message.find("完整日志") != std::string::npos ||
            status.message.find("EBADENGINE") != std::string::npos)
            return AppResources::tr("没装好。请展开安装详情查看原因。");
        return status.message;
    case AgentInstallPhase::awaitingLogin:
        return AppResources::tr("装好了。请在电脑上按提示登录。");
    case AgentInstallPhase::awaitingNodeConfirm:
        return AppResources::tr("%@ 需要 Node.js 才能运行。可以一起安装。", {status.agentName});
    // The other phases have no sentence of their own here and rely on the message the status
    // brings.
    default:
        return status.message;
    }
}

std::string AgentInstallSheetView::loginProfileName(const std::string& shell,
                                                    const std::filesystem::path& home) {
    // Only the last component of the profile's path is kept, behind a literal "~/": a path of
    // /home/u/.bash_profile gives "~/.bash_profile". The result is for display and is not a path
    // to open.
    return "~/" + UserShell::profileFile(shell, home.string()).filename().string();
}

Node AgentInstallSheetView::stepRow(const kit::AgentInstallStepStatus& step) const {
    // Each case below assigns the mark. A state added later needs its own case, or its row keeps
    // this default-made node.
    Node mark;
    switch (step.state) {
    case AgentInstallStepState::pending:
        mark = Symbol("circle").foreground(palette.neutral());
        break;
    case AgentInstallStepState::running:
        mark = ProgressView().controlSize(ControlSize::small);
        break;
    case AgentInstallStepState::done:
        mark = Symbol("checkmark.circle.fill").foreground(palette.positive());
        break;
    case AgentInstallStepState::failed:
        mark = Symbol("exclamationmark.circle.fill").foreground(palette.caution());
        break;
    case AgentInstallStepState::skipped:
        mark = Symbol("minus.circle").foreground(palette.neutral());
        break;
    }
    FlexFrame frame = sheetFullWidth();
    frame.minHeight = 30;
    // Only a step that has not begun is dimmed; skipped and failed steps keep the primary text
    // colour and differ by their mark.
    const bool pending = step.state == AgentInstallStepState::pending;
    // The fixed 18 by 18 frame keeps the titles aligned whether the mark is a symbol or a spinner.
    // The accessibility value is the state's wire name, not a localised word, so it stays the same
    // in each language. `step.id` serves as both identifier suffix and node identity, so steps of
    // one job need distinct ids.
    return HStack(VerticalAlignment::center, 8,
                  {std::move(mark).font(13).frame(18, 18),
                   Text(step.title)
                       .font(12)
                       .foreground(pending ? palette.secondaryText() : palette.primaryText()),
                   Spacer(0)})
        .padding(Edge::horizontal, 10)
        .frame(frame)
        .accessibilityElement(AccessibilityChildren::combine)
        .accessibilityValue(std::string(kit::agentInstallStepStateWire.name(step.state)))
        .accessibilityIdentifier(stepPrefix + step.id)
        .id(step.id);
}

Node AgentInstallSheetView::logView() const {
    std::vector<Node> lines;
    const auto& tail = status.logTail;
    // The placeholder fills the box until output arrives; the loop below then has nothing to go
    // through.
    if (tail.empty())
        lines.push_back(Text(AppResources::tr("还没有输出")).font(10).foreground(palette.secondaryText()));
    const std::size_t first = tail.size() > shownLogLines ? tail.size() - shownLogLines : 0;
    for (std::size_t i = first; i < tail.size(); ++i)
        lines.push_back(Text(tail[i])
                            .font(Font::system(10, FontWeight::regular, FontDesign::monospaced))
                            .foreground(palette.primaryText())
                            .lineLimit(2)
                            .frame(sheetFullWidth())
                            .id(std::to_string(i - first)));
    // Independent of the tail: the path is shown as soon as it is known, even beside the
    // placeholder.
    if (logPath)
        lines.push_back(Text(AppResources::tr("完整日志：%@", {*logPath}))
                            .font(9)
                            .foreground(palette.secondaryText())
                            .lineLimit(2)
                            .padding(Edge::top, 2)
                            .accessibilityIdentifier("zentrova.install.fulllog"));
    return VStack(HorizontalAlignment::leading, 2, std::move(lines))
        .padding(8)
        .frame(sheetFullWidth())
        .background(RoundedRectangle(8).fill(palette.cardFill()))
        .accessibilityIdentifier(logBoxIdentifier);
}

Node AgentInstallSheetView::details() const {
    std::vector<Node> parts;
    // The whole message, selectable and without a line limit, since `summary` may have put a
    // general sentence in its place.
    if (status.phase == AgentInstallPhase::failed)
        parts.push_back(Text::selectable(status.message)
                            .font(11)
                            .foreground(palette.secondaryText())
                            .lineLimit(std::nullopt)
                            .fixedSize(false, true)
                            .accessibilityIdentifier(failureIdentifier));
    // Depends on the hint alone and not on the phase. `profileName` only fills the wording;
    // `onAddPath` gets no argument, so whoever supplies it must write the same line to the same
    // profile as shown here.
    if (status.pathHint)
        parts.push_back(
            VStack(HorizontalAlignment::leading, 6,
                   {Text(AppResources::tr("要在新的终端里直接运行，需要把这一行加入 %@：", {profileName}))
                        .font(11)
                        .foreground(palette.secondaryText())
                        .lineLimit(std::nullopt)
                        .fixedSize(false, true),
                    Text::selectable(*status.pathHint)
                        .font(Font::system(11, FontWeight::regular, FontDesign::monospaced))
                        .foreground(palette.primaryText()),
                    secondaryPill(AppResources::tr("加入 %@", {profileName}), "install-add-path", onAddPath,
                                  palette)})
                .accessibilityIdentifier(pathHintIdentifier));
    std::vector<Node> steps;
    for (const auto& step : status.steps)
        steps.push_back(stepRow(step));
    // The card is added even when the status lists no steps, so the log always follows it.
    parts.push_back(Node(MBCard{palette, 6, std::move(steps)}));
    parts.push_back(logView());
    return VStack(HorizontalAlignment::leading, 8, std::move(parts));
}

// Picks the buttons by phase. Several phases reuse an id such as "install-cancel" or
// "install-close", and the same callback can stand under different labels, so the label, id and
// callback of a button have to be read together.
Node AgentInstallSheetView::actions() const {
    // A local copy lets the two lambdas below capture the callback itself instead of `this`, so
    // they stay usable after the view object is gone.
    auto confirm = onConfirmNode;
    switch (status.phase) {
    // While work is running the one choice is to cancel it.
    case AgentInstallPhase::preflight:
    case AgentInstallPhase::installingNode:
    case AgentInstallPhase::installing:
    case AgentInstallPhase::verifying:
        return secondaryPill(AppResources::tr("取消"), "install-cancel", onCancel, palette);
    // Both buttons answer the same question through `onConfirmNode`: true installs, false
    // declines. Cancel here therefore does not call `onCancel`, although it shares the id
    // "install-cancel" with the buttons that do.
    case AgentInstallPhase::awaitingNodeConfirm:
        return VStack(HorizontalAlignment::leading, 10,
                      {primaryPill(
                           AppResources::tr("安装 Node.js"), "checkmark", "install-node-yes",
                           [confirm] {
                               // Calling an empty `std::function` throws, so a view built without
                               // this callback ignores the press.
                               if (confirm)
                                   confirm(true);
                           },
                           palette),
                       secondaryPill(
                           AppResources::tr("取消"), "install-cancel",
                           [confirm] {
                               if (confirm)
                                   confirm(false);
                           },
                           palette)});
    case AgentInstallPhase::awaitingLogin:
        return VStack(
            HorizontalAlignment::leading, 10,
            {primaryPill(AppResources::tr("去登录"), "terminal", "install-login", onLogin, palette),
             sideBySide(
                 secondaryPill(AppResources::tr("检查是否已登录"), "install-finish", onFinish, palette),
                 secondaryPill(AppResources::tr("取消"), "install-cancel", onCancel, palette))});
    // The recheck runs `onFinish`, the same callback as the login check in the phase above. Login
    // is the lesser choice here, and the last button closes the card instead of cancelling the
    // job.
    case AgentInstallPhase::installedUnverified:
        return VStack(
            HorizontalAlignment::leading, 10,
            {primaryPill(AppResources::tr("重新检查"), "arrow.clockwise", "install-recheck", onFinish,
                         palette),
             sideBySide(secondaryPill(AppResources::tr("去登录"), "install-login", onLogin, palette),
                        secondaryPill(AppResources::tr("稍后再说"), "install-close", onClose, palette))});
    case AgentInstallPhase::failed:
        return sideBySide(
            primaryPill(AppResources::tr("重试"), "arrow.clockwise", "install-retry", onRetry, palette),
            secondaryPill(AppResources::tr("关闭"), "install-close", onClose, palette));
    // Nothing is left to do in these phases, so they fall to the single closing button after the
    // switch.
    case AgentInstallPhase::ready:
    case AgentInstallPhase::cancelled:
        break;
    }
    return secondaryPill(AppResources::tr("完成"), "install-close", onClose, palette);
}

Node AgentInstallSheetView::body(const Environment&) const {
    // Only the two outcomes, ready and failed, colour the phase word; a cancelled job keeps the
    // neutral tint like a running one.
    Color phaseTint = palette.secondaryText();
    if (status.phase == AgentInstallPhase::ready)
        phaseTint = palette.positive();
    else if (status.phase == AgentInstallPhase::failed)
        phaseTint = palette.caution();
    const bool failed = status.phase == AgentInstallPhase::failed;

    std::vector<Node> parts;
    parts.push_back(HStack(VerticalAlignment::center, 8,
                           {Text(AppResources::tr("安装 %@", {status.agentName}))
                                .font(13, FontWeight::semibold)
                                .foreground(palette.primaryText()),
                            Spacer(6),
                            Text(kit::title(status.phase))
                                .font(10)
                                .foreground(phaseTint)
                                .accessibilityIdentifier("zentrova.install.phase")}));
    parts.push_back(Text(summary(status))
                        .font(11)
                        .foreground(failed ? palette.caution() : palette.secondaryText())
                        .lineLimit(std::nullopt)
                        .fixedSize(false, true)
                        .frame(sheetFullWidth())
                        .accessibilityIdentifier(messageIdentifier));

    // Read once, so the chevron, the accessibility value and the presence of the details agree
    // within one draw.
    const bool open = showsLog.get();
    // `body` is const and the press comes later, so the button writes through a copy. This relies
    // on copies of a `State` sharing one value.
    auto fold = showsLog;
    FlexFrame headerFrame = sheetFullWidth();
    headerFrame.minHeight = 24;
    std::vector<Node> section;
    // The press writes the opposite of the value that was drawn, captured as `open`, rather than
    // reading the state again.
    section.push_back(
        Button([fold, open] { fold.set(!open); },
               HStack(VerticalAlignment::center, 6,
                      {Symbol(open ? "chevron.down" : "chevron.right")
                           .font(9, FontWeight::semibold)
                           .foreground(palette.secondaryText())
                           .accessibilityHidden(),
                       Text(AppResources::tr("安装详情")).font(11).foreground(palette.secondaryText()),
                       Spacer(0)})
                   .frame(headerFrame))
            .accessibilityIdentifier(logIdentifier)
            .accessibilityValue(AppResources::tr(open ? "已展开" : "已收起")));
    // While folded, the step rows and log lines are not built at all.
    if (open)
        section.push_back(details());
    parts.push_back(VStack(HorizontalAlignment::leading, 6, std::move(section)));
    parts.push_back(actions());

    // `contain` keeps the buttons and texts inside the card separately reachable, unlike the step
    // rows, which are combined into one element each.
    return VStack(HorizontalAlignment::leading, 10, std::move(parts))
        .padding(12)
        .background(RoundedRectangle(14).fill(sheetCardColor(palette)))
        .accessibilityElement(AccessibilityChildren::contain)
        .accessibilityIdentifier(identifier);
}

} // namespace zentrova::app
