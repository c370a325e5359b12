#pragma once
// The schedule that the always-on assistant announces when its schedule-creating tool succeeds, read
// from that tool's raw result text. Outside text: whatever breaks a rule gives no schedule, silently.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::domain {

struct ZentScheduleCreated {
    /// The assistant's tool whose result announces a created schedule.
    static constexpr std::string_view toolName = "cronjob";

    std::string jobID;
    std::string name;
    std::string schedule;
    std::optional<std::string> repeatText;
    std::optional<std::chrono::system_clock::time_point> nextRunAt;

    /// The schedule that a successful "cronjob" result names; nothing for another tool (case-sensitive),
    /// no result, text that is not a JSON object, no success, an empty "job_id" or "message", no "job"
    /// object, or an empty name or schedule. "name", "schedule", "repeat" and "next_run_at" are taken
    /// from the result first and from its "job" second; an unreadable date leaves only `nextRunAt` out.
    static std::optional<ZentScheduleCreated> parse(std::string_view toolName,
                                                    const std::optional<std::string>& resultRaw);
    std::size_t hash() const;
    friend bool operator==(const ZentScheduleCreated&, const ZentScheduleCreated&) = default;
};

} // namespace zentrova::domain

template <>
struct std::hash<zentrova::domain::ZentScheduleCreated> {
    std::size_t operator()(const zentrova::domain::ZentScheduleCreated& v) const noexcept { return v.hash(); }
};
