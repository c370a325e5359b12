#pragma once
// A section's rows of per-model counts from totals kept per model name, as the report-reading
// adapters build them: most tokens first, then by name; a known cost rounded to six decimals.

#include "app/Usage/UsageMoney.hpp"
#include "kit/Usage/UsageModelUsage.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace zentrova::app {

/// `Totals` has the counts `input`, `output`, `cacheRead`, `cacheWrite` and an optional `cost`;
/// `totalOf` gives a model's total tokens.
template <typename Totals, typename TotalOf>
std::vector<kit::UsageModelUsage> usageModelRows(const std::map<std::string, Totals>& models,
                                                 TotalOf totalOf) {
    std::vector<kit::UsageModelUsage> rows;
    rows.reserve(models.size());
    for (const auto& [name, totals] : models) {
        kit::UsageModelUsage row;
        row.model = name;
        row.totalTokens = totalOf(totals);
        row.inputTokens = totals.input;
        row.outputTokens = totals.output;
        row.cacheReadTokens = totals.cacheRead;
        row.cacheWriteTokens = totals.cacheWrite;
        if (totals.cost)
            row.costUSD = UsageMoney::rounded(*totals.cost);
        rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        if (*a.totalTokens != *b.totalTokens)
            return *a.totalTokens > *b.totalTokens;
        return a.model < b.model;
    });
    return rows;
}

} // namespace zentrova::app
