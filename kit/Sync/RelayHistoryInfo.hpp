#pragma once
// A summary of a session's history on its computer.

#include <cstdint>
#include <string>

namespace zentrova::kit {

struct RelayHistoryInfo {
    std::string sessionId;
    std::string agent;
    std::string source;
    std::int64_t records = 0;
    std::int64_t bytes = 0;

    friend bool operator==(const RelayHistoryInfo&, const RelayHistoryInfo&) = default;
};

} // namespace zentrova::kit
