#pragma once
// What the usage collector shows of itself: switched on, running, the last published snapshot's time,
// today's fresh tokens of the last run and the message of the last failed run.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app {

struct UsageReportStatus {
    bool enabled = true;
    bool isRunning = false;
    std::optional<std::chrono::system_clock::time_point> lastReportAt{};
    std::optional<std::int64_t> todayTokens{};
    std::optional<std::string> errorMessage{};
    friend bool operator==(const UsageReportStatus&, const UsageReportStatus&) = default;
};

} // namespace zentrova::app
