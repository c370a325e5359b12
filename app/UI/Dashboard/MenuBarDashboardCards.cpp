// The dashboard's quota, agents and trend cards: drawing only, every number and decision comes from
// the dashboard's data.

#include "app/Localization/AppResources.hpp"
#include "app/UI/Dashboard/MenuBarDashboardView.hpp"
#include "app/UI/Dashboard/MenuBarStateIcons.hpp"
#include "app/UI/Kit/UsageQuotaToneColor.hpp"
#include "app/UI/Robot/AgentBotMark.hpp"
#include "app/UI/SessionsWindow/SessionRowView.hpp"
#include "platform/ui/Views.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::app {

using namespace ui;

namespace {

// The fill comes after the padding and the full-width frame, so it covers the margin and the whole
// width offered. Applied before them it would only reach as far as the content, and the cards of
// the column would differ in width.
Node dashboardCard(std::vector<Node> content, double spacing, const MenuBarPalette& palette) {
    FlexFrame frame;
    frame.maxWidth = infinity;
    frame.alignment = Alignment::leading();
    return VStack(HorizontalAlignment::leading, spacing, std::move(content))
        .padding(12)
        .frame(frame)
        .background(RoundedRectangle(14).fill(palette.cardFill()));
}

Node dashboardCardTitle(const std::string& title, const MenuBarPalette& palette) {
    return Text(title).font(11, FontWeight::semibold).foreground(palette.secondaryText());
}

// Lets a part of a quota row take up the width its fixed columns leave over. The bar, or the text
// in its place, and the reset text both use it.
FlexFrame dashboardFlexible() {
    FlexFrame frame;
    frame.maxWidth = infinity;
    frame.alignment = Alignment::leading();
    return frame;
}

} // namespace

double MenuBarDashboardView::quotaFill(const kit::UsageQuotaWindowDisplay& window) {
    const double p = window.usedPercent.value_or(0);
    // NaN needs its own test: it fails `p <= 0`, and `std::min(p, 100.0)` would hand it on, so the
    // bar would get a width of NaN.
    if (std::isnan(p) || p <= 0)
        return 0;
    // 42 gives 0.42; 130 is cut to 100 first and gives 1, so the fill cannot run past its track.
    return std::min(p, 100.0) / 100;
}

// Lays the window out in columns: the label in 44 points, the bar or a text in its place, the
// percentage in 32 points, then the reset text. The fixed widths keep the windows of one agent
// lined up under each other, also when one of them has no bar.
Node MenuBarDashboardView::quotaWindowRow(const kit::UsageQuotaWindowDisplay& window,
                                          const MenuBarPalette& palette) const {
    std::vector<Node> items;
    items.push_back(Text(window.label)
                        .font(10, FontWeight::medium)
                        .foreground(palette.primaryText())
                        .lineLimit(1)
                        .frame(44, std::nullopt, Alignment::leading()));
    if (window.drawsBar()) {
        // The bar is drawn in a space of its own, 100 by 6, so a fill of 0.42 is 42 units wide.
        // The row's free width is asked for by the frame around the canvas, not by this number.
        constexpr double designWidth = 100;
        Drawing drawing;
        drawing.size = {designWidth, 6};
        drawing.fill(Path().addRoundedRect({0, 0, designWidth, 6}, 3), palette.barTrack());
        // At 0 nothing is drawn over the track, so an unused window and one without a percentage
        // show the bare track instead of a sliver of colour.
        if (const double fill = quotaFill(window); fill > 0)
            drawing.fill(Path().addRoundedRect({0, 0, designWidth * fill, 6}, 3),
                         UsageQuotaToneColor::color(window.tone, palette));
        FlexFrame frame = dashboardFlexible();
        frame.height = 6;
        items.push_back(
            Canvas(std::move(drawing)).frame(frame).accessibilityIdentifier("zentrova.menubar.quota-bar"));
    } else {
        // A placeholder is still waiting for its first observation; in another state the window
        // was reported without a share that could be drawn. The two cases get different words.
        items.push_back(
            Text(AppResources::tr(window.state == kit::UsageQuotaWindowState::placeholder ? "等待首次观测"
                                                                                          : "暂无已用率"))
                .font(9)
                .foreground(palette.secondaryText())
                .frame(dashboardFlexible()));
    }
    items.push_back(Text(window.usedText().value_or("—"))
                        .font(10, FontWeight::semibold)
                        .monospacedDigit()
                        .foreground(window.tone == kit::UsageQuotaTone::unknown ? palette.secondaryText()
                                                                                : palette.primaryText())
                        .frame(32, std::nullopt, Alignment::trailing()));
    // A stale window tells about its age in place of its reset time. When the chosen text is
    // absent an empty one still takes its flexible column, so the bar does not grow wider in that
    // row.
    const auto& side =
        window.state == kit::UsageQuotaWindowState::stale ? window.staleText : window.resetText;
    items.push_back(Text(side.value_or(""))
                        .font(9)
                        .foreground(palette.secondaryText())
                        .lineLimit(1)
                        .frame(dashboardFlexible()));
    if (window.isRejected())
        items.push_back(Symbol("exclamationmark.circle.fill")
                            .font(9)
                            .foreground(Color::role(ColorRole::red))
                            .accessibilityIdentifier("zentrova.menubar.quota-rejected"));
    // The parts are hidden from accessibility and the window's own label speaks for the whole row,
    // so a new visible part is not read out unless that label mentions it too.
    return HStack(VerticalAlignment::center, 8, std::move(items))
        .accessibilityElement(AccessibilityChildren::ignore)
        .accessibilityLabel(window.accessibilityLabel())
        .id(window.id);
}

