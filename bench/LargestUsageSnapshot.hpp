/*
 * Builds one usage snapshot in memory from fixed values, so that repeated calls of largest() give
 * equal data. Timestamps are offsets from the constant now, while the dates are literal strings
 * chosen to agree with it. day() turns the loop counter of the daily series into such a string.
 */
#pragma once
// The largest usage snapshot the usage benchmarks measure: eight agents, each with 50 sessions,
// 20 models, 14 day points and 3 quota windows, collected just before noon of 7 March 2026 in
// Shanghai.

#include "kit/Usage/UsageAgentID.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"

#include <chrono>
#include <string>

namespace zentrova::bench {

using namespace zentrova::kit;
using namespace std::chrono_literals;

// Noon of 7 March 2026 in Shanghai.
inline const auto now = UsageDate(std::chrono::seconds(1772856000));

// Meant for d from 1 to 14, which gives fourteen different days: 1 to 7 become 2026-03-01 to
// 2026-03-07, and 8 to 14 become 2026-02-22 to 2026-02-28 (14 + 8 is 22). A series built by
// counting d upwards is therefore not in date order, as the March days come first.
inline std::string day(int d) {
    return std::string("2026-0") + (d <= 7 ? "3-0" + std::to_string(d) : "2-" + std::to_string(14 + d));
}

inline UsageSnapshotV2 largest() {
    UsageSnapshotV2 s;
    s.machineId = "bench-machine";
    s.collectedAt = now - 2min;
    s.timeZone = "Asia/Shanghai";
    for (auto agent : UsageAgentID::connectable) {
        UsageAgentSection section;
        section.agent = std::string(agent);
        section.status = UsageAgentStatus::ok;
        section.observedAt = now - 1min;
        section.source = UsageSource{UsageSourceKind::localLog, std::string("reader"), std::nullopt,
                                     std::nullopt, std::nullopt};
        section.today = UsageTotalsV2{std::string("2026-03-07"), 10, 20, 30, 40, 0, 100, 3, 0.25, false};
        section.week = UsageTotalsV2{std::string("2026-03-01"), 100, 200, 300, 400, 0, 1000, 30, 2.5, false};
        section.pricesAsOf = "2026-03-01";
        for (int d = 1; d <= 14; ++d)
            section.series.push_back({"day", day(d), 1000 + d, 500 + d, d});
        for (int m = 0; m < 20; ++m)
            section.models.push_back(
                {"model-" + std::to_string(m), std::string("vendor"), 100 + m, 1, 10, 20, 30, 40, 0.5});
        // The sessions lie seven minutes apart, so the last one (i = 49) is 343 minutes before
        // now, and the 50 of them share seven project names.
        for (int i = 0; i < 50; ++i)
            section.sessions.push_back({"ref" + std::to_string(i), std::string("0123456789ab"),
                                        "project " + std::to_string(i % 7), now - std::chrono::minutes(7 * i),
                                        100 + i, 2, true});
        // The suffix is appended to the agent's name, which keeps window ids distinct between
        // agents; 10080 minutes are seven days.
        const std::pair<const char*, std::int64_t> windows[] = {
            {".five_hour", 300}, {".seven_day", 10080}, {".seven_day_opus", 10080}};
        for (const auto& [suffix, minutes] : windows) {
            UsageQuotaWindow w;
            w.id = section.agent + suffix;
            w.usedPercent = 85;
            w.windowMinutes = minutes;
            w.resetsAt = now + 2h;
            w.observedAt = now - 1min;
            w.source = UsageSource{UsageSourceKind::officialClient};
            section.windows.push_back(w);
        }
        s.agents.push_back(std::move(section));
    }
    return s;
}

} // namespace zentrova::bench
