#pragma once
// One agent's share of a day bar of the usage window.

#include <cstdint>
#include <string>

namespace zentrova::kit {

struct UsageDaySegment {
    std::string agent{};
    std::int64_t tokens = 0;
    bool isLowerBound = false;

    const std::string& id() const { return agent; }
    friend bool operator==(const UsageDaySegment&, const UsageDaySegment&) = default;
};

} // namespace zentrova::kit
