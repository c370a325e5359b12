#pragma once
// The fire time a reminder push carries in its message id ("reminder-<schedule id>-<epoch ms>").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit::ReminderPushPayload {

inline constexpr std::string_view messageIDPrefix = "reminder-";

/// The number after the last "-" of a reminder message id, whatever dashes the schedule id holds;
/// the fallback for any id that carries none.
std::int64_t fireTime(const std::optional<std::string>& messageID, std::int64_t fallback);

} // namespace zentrova::kit::ReminderPushPayload
