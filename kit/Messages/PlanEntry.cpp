/*
 * Mixes the same four fields that equality compares, so equal entries get equal hashes.
 */
#include "kit/Messages/PlanEntry.hpp"

#include "kit/Models/HashMix.hpp"

namespace zentrova::kit {

std::size_t PlanEntry::hash() const {
    std::size_t h = 0;
    records::hashMixValue(h, id);
    records::hashMixValue(h, content);
    records::hashMix(h, static_cast<std::size_t>(status));
    records::hashMixValue(h, priority);
    return h;
}

} // namespace zentrova::kit
