/*
 * Tests a session's flavour; "Hermes-Zent" passes, while none at all gives false.
 */
#include "domain/Zent/ZentSessionFlavor.hpp"

#include "platform/text/Text.hpp"

namespace zentrova::domain {

bool ZentSessionFlavor::isZent(const std::optional<std::string>& flavor) {
    return flavor && platform::text::lowercased(*flavor) == hermesZent;
}

} // namespace zentrova::domain
