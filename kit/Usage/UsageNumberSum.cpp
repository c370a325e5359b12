/*
 * Puts "≥" before the three-digit token text when the sum is incomplete.
 */
#include "kit/Usage/UsageNumberSum.hpp"

#include "kit/Usage/UsageNumberFormat.hpp"

namespace zentrova::kit {

std::string UsageNumberSum::text() const {
    return (isLowerBound ? "≥" : "") + UsageNumberFormat::tokens(tokens, 3);
}

} // namespace zentrova::kit
