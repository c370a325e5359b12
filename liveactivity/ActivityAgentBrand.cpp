/*
 * Turns an agent's key and name into the logo key, tint and initial that a live activity shows, by
 * copying fields of the brand the catalogue resolves.
 */
#include "liveactivity/ActivityAgentBrand.hpp"

#include "platform/text/Text.hpp"
#include "watchkit/AgentBrandCatalog.hpp"

namespace zentrova::activity {

ActivityAgentBrand ActivityAgentBrand::resolve(std::string_view agentKey, std::string_view displayName) {
    const auto brand = watch::AgentBrandCatalog::resolve(std::string(agentKey), std::string(displayName));
    ActivityAgentBrand out;
    // A blank key leaves logoKey unset, while tint, template flag and monogram still come from
    // whatever brand the catalogue returned.
    if (!platform::text::trim(agentKey, platform::text::isSpaceOrNewline).empty())
        out.logoKey = brand.id;
    out.brandHex = brand.tintHex;
    out.isTemplate = brand.isTemplate;
    out.initial = brand.monogram;
    return out;
}

std::optional<std::string> ActivityAgentBrand::assetName(std::string_view key, double size) {
    const auto brand = watch::AgentBrandCatalog::resolve(std::string(key), std::nullopt);
    if (size <= 24 && brand.smallAssetName)
        return brand.smallAssetName;
    return brand.assetName;
}

} // namespace zentrova::activity