// One agent's share of the quota card: a header line, a row for each window in the order of the
// card, then the credit and extra usage lines. Absent optional parts are left out and leave no
// gap. `quotaCard` calls this only for cards that have windows.
Node MenuBarDashboardView::quotaAgentBlock(const kit::UsageQuotaCard& card,
                                           const MenuBarPalette& palette) const {
    std::vector<Node> header;
    header.push_back(Text(card.agentName).font(10, FontWeight::semibold).foreground(palette.primaryText()));
    if (card.planType)
        header.push_back(Text(*card.planType)
                             .font(9, FontWeight::semibold)
                             .foreground(palette.accent())
                             .padding(EdgeInsets{1, 5, 1, 5})
                             .background(Capsule().fill(palette.accentSoft()))
                             .accessibilityIdentifier("zentrova.menubar.plan"));
    header.push_back(Spacer(4));
    if (card.observedText)
        header.push_back(Text(*card.observedText).font(9).foreground(palette.secondaryText()));
    std::vector<Node> block;
    block.push_back(HStack(VerticalAlignment::center, 6, std::move(header)));
    for (const auto& window : card.windows)
        block.push_back(quotaWindowRow(window, palette));
    if (card.creditsLine)
        block.push_back(Text(*card.creditsLine).font(9).foreground(palette.secondaryText()));
    if (card.extraUsageLine)
        block.push_back(Text(*card.extraUsageLine).font(9).foreground(palette.secondaryText()));
    return VStack(HorizontalAlignment::leading, 4, std::move(block)).id(card.id);
}

// Chooses between three contents. Without `quota` the card says that the statistics are switched
// off. With at least one window to show, the agents that have windows come first and short reasons
// for the others follow. Otherwise a single line stands for all agents, and their separate reasons
// are not listed.
Node MenuBarDashboardView::quotaCard(const MenuBarPalette& palette) const {
    std::vector<Node> content;
    content.push_back(dashboardCardTitle(AppResources::tr("额度"), palette));
    auto line = [&palette](const std::string& text) {
        return Text(text).font(10).foreground(palette.secondaryText());
    };
    if (!data.quota) {
        content.push_back(line(AppResources::tr("用量统计已关闭 · 在设置中打开后显示")));
    } else if (data.quota->hasWindows()) {
        for (const auto& card : data.quota->cards)
            if (!card.windows.empty())
                content.push_back(quotaAgentBlock(card, palette));
        int reasons = 0;
        for (const auto& card : data.quota->cards) {
            if (!card.windows.empty())
                continue;
            // The count is compared before it is raised: the first three cards without windows see
            // 0, 1 and 2 and get a line, the fourth sees 3 and ends the loop. Only cards without
            // windows are counted.
            if (reasons++ == 3)
                break;
            // The prefix keeps this line's id apart from the block's, which is the bare card id.
            // An agent that gains windows later therefore appears as a new node, not as this line
            // changed.
            content.push_back(
                HStack(
                    VerticalAlignment::center, 6,
                    {
                        Text(card.agentName).font(10, FontWeight::semibold).foreground(palette.primaryText()),
                        line(card.reason.value_or(AppResources::tr("暂无官方额度"))).lineLimit(1),
                    })
                    .id("reason." + card.id)
                    .accessibilityIdentifier("zentrova.menubar.quota-reason"));
        }
    } else {
        content.push_back(line(data.quota->emptyLine.value_or(AppResources::tr("暂无官方额度"))));
    }
    return dashboardCard(std::move(content), 8, palette)
        .accessibilityElement(AccessibilityChildren::contain)
        .accessibilityIdentifier("zentrova.menubar.quota");
}

