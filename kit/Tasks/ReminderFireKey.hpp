#pragma once
// One reminder firing that a push has already delivered, so the local fallback for it is not shown.

#include "platform/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::kit {

struct ReminderFireKey {
    /// Two fire times of one schedule at most this far apart are the same firing.
    static constexpr std::int64_t toleranceMs = 120000;

    std::string computerId;
    std::string scheduleId;
    /// Epoch milliseconds.
    std::int64_t fireTime = 0;

    bool covers(const std::string& computer, const std::string& schedule, std::int64_t time,
                std::int64_t tolerance = toleranceMs) const;
    static bool any(const std::vector<ReminderFireKey>& keys, const std::string& computer,
                    const std::string& schedule, std::int64_t time, std::int64_t tolerance = toleranceMs);

    platform::Json encode() const;
    /// Throws platform::JsonError for a missing or ill-typed member.
    static ReminderFireKey decode(const platform::Json& object);

    friend bool operator==(const ReminderFireKey&, const ReminderFireKey&) = default;
};

} // namespace zentrova::kit

template <>
struct std::hash<zentrova::kit::ReminderFireKey> {
    std::size_t operator()(const zentrova::kit::ReminderFireKey& key) const;
};
