#include "kit/Capabilities/CapabilityChip.hpp"

#include "kit/Localization/KitResources.hpp"
#include "kit/Models/HashMix.hpp"

namespace zentrova::kit {

std::string CapabilityChip::label() const {
    if (confirmed)
        return title;
    return KitResources::tr("%@ · 未确认", {TextArgument(title)});
}

std::size_t CapabilityChip::hash() const {
    return records::hashFields(title, confirmed);
}

} // namespace zentrova::kit
