#pragma once
// The usage page of the usage window: the empty-state card, or the summary card (today and the last
// seven days), the quota section and the spend section; then the price footnote. It keeps no
// numbers: every build asks the window model for fresh panel data. Its one alert, "数据来源", shows
// the note of the stale-data dot that was pressed.

#include "app/UI/Kit/MenuBarPalette.hpp"
#include "app/UI/Usage/UsagePanelWindowModel.hpp"
#include "kit/Usage/UsagePanelData.hpp"
#include "platform/ui/Binding.hpp"
#include "platform/ui/Node.hpp"

#include <memory>
#include <optional>
#include <string>

namespace zentrova::app {

struct UsageUsagePage {
    static constexpr const char* spendStaleNote = "数据来自本机 · 较旧，等待下一次采集";
    static constexpr const char* fixedFootnote =
        "金额 = 各模型 token × 官方 API 单价，不是账单，也与订阅额度无关；没有公开价格的模型只显示 token。";

    std::shared_ptr<UsagePanelWindowModel> model;
    /// The text the alert shows while present; kept by the window for the page's time on screen.
    ui::State<std::optional<std::string>> staleNote{};

    ui::Node body(const ui::Environment& env) const;
    /// The page for given panel data (the body asks the model for it).
    ui::Node page(const kit::UsagePanelData& data, const MenuBarPalette& palette) const;

    /// A period's value: the dollars of a positive cost ("≥" when partial), else the token text.
    static std::string summaryValue(const kit::UsagePeriodSummary& summary);
    /// The spend bar's fill width on a track of `trackWidth` points: at least 3 for a positive share.
    static double spendFillWidth(double fraction, double trackWidth);

private:
    ui::Node summaryCard(const kit::UsagePanelData& data, const MenuBarPalette& palette) const;
    std::vector<ui::Node> quotaSection(const kit::UsagePanelData& data, const MenuBarPalette& palette) const;
    ui::Node quotaLine(const kit::UsageQuotaWindowDisplay& window, const MenuBarPalette& palette) const;
    ui::Node spendSection(const kit::UsagePanelData& data, const MenuBarPalette& palette) const;
    ui::Node spendRow(const kit::UsageSpendAgentRow& row, const kit::UsagePanelData& data,
                      const MenuBarPalette& palette) const;
    ui::Node periodMenu() const;
    ui::Node staleDot(std::string tooltip, std::string note, const MenuBarPalette& palette) const;
};

} // namespace zentrova::app
