#pragma once
// The outcome of a schedule's last run as the computer reports it.

#include "platform/WireEnum.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zentrova::kit {

struct ScheduleResult {
    enum class Status { success, error, skipped };

    /// The longest summary kept, in user-perceived characters.
    static constexpr std::size_t summaryMaxLength = 120;

    Status status = Status::success;
    /// Epoch milliseconds.
    std::int64_t at = 0;
    std::optional<std::string> sessionId;
    std::optional<std::string> error;
    /// Why a run was skipped; "missed" when the computer was off at the time.
    std::optional<std::string> reason;
    std::optional<std::string> summary;

    /// White space of every kind collapsed to single spaces, both ends trimmed; nothing when no text
    /// is left; longer than summaryMaxLength cut to that length with a closing "…".
    static std::optional<std::string> normalizeSummary(const std::optional<std::string>& summary);

    friend bool operator==(const ScheduleResult&, const ScheduleResult&) = default;
};

inline constexpr auto scheduleResultStatusNames = platform::makeWireTable<ScheduleResult::Status>(
    std::pair{ScheduleResult::Status::success, "success"}, std::pair{ScheduleResult::Status::error, "error"},
    std::pair{ScheduleResult::Status::skipped, "skipped"});

inline std::string_view rawValue(ScheduleResult::Status status) {
    return scheduleResultStatusNames.name(status);
}
inline std::optional<ScheduleResult::Status> scheduleResultStatusFromRaw(std::string_view raw) {
    return scheduleResultStatusNames.parse(raw);
}

} // namespace zentrova::kit