Node MenuBarDashboardView::agentsCard(const MenuBarPalette& palette, bool reduceMotion) const {
    std::vector<Node> content;
    content.push_back(
        dashboardCardTitle(AppResources::tr("智能体 · 运行 %lld", {data.runningCount()}), palette));
    if (data.agents.empty())
        content.push_back(
            Text(AppResources::tr("还没有安装或使用过智能体")).font(11).foreground(palette.secondaryText()));
    // Reduced motion wins over `animated`. It also keeps `robot` null below, so still icons claim
    // no place in the animation budget.
    const bool iconAnimated = animated && !reduceMotion;
    // At most seven agents get a row, in the order of the data; the line after the loop accounts
    // for the rest.
    const std::size_t shown = std::min<std::size_t>(data.agents.size(), 7);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& row = data.agents[i];
        std::vector<Node> items;
        std::shared_ptr<SessionRobotHold> robot;
        if (iconAnimated && robots)
            robot = robots->hold(row.id);
        items.push_back(Node(AgentStateIcon{row, palette, iconAnimated, robot}));
        items.push_back(
            Text(row.name).font(11, FontWeight::semibold).foreground(palette.primaryText()).lineLimit(1));
        items.push_back(Spacer(4));
        // The row's children are ignored by accessibility and the state is visible only through
        // the icon, so the label has to spell out name and state. With tokens for today it is
        // replaced by the longer form below.
        std::string label = AppResources::tr("%@，%@", {row.name, stateText(row.state)});
        if (row.todayTokens) {
            const auto tokens = MenuBarFormat::tokens(*row.todayTokens);
            items.push_back(Text("· " + tokens)
                                .font(Font::system(10, FontWeight::regular, FontDesign::rounded))
                                .monospacedDigit()
                                .foreground(palette.secondaryText())
                                .lineLimit(1));
            label = AppResources::tr("%@，%@，今日 %@", {row.name, stateText(row.state), tokens});
        }
        content.push_back(HStack(VerticalAlignment::center, 8, std::move(items))
                              .frame(std::nullopt, 30)
                              .accessibilityElement(AccessibilityChildren::ignore)
                              .accessibilityLabel(label)
                              .accessibilityIdentifier("zentrova.menubar.agent." + row.id)
                              .id(row.id));
    }
    // With 8 agents the line says 1 more, with 10 it says 3. The test for 8 also keeps the
    // unsigned subtraction from wrapping around.
    if (data.agents.size() >= 8)
        content.push_back(
            Text(AppResources::tr("另有 %lld 个", {static_cast<std::int64_t>(data.agents.size() - 7)}))
                .font(10)
                .foreground(palette.secondaryText())
                .accessibilityIdentifier("zentrova.menubar.agents-more"));
    return dashboardCard(std::move(content), 8, palette).accessibilityIdentifier("zentrova.menubar.agents");
}

// Scales the days to the largest one present, which gets the full 34 points. Without usage data
// twelve empty slots stand in, so the chart keeps its shape. With days of 50, 200 and none the
// scale is 200 and the heights are 8.5, 34 and 4.08.
std::vector<double> MenuBarDashboardView::barHeights(bool reduceMotion) const {
    const auto entries = data.usage ? data.usage->bars : std::vector<std::optional<std::int64_t>>(12);
    double scale = 0;
    bool any = false;
    for (const auto& entry : entries)
        if (entry) {
            scale = any ? std::max(scale, static_cast<double>(*entry)) : static_cast<double>(*entry);
            any = true;
        }
    // Keeps the division below valid when no day is present or the largest one is 0.
    if (!any || scale < 2)
        scale = 1;
    // Until the entrance sets `barsGrown` the bars are built at a thousandth of their height,
    // 0.034 instead of 34, and the next build grows them from there. Without motion they have
    // their full height at once.
    const bool growing = animated && !reduceMotion && !entrance.get().barsGrown;
    const double g = growing ? 0.001 : 1;
    std::vector<double> heights;
    heights.reserve(entries.size());
    // A day never falls below 12 percent of 34, which is 4.08, the same height an empty slot gets.
    // A day of 10 against a scale of 200 would be 1.7 points high and is raised to that.
    for (const auto& entry : entries)
        heights.push_back(entry ? g * std::max(static_cast<double>(*entry) / scale, 0.12) * 34 : g * 4.08);
    return heights;
}

