#pragma once
// One agent's card in the quota section: its quota windows, or a line saying why it has none, with
// where the figures come from, when they were seen, credits and paid extra usage.

#include "kit/Usage/UsageAgentStatus.hpp"
#include "kit/Usage/UsageDate.hpp"
#include "kit/Usage/UsageQuotaWindowDisplay.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct UsageQuotaCard {
    std::string id{};
    std::string agent{};
    std::string agentName{};
    std::optional<std::string> planType{};
    /// Shortest window first, windows without a length last, then by id.
    std::vector<UsageQuotaWindowDisplay> windows{};
    /// Why the card has no windows; absent when it has windows.
    std::optional<std::string> reason{};
    /// The section's quota reason code, unchanged.
    std::optional<std::string> reasonCode{};
    std::optional<std::string> sourceText{};
    std::optional<UsageDate> observedAt{};
    std::optional<std::string> observedText{};
    std::optional<std::string> creditsLine{};
    std::optional<std::string> extraUsageLine{};
    UsageAgentStatus sectionStatus = UsageAgentStatus::noSource;
    /// True only when the agent has no section in the snapshot.
    bool awaitsFirstReport = false;

    /// The highest used share among the windows that have one, whatever their state.
    std::optional<double> maxUsedPercent() const;
    bool hasRejected() const;
    bool hasOfficialWindows() const { return !windows.empty(); }

    friend bool operator==(const UsageQuotaCard&, const UsageQuotaCard&) = default;
};

} // namespace zentrova::kit
