#include "kit/Capabilities/CapabilityRPC.hpp"

#include "kit/Capabilities/CapabilityJSON.hpp"
#include "platform/Json.hpp"

#include <cmath>

namespace zentrova::kit {

namespace {

bool capabilityParametersCarryable(const platform::Json& value) {
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (value.is_binary() || value.is_discarded())
        return false;
    if (value.is_structured())
        for (const auto& element : value)
            if (!capabilityParametersCarryable(element))
                return false;
    return true;
}

} // namespace

std::string CapabilityRPC::json(const platform::Json& parameters) {
    if (!parameters.is_object() || !capabilityParametersCarryable(parameters))
        return "{}";
    try {
        return platform::json::writeCompact(parameters, platform::SlashEscaping::escaped);
    } catch (const std::exception&) {
        // Text that is not UTF-8 cannot be written.
        return "{}";
    }
}

void CapabilityRPC::checkAcknowledgement(std::string_view answer) {
    (void)CapabilityJSON::object(answer);
}

} // namespace zentrova::kit
