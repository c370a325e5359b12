#pragma once
// Paid usage beyond an agent plan's quota, with its own limit and period.

#include "kit/Usage/UsageDate.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageExtraUsage {
    std::optional<double> usedUSD{};
    std::optional<double> limitUSD{};
    /// The period the limit applies to, as the source names it.
    std::optional<std::string> period{};
    std::optional<UsageDate> resetsAt{};

    /// Throws JsonError only for a value that is not an object.
    static UsageExtraUsage decode(const platform::Json& json);
    platform::Json encode() const;

    friend bool operator==(const UsageExtraUsage&, const UsageExtraUsage&) = default;
};

} // namespace zentrova::kit
