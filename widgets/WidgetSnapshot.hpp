#pragma once
// The one record the home-screen widgets show: computers online, sessions waiting and running, each
// computer with its agents, today's token usage, the next scheduled task, waiting approvals and
// recent sessions. Decoding is strict below the snapshot's own optional keys: one bad element fails
// its list and the whole snapshot.

#include "widgets/WidgetItems.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::widgets {

struct WidgetAgentStatus {
    std::string id;
    std::string name;
    bool installed = false;
    std::int64_t waiting = 0;
    std::int64_t running = 0;

    platform::Json encode() const;
    static WidgetAgentStatus decode(const platform::Json& json);
    friend bool operator==(const WidgetAgentStatus&, const WidgetAgentStatus&) = default;
};

struct WidgetComputer {
    std::string id;
    std::string name;
    bool isOnline = false;
    std::int64_t waiting = 0;
    std::int64_t running = 0;
    std::vector<WidgetAgentStatus> agents;

    platform::Json encode() const;
    static WidgetComputer decode(const platform::Json& json);
    friend bool operator==(const WidgetComputer&, const WidgetComputer&) = default;
};

struct WidgetUsageSummary {
    std::optional<std::int64_t> todayTokens;
    std::optional<double> todayCostUSD;
    bool isLowerBound = false;
    std::optional<std::string> pricesAsOf;
    std::int64_t agentsWithData = 0;
    std::int64_t agentsExpected = 0;
    /// The last seven days, oldest first.
    std::optional<std::vector<WidgetDayTokens>> daily;

    platform::Json encode() const;
    static WidgetUsageSummary decode(const platform::Json& json);
    friend bool operator==(const WidgetUsageSummary&, const WidgetUsageSummary&) = default;
};

struct WidgetScheduledItem {
    std::string id;
    std::optional<std::string> agent;
    std::optional<std::string> label;
    WidgetTime fireAt;
    bool repeats = false;

    /// The label sanitised to `WidgetSnapshotPrivacy::maxLabelLength`.
    static WidgetScheduledItem make(std::string id, std::optional<std::string> agent,
                                    const std::optional<std::string>& label, WidgetTime fireAt, bool repeats);
    /// The label is the agent's name (or the localised "reminder" without an agent) and the repeat text
    /// after " · ".
    static WidgetScheduledItem scheduled(std::string id, const std::optional<std::string>& agentID,
                                         std::string_view repeatText, bool isOneShot, WidgetTime fireAt);

    platform::Json encode() const;
    static WidgetScheduledItem decode(const platform::Json& json);
    friend bool operator==(const WidgetScheduledItem&, const WidgetScheduledItem&) = default;
};

struct WidgetSnapshot {
    static constexpr std::int64_t currentSchemaVersion = 2;

    std::int64_t schemaVersion = currentSchemaVersion;
    WidgetTime generatedAt;
    std::int64_t computersOnline = 0;
    std::int64_t computersTotal = 0;
    std::int64_t waitingCount = 0;
    std::int64_t runningCount = 0;
    std::vector<WidgetComputer> computers;
    std::optional<WidgetUsageSummary> usage;
    std::optional<WidgetScheduledItem> nextScheduled;
    std::vector<WidgetApprovalItem> approvals;
    std::vector<WidgetSessionItem> sessions;

    /// Equal in every field but the build time.
    bool hasSameContent(const WidgetSnapshot& other) const;
    WidgetSnapshot withGeneratedAt(WidgetTime time) const;

    platform::Json encode() const;
    /// Throws platform::JsonError; any schema version is accepted and kept.
    static WidgetSnapshot decode(const platform::Json& json);
    friend bool operator==(const WidgetSnapshot&, const WidgetSnapshot&) = default;
};

} // namespace zentrova::widgets
