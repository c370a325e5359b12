/*
 * Builds the panel's home page as a column of sections and plays its entrance. `body` makes the
 * sections from `data`, passes nearly all of them through `stagger`, and attaches a task keyed by
 * `openGeneration` that runs `dashboardEntrance`. That coroutine writes the `entrance` flags and
 * asks the host for a new build after each change; `stagger` and the trend bars read the flags to
 * decide what is visible and what moves. Unless `animated` is off, the staggered sections stay
 * transparent until the entrance has run.
 */
#include "app/UI/Dashboard/MenuBarDashboardView.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/UI/Dashboard/MenuBarStateIcons.hpp"
#include "app/UI/Kit/MenuBarRobotMark.hpp"
#include "domain/Localization/Glossary.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/ui/Task.hpp"
#include "platform/ui/Views.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using namespace ui;

namespace {

// `dashboardCard`, which frames the quota, agents and trend cards, writes the same 14 out by
// itself; change both together or the corners in the column will differ.
constexpr double dashboardCornerRadius = 14;

FlexFrame dashboardFullWidth() {
    FlexFrame frame;
    frame.maxWidth = infinity;
    frame.alignment = Alignment::leading();
    return frame;
}

} // namespace

std::string MenuBarDashboardView::stateText(MenuBarAgentState state) {
    if (state == MenuBarAgentState::idle)
        return AppResources::tr("空闲");
    // The cast carries over the bare number, so each agent state except idle must have the same
    // number as its ConversationStatus. The compiler does not notice when one of the enums is
    // reordered.
    return domain::Glossary::status(static_cast<domain::ConversationStatus>(static_cast<int>(state)));
}

// Joins up to three parts: the tokens, which are always there, the cost when it is known, and the
// sessions from one upwards. A partial cost is worded as a lower bound.
std::string MenuBarDashboardView::todayHeadline() const {
    // Reporting on with nothing collected or shown yet is no switched-off reporting.
    if (!data.usage)
        return AppResources::tr(data.usageReportingOn ? "暂无用量数据" : "用量统计已关闭");
    const auto& usage = *data.usage;
    std::vector<std::string> parts;
    parts.push_back(AppResources::tr("今天 %@ tokens", {MenuBarFormat::tokens(usage.totalTokens)}));
    if (usage.costUSD)
        parts.push_back(AppResources::tr(usage.costIsPartial ? "约 %@ 起" : "约 %@",
                                         {MenuBarFormat::dollars(*usage.costUSD)}));
    if (usage.sessionCount >= 1)
        parts.push_back(AppResources::tr("%lld 会话", {usage.sessionCount}));
    std::string line;
    // The line is empty only before the first part, so the separator goes between parts and not in
    // front.
    for (const auto& part : parts)
        line += (line.empty() ? "" : " · ") + part;
    return line;
}

// A long name first shrinks to 80 percent and is cut off only after that. The spacer keeps the
// pill at the trailing edge, at least 6 points away from the texts.
Node MenuBarDashboardView::connectionCard(const MenuBarPalette& palette) const {
    return HStack(VerticalAlignment::center, 10,
                  {
                      Node(MenuBarRobotMark{32}),
                      VStack(HorizontalAlignment::leading, 2,
                             {
                                 Text(data.productName + " · " + data.computerName)
                                     .font(12, FontWeight::bold)
                                     .foreground(palette.primaryText())
                                     .lineLimit(1)
                                     .minimumScaleFactor(0.8),
                                 Text(todayHeadline())
                                     .font(10, FontWeight::medium)
                                     .foreground(palette.secondaryText())
                                     .lineLimit(1)
                                     .accessibilityIdentifier("zentrova.menubar.today"),
                             }),
                      Spacer(6),
                      Node(ConnectionPill{data.connection, palette}),
                  })
        .padding(12)
        .frame(dashboardFullWidth())
        .background(RoundedRectangle(dashboardCornerRadius).fill(palette.cardFill()))
        .accessibilityElement(AccessibilityChildren::combine)
        .accessibilityIdentifier("zentrova.menubar.connection-card");
}

