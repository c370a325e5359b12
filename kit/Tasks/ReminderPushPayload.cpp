/*
 * Extracts the trailing number of a reminder push's message id and returns the caller's fallback
 * as soon as one parsing step fails.
 */
#include "kit/Tasks/ReminderPushPayload.hpp"

#include <charconv>

namespace zentrova::kit::ReminderPushPayload {

std::int64_t fireTime(const std::optional<std::string>& messageID, std::int64_t fallback) {
    if (!messageID || !messageID->starts_with(messageIDPrefix))
        return fallback;
    const std::string_view rest = std::string_view(*messageID).substr(messageIDPrefix.size());
    // Searching from the right skips dashes inside the schedule id: "reminder-a-b-1700" gives
    // 1700.
    const auto dash = rest.rfind('-');
    if (dash == std::string_view::npos)
        return fallback;
    std::string_view tail = rest.substr(dash + 1);
    // std::from_chars accepts no leading plus sign.
    if (tail.starts_with('+'))
        tail.remove_prefix(1);
    if (tail.empty())
        return fallback;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(tail.data(), tail.data() + tail.size(), value);
    if (error != std::errc() || end != tail.data() + tail.size())
        return fallback;
    return value;
}

} // namespace zentrova::kit::ReminderPushPayload
