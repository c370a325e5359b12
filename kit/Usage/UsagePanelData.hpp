#pragma once
// Everything the usage window shows for one refresh: summaries, agent rows, day bars, the detail
// lists, the quota section, the selected agent's breakdown, an empty state and the notes.

#include "kit/Usage/UsageAgentUsageRow.hpp"
#include "kit/Usage/UsageDate.hpp"
#include "kit/Usage/UsageDayBar.hpp"
#include "kit/Usage/UsageEmptyState.hpp"
#include "kit/Usage/UsageHealthRow.hpp"
#include "kit/Usage/UsageModelRow.hpp"
#include "kit/Usage/UsagePeriodSummary.hpp"
#include "kit/Usage/UsageProjectRow.hpp"
#include "kit/Usage/UsageQuotaSection.hpp"
#include "kit/Usage/UsageRange.hpp"
#include "kit/Usage/UsageSessionRow.hpp"
#include "kit/Usage/UsageSpendAgentRow.hpp"
#include "kit/Usage/UsageSpendPeriod.hpp"
#include "kit/Usage/UsageTokenBreakdown.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct UsagePanelData {
    UsageDate now{};
    std::optional<std::string> machineName{};
    std::optional<UsageDate> collectedAt{};
    std::string updatedText{};
    bool isStale = false;
    UsageRange range = UsageRange::seven;
    UsagePeriodSummary today{};
    UsagePeriodSummary week{};
    UsageQuotaSection quota{};
    std::vector<UsageAgentUsageRow> agents{};
    std::vector<UsageDayBar> bars{};
    std::vector<UsageModelRow> models{};
    std::vector<UsageSessionRow> sessions{};
    std::vector<UsageProjectRow> projects{};
    std::vector<UsageHealthRow> health{};
    std::optional<UsageTokenBreakdown> selected{};
    std::optional<std::string> selectedAgent{};
    std::optional<UsageEmptyState> empty{};
    std::optional<std::string> priceFootnote{};
    std::optional<std::string> coverageNote{};
    UsageSpendPeriod spendPeriod = UsageSpendPeriod::today;
    std::vector<UsageSpendAgentRow> spend{};

    /// Some agent row is reporting.
    bool hasData() const;
    const std::optional<UsageQuotaWindowDisplay>& tightest() const { return quota.tightest; }
    /// The largest spend cost, when above 0.
    std::optional<double> spendCostMax() const;
    /// The largest token count among the spend rows without a positive cost, when above 0.
    std::optional<double> spendTokenMax() const;

    friend bool operator==(const UsagePanelData&, const UsagePanelData&) = default;
};

} // namespace zentrova::kit
