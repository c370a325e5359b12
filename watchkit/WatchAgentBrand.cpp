#include "watchkit/WatchAgentBrand.hpp"

#include "kit/Agents/KitText.hpp"
#include "watchkit/AgentBrandCatalog.hpp"
#include "watchkit/WatchKitResources.hpp"
#include "watchkit/WatchText.hpp"

namespace zentrova::watch {

namespace {

ResolvedAgentBrand brand(std::string_view agent) {
    return AgentBrandCatalog::resolve(std::string(agent), std::nullopt);
}

} // namespace

std::optional<std::string> WatchAgentBrand::iconAsset(std::string_view agent) {
    return brand(agent).assetName;
}

bool WatchAgentBrand::isTemplate(std::string_view agent) {
    return brand(agent).isTemplate;
}

std::string WatchAgentBrand::assetKey(std::string_view agent) {
    return brand(agent).id;
}

std::string WatchAgentBrand::monogram(std::string_view agent) {
    return AgentBrandCatalog::monogram(agent);
}

std::string WatchAgentBrand::shortName(std::string_view agent) {
    const std::string trimmed = kit::KitText::trimmed(agent);
    if (!trimmed.empty() && WatchText::lowercased(trimmed) != "unknown")
        return AgentBrandCatalog::resolve(trimmed, std::nullopt).displayName;
    return trWatch("智能体");
}

} // namespace zentrova::watch
