#pragma once
// Builds the usage window's whole `UsagePanelData` from the latest usage snapshot of this computer (or
// from none): agent rows, summaries, day bars, the quota section, the detail lists, the selected
// agent's breakdown, the empty state and the notes. Pure functions of the arguments and the interface
// language.

#include "domain/Localization/AppCalendar.hpp"
#include "kit/Usage/UsageAgentUsageRow.hpp"
#include "kit/Usage/UsageDate.hpp"
#include "kit/Usage/UsageMenuBarTextMode.hpp"
#include "kit/Usage/UsagePanelData.hpp"
#include "kit/Usage/UsageRange.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"
#include "kit/Usage/UsageSpendPeriod.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::kit {

struct UsagePanelDataBuilder {
    /// The most models and sessions listed.
    static constexpr std::size_t maxModels = 20;
    static constexpr std::size_t maxSessions = 20;

    /// `agents` in the caller's order; `installed` absent when the caller has no such list;
    /// `menuBarMode` is accepted and has no influence.
    static UsagePanelData make(const std::optional<UsageSnapshotV2>& snapshot,
                               const std::vector<std::string>& agents,
                               const std::optional<std::set<std::string>>& installed, UsageDate now,
                               const domain::AppCalendar& calendar, UsageRange range,
                               const std::optional<std::string>& selectedAgent,
                               const std::optional<std::string>& machineName,
                               UsageMenuBarTextMode menuBarMode, UsageSpendPeriod spendPeriod);

    // The parts of `make`, each a pure function of its arguments.

    /// One period's totals with the price day of their section.
    struct SummaryItem {
        std::optional<UsageTotalsV2> totals{};
        std::optional<std::string> priceAsOf{};
    };

    /// The note under an agent row.
    static std::optional<std::string> note(const UsageAgentSection* section,
                                           const std::optional<UsageTotalsV2>& today, const std::string& id);
    /// The agent row of `id` from its section (none: awaiting the first report).
    static UsageAgentUsageRow agentRow(const std::string& id, const UsageAgentSection* section, UsageDate now,
                                       const domain::AppCalendar& calendar);
    static UsagePeriodSummary summary(const std::vector<SummaryItem>& items,
                                      const std::vector<const UsageAgentSection*>& sessions, UsageDate now,
                                      const domain::AppCalendar& calendar);
    static std::vector<UsageDayBar> bars(const std::vector<UsageAgentUsageRow>& rows, UsageRange range,
                                         UsageDate now, const domain::AppCalendar& calendar);
    static std::vector<UsageModelRow> models(const std::vector<UsageAgentUsageRow>& rows, UsageDate now);
    static std::vector<UsageSessionRow> sessionRows(const std::vector<UsageAgentUsageRow>& rows,
                                                    UsageDate now);
    static std::vector<UsageProjectRow> projectRows(const std::vector<UsageSessionRow>& sessions);
    static std::vector<UsageHealthRow> health(const std::vector<UsageAgentUsageRow>& rows, UsageDate now);
    static std::vector<UsageSpendAgentRow> spendRows(const std::vector<UsageAgentUsageRow>& rows,
                                                     UsageSpendPeriod period, UsageDate now,
                                                     const domain::AppCalendar& calendar);

    /// The freshly counted tokens of totals: not-cache-read tokens when known, else the total.
    static std::optional<std::int64_t> countedTokens(const UsageTotalsV2& totals);
    /// True when strictly more than the snapshot staleness limit lies between `date` and `now`.
    static bool isOlderThanLimit(UsageDate date, UsageDate now);
};

} // namespace zentrova::kit
