/*
 * Hashes a row from its kind, title and raw text, the same fields the defaulted equality compares.
 */
#include "kit/Messages/HarnessRow.hpp"

#include "kit/Models/HashMix.hpp"

namespace zentrova::kit {

std::size_t HarnessRow::hash() const {
    std::size_t h = 0;
    records::hashMix(h, static_cast<std::size_t>(kind));
    records::hashMixValue(h, title);
    records::hashMixValue(h, rawText);
    return h;
}

} // namespace zentrova::kit
