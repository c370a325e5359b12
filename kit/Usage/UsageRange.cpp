/*
 * Looks up the title of a range through UsageLanguage; any value but seven gets the 14-day text.
 */
#include "kit/Usage/UsageRange.hpp"

#include "kit/Usage/UsageLanguage.hpp"

namespace zentrova::kit {

std::string title(UsageRange range) {
    return UsageLanguage::text(range == UsageRange::seven ? "7 天" : "14 天");
}

} // namespace zentrova::kit
