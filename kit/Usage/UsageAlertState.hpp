#pragma once
// What the usage alerts have already raised: the highest quota threshold per window instance until the
// instance ends, and the daily cost keys of today. The caller keeps it between evaluations.

#include "kit/Usage/UsageDate.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zentrova::kit {

struct UsageAlertState {
    /// Window identity to the highest threshold alerted (80 or 90).
    std::map<std::string, std::int64_t> quotaHighest{};
    /// Window identity to the end of the instance; later entries are dropped.
    std::map<std::string, UsageDate> quotaExpiry{};
    std::vector<std::string> costKeys{};

    /// Strict: a value that is no object, a missing key or a member of the wrong kind throws JsonError
    /// and nothing is read. Dates are seconds since 2001-01-01 00:00:00 UTC.
    static UsageAlertState decode(const platform::Json& json);
    /// All three keys, always.
    platform::Json encode() const;

    friend bool operator==(const UsageAlertState&, const UsageAlertState&) = default;
};

} // namespace zentrova::kit
