#pragma once
// The small bar of the status item: the tightest window's used share and tone.

#include "kit/Usage/UsageQuotaTone.hpp"

namespace zentrova::kit {

struct UsageMenuBarBar {
    double usedPercent = 0;
    UsageQuotaTone tone = UsageQuotaTone::unknown;

    friend bool operator==(const UsageMenuBarBar&, const UsageMenuBarBar&) = default;
};

} // namespace zentrova::kit
