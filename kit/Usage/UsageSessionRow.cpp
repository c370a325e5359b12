/*
 * Formats a session row's token count through UsageNumberFormat, handing on an absent count as
 * well.
 */
#include "kit/Usage/UsageSessionRow.hpp"

#include "kit/Usage/UsageNumberFormat.hpp"

namespace zentrova::kit {

std::string UsageSessionRow::tokensText() const {
    return UsageNumberFormat::tokens(tokens);
}

} // namespace zentrova::kit
