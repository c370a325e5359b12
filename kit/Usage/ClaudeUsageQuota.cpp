/*
 * Two passes turn raw reports into snapshot changes. The merge first picks one report per machine,
 * then visits each chosen report and works on a copy of that machine's snapshot. The copy goes
 * back into the map after a section was added or its windows were open to replacement, so a
 * skipped machine keeps its snapshot untouched. Both passes and the window conversion require a
 * capture time of at least 1.
 */
#include "kit/Usage/ClaudeUsageQuota.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::kit {

namespace {

// With nanosecond ticks the limit becomes 9e18, just under the 64-bit maximum of about 9.22e18, so
// the cast below cannot overflow.
UsageDate fromUnixMs(std::int64_t ms) {
    // Reports from further than the clock holds are clamped to its range rather than wrapped.
    constexpr std::int64_t limit = 9'000'000'000'000;
    return UsageDate(std::chrono::duration_cast<UsageDate::duration>(
        std::chrono::milliseconds(std::clamp<std::int64_t>(ms, -limit, limit))));
}

} // namespace

std::vector<UsageQuotaWindow> ClaudeUsageQuota::windows(const AgentUsageLimits& limits) {
    std::vector<UsageQuotaWindow> out;
    if (!limits.capturedAt || *limits.capturedAt < 1)
        return out;
    const auto observed = fromUnixMs(*limits.capturedAt);
    if (!limits.windows)
        return out;
    for (const auto& limit : *limits.windows) {
        // The id becomes part of the window's own id, so an entry without one is dropped while the
        // others still go through.
        if (!limit.id || limit.id->empty())
            continue;
        UsageQuotaWindow w;
        w.id = std::string(windowPrefix) + *limit.id;
        // A utilization that is not finite or lies outside 0 to 100 costs just the percentage; the
        // window is still listed with its id and reset time.
        if (limit.utilization && std::isfinite(*limit.utilization) && *limit.utilization >= 0 &&
            *limit.utilization <= 100)
            w.usedPercent = limit.utilization;
        // Lengths are in minutes: 5 * 60 = 300 and 7 * 24 * 60 = 10080. Other ids leave the length
        // unset.
        if (*limit.id == "five_hour")
            w.windowMinutes = 300;
        else if (*limit.id == "seven_day")
            w.windowMinutes = 10080;
        if (limit.resetsAt && *limit.resetsAt >= 1)
            w.resetsAt = fromUnixMs(*limit.resetsAt);
        w.observedAt = observed;
        w.source = UsageSource{UsageSourceKind::officialClient, std::nullopt, std::nullopt, std::string(via),
                               std::nullopt};
        out.push_back(std::move(w));
    }
    return out;
}

std::map<std::string, UsageSnapshotV2>
ClaudeUsageQuota::merging(const std::vector<Observation>& observations,
                          std::map<std::string, UsageSnapshotV2> snapshots) {
    // The pointers refer into `observations`, which outlives this map and must not be changed
    // while they are in use.
    std::map<std::string, const Observation*> latest;
    for (const auto& o : observations) {
        if (o.machineID.empty() || !o.limits.capturedAt || *o.limits.capturedAt < 1)
            continue;
        auto& kept = latest[o.machineID];
        // A machine seen for the first time gets a null pointer from operator[]. The strict
        // comparison lets the earlier of two reports with equal capture times win.
        if (!kept || *o.limits.capturedAt > *kept->limits.capturedAt)
            kept = &o;
    }
    for (const auto& [machine, observation] : latest) {
        auto found = snapshots.find(machine);
        UsageSnapshotV2 snapshot;
        if (found != snapshots.end()) {
            snapshot = found->second;
        } else {
            snapshot.schemaVersion = 2;
            snapshot.machineId = machine;
            snapshot.collectedAt = fromUnixMs(*observation->limits.capturedAt);
        }
        // A snapshot filed under a key other than its own machine id is left as it is.
        if (snapshot.machineId != machine)
            continue;
        auto section = std::find_if(snapshot.agents.begin(), snapshot.agents.end(),
                                    [](const auto& s) { return s.agent == agent; });
        if (section == snapshot.agents.end()) {
            UsageAgentSection added;
            added.agent = std::string(agent);
            // The section holds quota windows but no token totals, so hasData() stays false for
            // it. It is added even when the report yields no windows.
            added.status = UsageAgentStatus::noSource;
            added.windows = windows(observation->limits);
            snapshot.agents.push_back(std::move(added));
            snapshots[machine] = std::move(snapshot);
            continue;
        }
        // An empty window list also counts as stale here, because all_of is true for an empty
        // range. A window without a stale flag counts as fresh, and one such window keeps the
        // whole list.
        const bool onlyStale = std::all_of(section->windows.begin(), section->windows.end(),
                                           [](const auto& w) { return w.stale.value_or(false); });
        if (!onlyStale)
            continue;
        auto derived = windows(observation->limits);
        // A report without usable windows must not wipe the stale ones that are still there.
        if (!derived.empty())
            section->windows = std::move(derived);
        snapshots[machine] = std::move(snapshot);
    }
    return snapshots;
}

} // namespace zentrova::kit
