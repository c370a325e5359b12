/*
 * Condenses the quota section, today's cost and the connection state into what the status item
 * shows. The tooltip is gathered as a list of parts, so an absent cost or reset text leaves no
 * stray separator.
 */
#include "kit/Usage/UsageMenuBarPresentation.hpp"

#include "kit/Usage/UsageCostFormat.hpp"
#include "kit/Usage/UsageLanguage.hpp"

#include <vector>

namespace zentrova::kit {

UsageMenuBarPresentation UsageMenuBarPresentation::make(const UsageQuotaSection& quota,
                                                        const std::optional<double>& todayCostUSD,
                                                        bool connected, UsageDate) {
    UsageMenuBarPresentation out;
    out.tightest = quota.tightest;
    // Returns before text, bar and alert dot are set, so they keep their empty defaults; only the
    // tightest window is still passed on.
    if (!connected) {
        out.level = UsageMenuBarLevel::unavailable;
        out.tooltip = UsageLanguage::text("Zentrova · 已断开");
        return out;
    }
    const std::string costText = todayCostUSD ? UsageCostFormat::usd(*todayCostUSD) : std::string();
    const auto& t = quota.tightest;
    // A window without a used percentage gets no bar, though it still appears in the tooltip with
    // a dash.
    if (t && t->usedPercent)
        out.bar = UsageMenuBarBar{*t->usedPercent, t->tone};
    std::vector<std::string> lines{"Zentrova"};
    if (!costText.empty())
        lines.push_back(UsageLanguage::text("今天 %@", {costText}));
    if (!t) {
        lines.push_back(quota.emptyLine ? *quota.emptyLine : UsageLanguage::text("暂无官方额度"));
    } else {
        lines.push_back(t->agentName + " " + t->label + " " + t->usedText().value_or("—"));
        if (t->resetText)
            lines.push_back(*t->resetText);
    }
    // The separator precedes every part but the first, so two parts A and B give "A · B".
    for (std::size_t i = 0; i < lines.size(); ++i)
        out.tooltip += (i ? " · " : "") + lines[i];
    out.level = quota.level;
    out.showsAlertDot =
        quota.level == UsageMenuBarLevel::warning || quota.level == UsageMenuBarLevel::critical;
    out.text = costText;
    return out;
}

} // namespace zentrova::kit