// Shows the address exactly as it is handed in; `body` passes `accountEmailMasked`, so no masking
// happens here. Cutting in the middle keeps both the beginning and the domain readable. The whole
// row is the button, not just the words at its end.
Node MenuBarDashboardView::accountRow(const std::string& email, const MenuBarPalette& palette) const {
    auto label = HStack(VerticalAlignment::center, 8,
                        {
                            Symbol("person.crop.circle")
                                .font(11, FontWeight::semibold)
                                .foreground(palette.secondaryText())
                                .accessibilityHidden(true),
                            Text(email)
                                .font(11, FontWeight::semibold)
                                .foreground(palette.primaryText())
                                .lineLimit(1)
                                .truncationMode(TruncationMode::middle),
                            Spacer(0),
                            Text(AppResources::tr("· 退出登录"))
                                .font(11, FontWeight::semibold)
                                .foreground(palette.accent()),
                        })
                     .padding(EdgeInsets{9, 12, 9, 12})
                     .frame(dashboardFullWidth())
                     .background(RoundedRectangle(dashboardCornerRadius).fill(palette.cardFill()));
    return Button(onAccountLogout, std::move(label))
        .accessibilityLabel(AppResources::tr("退出登录，%@", {email}))
        .accessibilityIdentifier("zentrova.menubar.account");
}

// Only the look of the row: `body` wraps it in the button that carries the action and the
// identifier.
Node MenuBarDashboardView::terminalNotifyRow(const MenuBarPalette& palette) const {
    return HStack(VerticalAlignment::center, 8,
                  {
                      Symbol("bell.slash").font(11, FontWeight::semibold).foreground(palette.caution()),
                      Text(AppResources::tr("终端会话的通知已关闭 · 打开"))
                          .font(11, FontWeight::semibold)
                          .foreground(palette.primaryText())
                          .lineLimit(1),
                      Spacer(0),
                  })
        .padding(EdgeInsets{9, 12, 9, 12})
        .frame(dashboardFullWidth())
        .background(RoundedRectangle(dashboardCornerRadius).fill(palette.cardFill()));
}

// The flexible frame sits inside the background, so the capsule fills the pill's whole share of
// the row and not just the space behind its title.
Node MenuBarDashboardView::pillButton(const std::string& title, Color fill, Color color,
                                      const std::string& id, Action action) {
    FlexFrame frame;
    frame.maxWidth = infinity;
    frame.minHeight = 36;
    return Button(std::move(action), Text(title)
                                         .font(12, FontWeight::semibold)
                                         .foreground(color)
                                         .frame(frame)
                                         .background(Capsule().fill(fill)))
        .accessibilityIdentifier(id);
}

// Two rows of pills. The second holds three with the sessions button and two without it, and the
// remaining pills then spread over the free width.
std::vector<Node> MenuBarDashboardView::buttonsRows(const MenuBarPalette& palette) const {
    const auto soft = palette.accentSoft();
    const auto accent = palette.accent();
    const auto card = palette.cardFill();
    const auto text = palette.primaryText();
    std::vector<Node> second;
    if (onOpenSessions)
        second.push_back(
            pillButton(AppResources::tr("会话"), card, text, "zentrova.menubar.sessions", *onOpenSessions));
    second.push_back(
        pillButton(AppResources::tr("发送文件"), card, text, "zentrova.menubar.send-files", onSendFiles));
    second.push_back(pillButton(AppResources::tr("退出"), card, text, "zentrova.menubar.quit", onQuit));
    return {
        HStack(VerticalAlignment::center, 8,
               {
                   pillButton(AppResources::tr("打开面板…"), soft, accent, "zentrova.menubar.open-panel",
                              onOpenPanel),
                   pillButton(AppResources::tr("刷新"), soft, accent, "zentrova.menubar.refresh", onRefresh),
                   pillButton(AppResources::tr("设置"), card, text, "zentrova.menubar.settings", onSettings),
               }),
        HStack(VerticalAlignment::center, 8, std::move(second)),
    };
}

