/*
 * Writes a marker as text; the int cast makes the key version print as a number, not as a
 * character.
 */
#include "kit/Crypto/SessionKeyMarker.hpp"

#include <ostream>

namespace zentrova::kit {

std::ostream& operator<<(std::ostream& out, const SessionKeyMarker& marker) {
    if (marker.isTombstone())
        return out << "tombstone";
    return out << "derived(kver: " << int(marker.kver()) << ", kid: " << platform::Hex::encode(marker.kid())
               << ")";
}

} // namespace zentrova::kit
