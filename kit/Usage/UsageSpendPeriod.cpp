/*
 * Maps each period to its Chinese text and passes that through UsageLanguage::text.
 */
#include "kit/Usage/UsageSpendPeriod.hpp"

#include "kit/Usage/UsageLanguage.hpp"

namespace zentrova::kit {

std::string title(UsageSpendPeriod period) {
    switch (period) {
    case UsageSpendPeriod::today:
        return UsageLanguage::text("今天");
    case UsageSpendPeriod::week:
        return UsageLanguage::text("近 7 天");
    case UsageSpendPeriod::month:
        // Leaves the switch for the final return, so every path returns a title.
        break;
    }
    return UsageLanguage::text("近 30 天");
}

} // namespace zentrova::kit
