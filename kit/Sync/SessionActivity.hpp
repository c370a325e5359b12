#pragma once
// The latest live-activity report of one session, as the sync engine keeps it per session id.

#include <chrono>
#include <cstdint>

namespace zentrova::kit {

struct SessionActivity {
    bool active = false;
    /// The activity time the report carries, milliseconds since 1970.
    std::int64_t activeAt = 0;
    bool thinking = false;
    /// When the report arrived, by the local clock.
    std::chrono::system_clock::time_point receivedAt{};

    friend bool operator==(const SessionActivity&, const SessionActivity&) = default;
};

} // namespace zentrova::kit
