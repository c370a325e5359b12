#pragma once
// The second format of a computer's usage report: per agent, its token and cost totals, daily series,
// models, sessions, activity block, quota windows, credits and extra usage. Collection, the local
// store, publication under "usage.v2." followed by the machine id, and every reader share it. Decoding
// is tolerant: only the three identifying members can fail a document, and a list drops only the
// elements that fail.

#include "kit/Usage/UsageAgentSection.hpp"
#include "kit/Usage/UsageDate.hpp"
#include "platform/JsonFwd.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct UsageSnapshot;

struct UsageSnapshotV2 {
    struct Collector {
        /// "ZentrovaMac" for this application.
        std::optional<std::string> app{};
        std::optional<std::string> build{};

        static Collector decode(const platform::Json& json);
        platform::Json encode() const;
        friend bool operator==(const Collector&, const Collector&) = default;
    };

    static constexpr std::int64_t currentSchemaVersion = 2;
    static constexpr std::string_view keyPrefix = "usage.v2.";
    /// The largest canonical JSON of one published snapshot.
    static constexpr std::int64_t maxPlaintextBytes = 65536;
    static constexpr std::size_t maxSessionsPerAgent = 50;
    static constexpr std::size_t maxSeriesDays = 14;
    static constexpr std::size_t maxModelsPerAgent = 20;
    static constexpr std::chrono::seconds staleAfter{900};
    static constexpr std::chrono::seconds windowStaleAfter{21600};

    std::int64_t schemaVersion = currentSchemaVersion;
    std::string machineId{};
    UsageDate collectedAt{};
    /// The zone in which the collector cut local days.
    std::optional<std::string> timeZone{};
    std::optional<Collector> collector{};
    std::vector<UsageAgentSection> agents{};

    /// "usage.v2." followed by the machine id, unchanged.
    static std::string key(std::string_view machineId);
    /// The id of a "usage.v2." key that is longer than the prefix.
    static std::optional<std::string> machineIdFromKey(std::string_view key);
    /// The first section of the agent, or nothing.
    const UsageAgentSection* section(std::string_view agent) const;
    /// True when more than `after` has passed since `collectedAt`.
    bool isStale(UsageDate now, std::chrono::duration<double> after = staleAfter) const;

    /// The copy every consumer relies on: valid, distinct agent ids; day series of distinct days,
    /// sorted, the 14 newest; at most 20 models and 50 sessions; only plausible quota windows; no
    /// negative counts, no negative or non-finite money; cleaned texts; a zone the database knows.
    UsageSnapshotV2 normalized() const;
    /// What `normalized` gives for the sections' ids, statuses, quota windows, today's totals and
    /// price days, with every other field of the sections left empty: the budget alerts read only
    /// these, and the rest costs most of the work.
    UsageSnapshotV2 normalizedForAlerts() const;
    /// The normalised snapshot cut down, in a fixed order of sacrifices, until its canonical JSON is
    /// at most `limit` bytes: sessions to 10, models to 5, series to 7 days, then sections replaced by
    /// truncated ones from the last. The result of the last step may still be larger.
    UsageSnapshotV2 fitting(std::int64_t limit) const;
    /// Bytes of the canonical JSON; the largest 64-bit integer when the snapshot has no JSON form.
    std::int64_t encodedSize() const;

    /// A first-format snapshot as the section of the agent "claude" (not normalised).
    static UsageAgentSection claudeSection(const UsageSnapshot& v1);
    /// A first-format snapshot in this form: its one section from `claudeSection`.
    static UsageSnapshotV2 fromV1(const UsageSnapshot& v1);

    /// Throws JsonError when the value is no object, or "schemaVersion" (an integer), "machineId"
    /// (text) or "collectedAt" (a date; "Invalid date " and the text for one it cannot read) is missing
    /// or of another kind. Any schema version is read.
    static UsageSnapshotV2 decode(const platform::Json& json);
    /// Absent fields are left out; "agents" is always written. Throws JsonError for a number that is
    /// not finite.
    platform::Json encode() const;

    friend bool operator==(const UsageSnapshotV2&, const UsageSnapshotV2&) = default;
};

} // namespace zentrova::kit
