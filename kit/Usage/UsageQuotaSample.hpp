#pragma once
// One stored sample of a quota window's used share.

#include "kit/Usage/UsageDate.hpp"

#include <string>

namespace zentrova::kit {

struct UsageQuotaSample {
    /// The quota window's id; several samples share it.
    std::string id{};
    UsageDate at{};
    double usedPercent = 0;

    friend bool operator==(const UsageQuotaSample&, const UsageQuotaSample&) = default;
};

} // namespace zentrova::kit
