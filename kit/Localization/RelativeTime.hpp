#pragma once
// A moment relative to now in the interface language: "刚刚" within a minute either way, else the
// CLDR relative-time wording ("5 minutes ago", "3天后").

#include <chrono>
#include <string>

namespace zentrova::kit {

struct RelativeTime {
    static std::string string(std::chrono::system_clock::time_point date,
                              std::chrono::system_clock::time_point now);
};

} // namespace zentrova::kit
