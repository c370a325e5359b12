#pragma once
// One day of the usage window's bar chart, with a segment per agent.

#include "kit/Usage/UsageDaySegment.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct UsageDayBar {
    /// The local day, "YYYY-MM-DD".
    std::string day{};
    /// "MM-dd" under the bar.
    std::string label{};
    std::optional<std::int64_t> tokens{};
    bool isLowerBound = false;
    std::vector<UsageDaySegment> segments{};
    bool isToday = false;

    const std::string& id() const { return day; }
    /// The token text; a lower bound is not marked here.
    std::string text() const;

    friend bool operator==(const UsageDayBar&, const UsageDayBar&) = default;
};

} // namespace zentrova::kit
