#include "kit/Capabilities/CustomAcpBackend.hpp"

#include "kit/Capabilities/CapabilityJSON.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

std::optional<CustomAcpBackend> CustomAcpBackend::parse(const platform::Json& object) {
    const auto at = [&](std::string_view key) { return CapabilityJSON::member(object, key); };
    auto id = CapabilityJSON::string(at("id"));
    auto name = CapabilityJSON::string(at("name"));
    if (!id || !name)
        return std::nullopt;
    auto command = CapabilityJSON::string(at("command"));
    if (!command)
        command = CapabilityJSON::string(at("resolvedCommand"));
    const platform::Json* capabilities = at("capabilities");
    return CustomAcpBackend{.id = std::move(*id),
                            .name = std::move(*name),
                            .command = command.value_or(""),
                            .args = CapabilityJSON::strings(at("args")),
                            .verifiedAt = CapabilityJSON::int64(at("verifiedAt")),
                            .chips = capabilities != nullptr && capabilities->is_object()
                                         ? CapabilityChip::chips(*capabilities)
                                         : std::vector<CapabilityChip>{}};
}

} // namespace zentrova::kit
