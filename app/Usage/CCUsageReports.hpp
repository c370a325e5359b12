#pragma once
// The outputs of one collection by the usage report tool: its version and the daily, session and
// active-block reports as the tool printed them (JSON, read elsewhere).

#include <optional>
#include <string>

namespace zentrova::app {

struct CCUsageReports {
    std::optional<std::string> version;
    std::string daily;
    std::string sessions;
    std::string blocks;
    friend bool operator==(const CCUsageReports&, const CCUsageReports&) = default;
};

} // namespace zentrova::app
