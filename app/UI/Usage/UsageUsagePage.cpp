/*
 * Turns one set of usage panel data into the page's node tree. The body fetches the data and picks
 * the palette, page chooses between the empty-state card and the sections, and the section
 * builders turn their share of the data into cards and lines. Two things outlive a build: the
 * model's spend period, which the period menu writes, and the stale note, which a pressed dot sets
 * and the alert's dismissal clears. A change to either shows in the tree when the page is next
 * built.
 */
#include "app/UI/Usage/UsageUsagePage.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/UI/Kit/PanelCard.hpp"
#include "app/UI/Kit/PanelSectionTitle.hpp"
#include "app/UI/Kit/UsageQuotaToneColor.hpp"
#include "app/UI/Kit/UsageWindowColors.hpp"
#include "app/UI/Usage/UsageQuotaBarView.hpp"
#include "kit/Usage/UsageCostFormat.hpp"
#include "platform/ui/Views.hpp"

#include <algorithm>

namespace zentrova::app {

using namespace ui;

namespace {

// The Chinese text is itself the lookup key, so rewording a literal at a call also changes the key
// that is looked up.
std::string trUsage(std::string_view key) {
    return AppResources::tr(key);
}

// A leading-aligned frame that takes whatever width is free. Two of them side by side share the
// summary card evenly, and around the spend title it pushes the period menu to the far edge.
FlexFrame usageWide() {
    FlexFrame f;
    f.maxWidth = infinity;
    f.alignment = Alignment::leading();
    return f;
}

Node usageSpacer(double minimum) {
    return Spacer(minimum);
}

} // namespace

// A cost that is missing or exactly zero falls through to the token text, so usage without a price
// is not shown as zero dollars. A partial cost of 1.5 becomes "≥" followed by the formatted
// dollars, because the real total may be higher.
std::string UsageUsagePage::summaryValue(const kit::UsagePeriodSummary& summary) {
    if (summary.costUSD && *summary.costUSD > 0)
        return (summary.costIsPartial ? "≥" : "") + kit::UsageCostFormat::usd(*summary.costUSD);
    return summary.tokensText();
}

// A share of 0.005 on a 200-point track would be 1 point and is raised to 3, while 0.5 gives 100.
// A share of 0 would also come out as 3, so the caller must leave the bar out for it, as spendRow
// does.
double UsageUsagePage::spendFillWidth(double fraction, double trackWidth) {
    return std::max(fraction * trackWidth, 3.0);
}

Node UsageUsagePage::body(const Environment& env) const {
    return page(model->panelData(), MenuBarPalette{env.dark()});
}

// All numbers of one build come from the data passed in, so the sections agree with each other.
// The model is reached from here only through the period menu, which is not built in the empty
// state.
Node UsageUsagePage::page(const kit::UsagePanelData& data, const MenuBarPalette& palette) const {
    const auto colors = UsageWindowColors::of(palette);
    std::vector<Node> children;
    // This member carries the card's title and detail, it is not a plain flag. When it is set, the
    // summary, quota and spend parts are all left out and just the footnote follows the card.
    if (data.empty) {
        children.push_back(Node(PanelCard{
            palette,
            VStack(HorizontalAlignment::leading, 4,
                   {Text(data.empty->title).font(14, FontWeight::semibold).foreground(colors.primaryText),
                    Text(data.empty->detail).font(12).foreground(colors.secondaryText)})}));
    } else {
        children.push_back(summaryCard(data, palette));
        // The quota nodes are added one by one as siblings, so they get the same 14-point spacing
        // as the other cards, and an empty section leaves neither a heading nor a gap.
        for (auto& node : quotaSection(data, palette))
            children.push_back(std::move(node));
        children.push_back(spendSection(data, palette));
    }
    // The data's own footnote wins; the fixed one is the fallback and is translated here, while
    // the data's text is shown as it comes.
    const std::string footnote = data.priceFootnote ? *data.priceFootnote : trUsage(fixedFootnote);
    children.push_back(HStack(VerticalAlignment::center, 4,
                              {Symbol("info.circle").font(11), Text(footnote).fixedSize(false, true)})
                           .font(11)
                           .foreground(colors.secondaryText));

    // Stays without a value while no note is set, and the tree then carries no alert.
    std::optional<Alert> alert;
    if (staleNote.get()) {
        Alert a;
        a.title = trUsage("数据来源");
        a.message = *staleNote.get();
        a.buttons = {AlertButton{trUsage("好"), ButtonRole::cancel, {}, std::nullopt}};
        // The handler captures a copy of the state and not this page, so it does not depend on the
        // page value still existing when the alert closes. Clearing the note here is what keeps
        // the next build from raising the alert again.
        auto note = staleNote;
        a.onDismiss = [note] { note.set(std::nullopt); };
        alert = std::move(a);
    }
    return VStack(HorizontalAlignment::leading, 14, std::move(children)).alert(std::move(alert));
}

Node UsageUsagePage::summaryCard(const kit::UsagePanelData& data, const MenuBarPalette& palette) const {
    const auto colors = UsageWindowColors::of(palette);
    // Builds one half of the card. The value stays on one line and may shrink to 0.7 of its 20
    // points, that is 14, so a long amount still fits beside the other column.
    auto column = [&](const std::string& title, const std::string& value) {
        return VStack(
                   HorizontalAlignment::leading, 4,
                   {Text(title).font(11).foreground(colors.secondaryText),
                    Text(value)
                        .font(Font::system(20, FontWeight::bold, FontDesign::rounded).withMonospacedDigits())
                        .foreground(colors.primaryText)
                        .lineLimit(1)
                        .minimumScaleFactor(0.7)})
            .frame(usageWide());
    };
    // The fixed width of 1 keeps the line from competing with the two columns for the free width;
    // the least height keeps it visible as a separator.
    FlexFrame divider;
    divider.width = 1;
    divider.minHeight = 36;
    return Node(PanelCard{palette, HStack(VerticalAlignment::center, 14,
                                          {column(trUsage("今天"), summaryValue(data.today)),
                                           Rectangle().fill(colors.hairline).frame(divider),
                                           column(trUsage("近 7 天"), summaryValue(data.week))})})
        .accessibilityElement(AccessibilityChildren::contain)
        .accessibilityIdentifier("zentrova.usage.summary");
}

// A press stores the note, and page shows whatever note is stored, so one alert serves the dots of
// both the quota lines and the spend rows. The tooltip is the hover text and may differ from the
// note.
Node UsageUsagePage::staleDot(std::string tooltip, std::string note, const MenuBarPalette& palette) const {
    auto state = staleNote;
    return Button([state, note] { state.set(note); },
                  Circle().fill(UsageWindowColors::of(palette).staleDot).frame(7, 7))
        .help(std::move(tooltip))
        .accessibilityLabel(trUsage("数据较旧"));
}

std::vector<Node> UsageUsagePage::quotaSection(const kit::UsagePanelData& data,
                                               const MenuBarPalette& palette) const {
    const auto colors = UsageWindowColors::of(palette);
    std::vector<Node> out;
    for (const auto& card : data.quota.cards) {
        // A card without official windows is skipped whole, even if it has a credits or
        // extra-usage line.
        if (!card.hasOfficialWindows())
            continue;
        // The list is still empty only before the first card that is kept, so the heading appears
        // once, and not at all when every card was skipped.
        if (out.empty())
            out.push_back(Node(PanelSectionTitle{trUsage("额度"), palette}));
        std::vector<Node> header{
            Text(card.agentName).font(13, FontWeight::semibold).foreground(colors.primaryText)};
        if (card.planType)
            header.push_back(Text(*card.planType)
                                 .font(10, FontWeight::semibold)
                                 .foreground(colors.planBadgeText)
                                 .padding(Edge::horizontal, 6)
                                 .padding(Edge::vertical, 2)
                                 .background(Capsule().fill(colors.planBadgeBackground)));
        // Ending the row with a spacer holds the name and the plan badge at the leading edge.
        header.push_back(usageSpacer(8));
        std::vector<Node> lines{HStack(VerticalAlignment::center, 8, std::move(header))};
        for (const auto& window : card.windows)
            lines.push_back(quotaLine(window, palette).id(window.id));
        if (card.creditsLine)
            lines.push_back(Text(*card.creditsLine).font(11).foreground(colors.secondaryText));
        if (card.extraUsageLine)
            lines.push_back(Text(*card.extraUsageLine).font(11).foreground(colors.secondaryText));
        out.push_back(Node(PanelCard{palette, VStack(HorizontalAlignment::leading, 8, std::move(lines))})
                          .accessibilityElement(AccessibilityChildren::contain)
                          .accessibilityIdentifier("zentrova.usage.quota." + card.agent)
                          .id(card.id));
    }
    return out;
}

// Lays out one window from left to right: label, then bar and used share or a short explanation,
// then a spacer, the stale dot and the reset text. The last two are optional and stay at the
// trailing edge because of the spacer.
Node UsageUsagePage::quotaLine(const kit::UsageQuotaWindowDisplay& window,
                               const MenuBarPalette& palette) const {
    using State = kit::UsageQuotaWindowState;
    const auto colors = UsageWindowColors::of(palette);
    FlexFrame labelFrame;
    // Labels narrower than 40 points are widened to it, so the bars of neighbouring lines start at
    // the same place; a longer label simply takes more room.
    labelFrame.minWidth = 40;
    labelFrame.alignment = Alignment::leading();
    std::vector<Node> parts{Text(window.label)
                                .font(12, FontWeight::medium)
                                .foreground(colors.primaryText)
                                .lineLimit(1)
                                .frame(labelFrame)};
    // The bar and its text fall back separately: a missing percentage draws as 0 and a missing
    // text as an empty string. Both use the window's tone, so their colours match.
    if (window.drawsBar()) {
        parts.push_back(Node(UsageQuotaBarView{window.usedPercent.value_or(0), window.tone, palette}));
        parts.push_back(
            Text(window.usedText().value_or(""))
                .font(Font::system(12, FontWeight::semibold, FontDesign::rounded).withMonospacedDigits())
                .foreground(UsageQuotaToneColor::color(window.tone, palette)));
    } else {
        // Without a bar, the placeholder state says that the first observation is awaited; any
        // other state says that only the reset time is known.
        parts.push_back(Text(trUsage(window.state == State::placeholder ? "等待首次观测" : "只有重置时间"))
                            .font(11)
                            .foreground(colors.secondaryText));
    }
    parts.push_back(usageSpacer(4));
    // Both the text and a stale or expired state are needed, so a stale text on a window in
    // another state gives no dot. The alert prefers the local wording and falls back to the
    // tooltip's.
    if (window.staleText && (window.state == State::stale || window.state == State::expired))
        parts.push_back(
            staleDot(*window.staleText, window.staleLocalText.value_or(*window.staleText), palette));
    if (window.resetText)
        parts.push_back(Text(*window.resetText).font(11).foreground(colors.secondaryText).lineLimit(1));
    return HStack(VerticalAlignment::center, 8, std::move(parts))
        .accessibilityElement(AccessibilityChildren::contain)
        .accessibilityIdentifier("zentrova.usage.quota-window." + window.id);
}

// The heading and period menu are built before the rows are looked at, so a period without usage
// still lets the user choose another one.
Node UsageUsagePage::spendSection(const kit::UsagePanelData& data, const MenuBarPalette& palette) const {
    const auto colors = UsageWindowColors::of(palette);
    FlexFrame titleFrame = usageWide();
    std::vector<Node> children{HStack(
        VerticalAlignment::center, 8,
        {Node(PanelSectionTitle{AppResources::tr("用量（%@）", {kit::title(data.spendPeriod)}), palette})
             .frame(titleFrame),
         periodMenu()})};
    // This is emptiness for the chosen period alone; the page-wide empty state was already handled
    // in page.
    if (data.spend.empty()) {
        children.push_back(Text(trUsage("这个时间段没有用量"))
                               .font(12)
                               .foreground(colors.secondaryText)
                               .accessibilityIdentifier("zentrova.usage.spend-empty"));
    } else {
        std::vector<Node> rows;
        for (const auto& row : data.spend)
            rows.push_back(spendRow(row, data, palette).id(row.agent));
        // The stack adds no spacing because each row brings 5 points of padding above and below,
        // which leaves 10 between two rows.
        children.push_back(Node(PanelCard{palette, VStack(HorizontalAlignment::leading, 0, std::move(rows))})
                               .accessibilityElement(AccessibilityChildren::contain)
                               .accessibilityIdentifier("zentrova.usage.spend"));
    }
    return VStack(HorizontalAlignment::leading, 14, std::move(children));
}

Node UsageUsagePage::spendRow(const kit::UsageSpendAgentRow& row, const kit::UsagePanelData& data,
                              const MenuBarPalette& palette) const {
    const auto colors = UsageWindowColors::of(palette);
    std::vector<Node> line{Text(row.name).font(12).foreground(colors.primaryText).lineLimit(1)};
    if (row.isStale)
        line.push_back(staleDot(trUsage("数据较旧，等待下一次采集"), trUsage(spendStaleNote), palette));
    line.push_back(usageSpacer(8));
    line.push_back(
        Text(row.valueText())
            .font(Font::system(12, FontWeight::semibold, FontDesign::rounded).withMonospacedDigits())
            .foreground(colors.primaryText)
            .lineLimit(1));
    std::vector<Node> parts{HStack(VerticalAlignment::center, 8, std::move(line))};
    // The row is given the largest cost and the largest token count of all rows, so bars can be
    // compared across agents. No share, or a share of 0, means no bar.
    const auto fraction = row.barFraction(data.spendCostMax(), data.spendTokenMax());
    if (fraction && *fraction > 0) {
        // Drawn at a design width the host stretches to the row's width; the 3-point least fill is
        // kept at that width.
        constexpr double design = UsageQuotaBarView::designWidth;
        Drawing drawing;
        drawing.size = {design, 4};
        // The full-width track must be drawn first, since the fill is painted over its left part.
        drawing.fill(Path().addRoundedRect({0, 0, design, 4}, 2), colors.hairline);
        drawing.fill(Path().addRoundedRect({0, 0, spendFillWidth(*fraction, design), 4}, 2),
                     colors.spendBarFill);
        FlexFrame barFrame;
        barFrame.maxWidth = infinity;
        // The same 4 points as the drawing's height, so only the width is stretched.
        barFrame.height = 4;
        parts.push_back(Canvas(std::move(drawing)).frame(barFrame).accessibilityHidden(true));
    }
    return VStack(HorizontalAlignment::leading, 5, std::move(parts))
        .padding(Edge::vertical, 5)
        .accessibilityElement(AccessibilityChildren::contain)
        .accessibilityIdentifier("zentrova.usage.spend." + row.agent);
}

// The picker works with strings, so each period travels as its raw value and is turned back into a
// period on selection.
Node UsageUsagePage::periodMenu() const {
    std::vector<PickerOption> options;
    for (auto period : kit::allUsageSpendPeriods)
        options.push_back({std::string(kit::rawValue(period)), kit::title(period)});
    // Both closures share ownership of the model and so keep it alive for as long as the binding
    // exists. The getter asks the model on each read and holds no copy of the period.
    auto windowModel = model;
    Binding<std::string> selection(
        [windowModel] { return std::string(kit::rawValue(windowModel->spendPeriod())); },
        [windowModel](std::string tag) {
            // A tag that matches no period is ignored and the current choice stays.
            if (auto period = kit::usageSpendPeriodFromRawValue(tag))
                windowModel->setSpendPeriod(*period);
        });
    return Picker(trUsage("范围"), std::move(selection), std::move(options), PickerStyle::menu)
        .labelHidden()
        .frame(110, std::nullopt)
        .accessibilityIdentifier("zentrova.usage.period");
}

} // namespace zentrova::app
