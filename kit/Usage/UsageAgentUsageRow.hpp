#pragma once
// One agent's row of the usage window: its state and text, a note, and today's and the week's numbers
// when the row is reporting.

#include "kit/Usage/UsageAgentRowStatus.hpp"
#include "kit/Usage/UsageAgentSection.hpp"
#include "kit/Usage/UsageTotalsV2.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageAgentUsageRow {
    std::string agent{};
    std::string name{};
    UsageAgentRowStatus status = UsageAgentRowStatus::noSource;
    std::string statusText{};
    std::optional<std::string> errorCode{};
    std::optional<std::string> note{};
    /// Today's totals as reported (the current day's only).
    std::optional<UsageTotalsV2> today{};
    std::optional<UsageTotalsV2> week{};
    std::optional<std::int64_t> todayTokens{};
    std::optional<double> todayCost{};
    bool todayCostPartial = false;
    std::optional<std::int64_t> weekTokens{};
    std::optional<double> weekCost{};
    std::optional<std::int64_t> requestsToday{};
    std::optional<UsageAgentSection> section{};

    const std::string& id() const { return agent; }
    /// Status ok or partial with today's totals: a reporting row.
    bool hasData() const;
    std::string todayTokensText() const;
    /// The dollar text, after "≥" when today's cost is partial.
    std::string todayCostText() const;
    std::string weekTokensText() const;

    friend bool operator==(const UsageAgentUsageRow&, const UsageAgentUsageRow&) = default;
};

} // namespace zentrova::kit
