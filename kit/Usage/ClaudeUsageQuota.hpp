#pragma once
// Claude Code's own limit reports (from a session's agent state) as quota windows of the usage
// snapshots: the latest report per machine fills in the Claude windows where a snapshot has none or
// only stale ones, adds a Claude section where there is none, or makes a minimal snapshot. Windows the
// collector reported and did not mark stale always win.

#include "kit/Models/AgentUsageLimits.hpp"
#include "kit/Usage/UsageQuotaWindow.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"

#include <map>
#include <string>
#include <vector>

namespace zentrova::kit {

struct ClaudeUsageQuota {
    static constexpr std::string_view windowPrefix = "claude.";
    static constexpr std::string_view agent = "claude";
    static constexpr std::string_view via = "claude-sdk";

    struct Observation {
        /// The machine whose Claude Code made the report; the key of the snapshot map.
        std::string machineID{};
        AgentUsageLimits limits{};

        friend bool operator==(const Observation&, const Observation&) = default;
    };

    /// The windows of one report; none without a capture time of at least 1 ms.
    static std::vector<UsageQuotaWindow> windows(const AgentUsageLimits& limits);
    /// The snapshots with each machine's latest report folded in.
    static std::map<std::string, UsageSnapshotV2> merging(const std::vector<Observation>& observations,
                                                          std::map<std::string, UsageSnapshotV2> snapshots);
};

} // namespace zentrova::kit
