#pragma once
// A schedule as a paired computer keeps it. This side only mirrors it: a schedule changes by being
// replaced with the copy the computer's answer carries.

#include "kit/Tasks/ScheduleKind.hpp"
#include "kit/Tasks/ScheduleResult.hpp"
#include "kit/Tasks/ScheduleRule.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct Schedule {
    std::string id;
    ScheduleKind kind = ScheduleKind::agent;
    std::optional<std::string> agent;
    std::optional<std::string> projectPath;
    std::string prompt;
    ScheduleRule rule;
    bool enabled = true;
    /// Epoch milliseconds.
    std::optional<std::int64_t> lastRun;
    std::optional<std::int64_t> nextRun;
    std::optional<ScheduleResult> lastResult;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;

    friend bool operator==(const Schedule&, const Schedule&) = default;
};

} // namespace zentrova::kit
