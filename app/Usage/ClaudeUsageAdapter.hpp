#pragma once
// Claude Code's usage through the bundled usage report tool: its reports become the first-format
// snapshot and the agent's section, with the active block's cost, per-model rows and today's and the
// week's costs priced from the tool's own costs or the price table.

#include "app/Usage/CCUsageRunning.hpp"
#include "app/Usage/PeltoSessionHintProviding.hpp"
#include "app/Usage/UsageAdapter.hpp"
#include "kit/Usage/UsageModelUsage.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct UsagePriceTable;

class ClaudeUsageAdapter final : public UsageAdapter {
public:
    struct CostTotals {
        /// Absent when no entry of the period had a known cost.
        std::optional<double> usd;
        /// Some entry with tokens had no known cost.
        bool partial = false;
        friend bool operator==(const CostTotals&, const CostTotals&) = default;
    };
    struct Breakdown {
        std::vector<kit::UsageModelUsage> models;
        CostTotals today;
        CostTotals week;
        std::optional<std::string> pricesAsOf;
        friend bool operator==(const Breakdown&, const Breakdown&) = default;
    };
    using ProjectNameLookup = std::function<std::optional<std::string>(const std::string&)>;

    ClaudeUsageAdapter(std::shared_ptr<const CCUsageRunning> runner,
                       std::shared_ptr<const PeltoSessionHintProviding> hintProvider,
                       std::string agentID = "claude");

    std::string agentID() const override { return agentID_; }
    std::vector<std::string> roots(const AdapterEnvironment& env) const override;
    platform::Async<AdapterAvailability> detect(AdapterEnvironment env) const override;
    platform::Async<std::optional<std::string>> fingerprint(AdapterEnvironment env) const override;
    platform::Async<AdapterOutput> collect(AdapterEnvironment env) const override;

    /// CLAUDE_CONFIG_DIR's folders (each + "/projects"), else ~/.config/claude/projects and
    /// ~/.claude/projects.
    static std::vector<std::string> dataRoots(const AdapterEnvironment& env);
    /// The listing-only fingerprint of the transcripts of the last 16 days; nothing past 200,000 entries.
    static std::optional<std::string> fingerprintOf(const AdapterEnvironment& env);
    /// The active block's cost from the price table; nothing whenever it cannot be priced. A block of
    /// several models is priced from the transcripts in `env` (nothing without it), and so is a block of
    /// one model with long-context rates when `env` is given, since those rates apply per message;
    /// otherwise one model's block is priced from its sums.
    static std::optional<double> activityCost(const std::string& blocksReport, const UsagePriceTable* prices,
                                              const AdapterEnvironment* env = nullptr);
    static Breakdown breakdown(const std::string& dailyReport, const AdapterEnvironment& env,
                               bool useReportedCost,
                               const std::function<std::string(const std::string&)>& modelName = {});
    /// The last dash-separated piece of a project folder's encoded name.
    static std::optional<std::string> fallbackProjectName(const std::string& encodedFolder);

private:
    std::string agentID_;
    std::shared_ptr<const CCUsageRunning> runner_;
    std::shared_ptr<const PeltoSessionHintProviding> hintProvider_;
};

} // namespace zentrova::app
