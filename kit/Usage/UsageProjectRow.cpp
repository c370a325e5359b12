/*
 * Passes the row's optional token count, present or not, to the shared formatter.
 */
#include "kit/Usage/UsageProjectRow.hpp"

#include "kit/Usage/UsageNumberFormat.hpp"

namespace zentrova::kit {

std::string UsageProjectRow::tokensText() const {
    return UsageNumberFormat::tokens(tokens);
}

} // namespace zentrova::kit