// A hidden section is transparent and sits 6 points lower, but keeps its place in the column, so
// nothing shifts when it appears. Each index adds 25 ms: section 3 starts after 75 ms and ends at
// 295 ms. With reduced motion a section still waits for `shown`, but then appears without a
// transition.
Node MenuBarDashboardView::stagger(Node section, int index, bool reduceMotion) const {
    const auto& flags = entrance.get();
    const bool visible = !animated || flags.shown;
    const bool motion = animated && !reduceMotion;
    auto shown = std::move(section).offset(0, visible ? 0 : 6).opacity(visible ? 1 : 0);
    if (!motion || flags.instant)
        return std::move(shown).animation(std::nullopt);
    return std::move(shown).animation(
        Animation::easeOut(std::chrono::milliseconds(220)).delayed(std::chrono::milliseconds(25 * index)));
}

namespace {

// The parameters are the coroutine's own copies: the view that started it may be gone before it ends.
platform::Async<void> dashboardEntrance(ui::State<MenuBarDashboardView::Entrance> flags, Action changed,
                                        platform::Sleeper* pause, bool motion) {
    auto tell = [&changed] {
        if (changed)
            changed();
    };
    // The hidden state has to be built once before the reveal, or the transition would have
    // nothing to start from. So the flags are reset with `instant` set, the host is told, and the
    // pause leaves time for that build.
    if (motion) {
        flags.set({false, false, true});
        tell();
        // Cancelled early (a newer opening), the sections are still revealed: never left hidden.
        if (pause != nullptr)
            co_await pause->sleepUnlessCancelled(std::chrono::milliseconds(20));
    }
    // Also reached without motion, where it is the only step. `instant` is cleared in the same
    // write that reveals the sections, so the build that follows animates the change.
    flags.set({true, true, false});
    tell();
}

} // namespace

// Runs the same sequence as the task in `body`, under the same condition for motion; keep the two
// in step.
platform::Async<void> MenuBarDashboardView::runOpenAnimation(bool reduceMotion) const {
    return dashboardEntrance(entrance, onEntranceChange, sleeper, animated && !reduceMotion);
}

Node MenuBarDashboardView::body(const Environment& env) const {
    const auto palette = MenuBarPalette::forEnvironment(env);
    const bool reduceMotion = env.reduceMotion;
    std::vector<Node> sections;
    sections.push_back(stagger(connectionCard(palette), 0, reduceMotion));
    if (data.accountEmailMasked)
        sections.push_back(stagger(accountRow(*data.accountEmailMasked, palette), 1, reduceMotion));
    if (data.terminalNotifyOff)
        sections.push_back(Button(onTerminalNotifyOn, terminalNotifyRow(palette))
                               .accessibilityIdentifier("zentrova.menubar.terminal-notify-off"));
    // Shares index 1 with the account row, so the delays of this and the later sections are the
    // same whether or not someone is signed in.
    sections.push_back(stagger(quotaCard(palette), 1, reduceMotion));
    sections.push_back(stagger(agentsCard(palette, reduceMotion), 2, reduceMotion));
    sections.push_back(stagger(trendPermissionsCard(palette, reduceMotion), 2, reduceMotion));
    sections.push_back(
        stagger(VStack(HorizontalAlignment::center, 8, buttonsRows(palette)), 3, reduceMotion));
    // The task's key is the opening, not the data: builds caused by new data, or by the entrance
    // itself, keep the key and do not start the entrance over.
    return VStack(HorizontalAlignment::center, 10, std::move(sections))
        .accessibilityIdentifier("zentrova.menubar.dashboard")
        .task(KeyedTask{std::to_string(openGeneration),
                        [flags = entrance, changed = onEntranceChange, pause = sleeper,
                         motion = animated && !reduceMotion]() {
                            // Works on the captured copies and not on `this`, since the view is
                            // often a temporary that is gone once its node is built. The sleeper
                            // is a bare pointer and has to outlive the entrance.
                            return dashboardEntrance(flags, changed, pause, motion);
                        }});
}

} // namespace zentrova::app
