/*
 * Turns the bar's optional token count into text; an absent count becomes a dash.
 */
#include "kit/Usage/UsageDayBar.hpp"

#include "kit/Usage/UsageNumberFormat.hpp"

namespace zentrova::kit {

std::string UsageDayBar::text() const {
    return UsageNumberFormat::tokens(tokens);
}

} // namespace zentrova::kit