Node MenuBarDashboardView::bars(const MenuBarPalette& palette, bool reduceMotion) const {
    const auto heights = barHeights(reduceMotion);
    const auto n = heights.size();
    // The newest two days stand out only when they hold usage: an empty slot in the accent read as a
    // day with tokens beside "暂无用量数据".
    const auto present = [this](std::size_t i) {
        return data.usage && i < data.usage->bars.size() && data.usage->bars[i].has_value();
    };
    const auto& flags = entrance.get();
    // While `instant` is set the bars drop back to their small height without a transition; only
    // the growth that follows is animated.
    const bool motion = animated && !reduceMotion && !flags.instant;
    std::vector<Node> row;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0)
            row.push_back(Spacer(2));
        // The inner frame is the bar itself and the outer one the full 34 points, so bars of
        // different heights stand on one baseline. `i + 2 >= n` picks the last two slots, 10 and
        // 11 of 12, and unlike `i >= n - 2` it cannot wrap around when there are fewer than two.
        auto bar = RoundedRectangle(3)
                       .fill(i + 2 >= n && present(i) ? palette.accent() : palette.accentSoft())
                       .frame(12, heights[i])
                       .frame(std::nullopt, 34, Alignment::bottom())
                       .id(std::to_string(i))
                       .accessibilityIdentifier("zentrova.menubar.bar." + std::to_string(i));
        row.push_back(motion ? std::move(bar).animation(Animation::spring(std::chrono::milliseconds(500), 1))
                             : std::move(bar).animation(std::nullopt));
    }
    FlexFrame frame;
    frame.maxWidth = infinity;
    frame.height = 34;
    frame.alignment = Alignment::bottom();
    return HStack(VerticalAlignment::bottom, 0, std::move(row)).frame(frame).accessibilityHidden(true);
}

// Joins the trend chart and a row with one chip for each permission. A granted chip is still a
// button but its action is empty; the others hand their kind to `onPermission`.
Node MenuBarDashboardView::trendPermissionsCard(const MenuBarPalette& palette, bool reduceMotion) const {
    std::vector<Node> chips;
    for (const auto& permission : data.permissions) {
        const auto kind = permission.kind;
        // The action takes its own copies of the callback and the kind, because it runs on a later
        // tap, when this view and its data may be gone.
        auto callback = onPermission;
        Action action = permission.granted ? Action([] {}) : Action([callback, kind] {
            if (callback)
                callback(kind);
        });
        auto label =
            HStack(VerticalAlignment::center, 4,
                   {
                       Symbol(permission.granted ? "checkmark.circle.fill" : "exclamationmark.circle.fill")
                           .font(9)
                           .foreground(permission.granted ? palette.positive() : palette.caution()),
                       Text(permission.title).font(10, FontWeight::medium).foreground(palette.primaryText()),
                   });
        // On screen the state shows only in the symbol and its colour, so it goes into the label
        // as words, together with what a tap does.
        const auto state = AppResources::tr(permission.granted ? "已授权" : "未授权，点按打开设置");
        chips.push_back(Button(std::move(action), std::move(label))
                            .accessibilityLabel(AppResources::tr("%@，%@", {permission.title, state}))
                            .accessibilityIdentifier("zentrova.menubar.permission." +
                                                     std::string(MenuBarPermissionKinds::rawValue(kind)))
                            .id(std::string(MenuBarPermissionKinds::rawValue(kind))));
    }
    // Takes up the rest of the row and so keeps the chips at the leading edge.
    chips.push_back(Spacer(0));
    return dashboardCard(
               {
                   dashboardCardTitle(AppResources::tr("近 12 天"), palette),
                   bars(palette, reduceMotion),
                   HStack(VerticalAlignment::center, 10, std::move(chips)),
               },
               10, palette)
        .accessibilityIdentifier("zentrova.menubar.trend");
}

} // namespace zentrova::app
