/*
 * Reads an agent's look from the shared brand catalogue on every call and caches nothing here. The
 * logo, tint and id functions share one lookup, while the monogram is asked of the catalogue
 * directly.
 */
#include "widgets/WidgetAgentBrand.hpp"

#include "watchkit/AgentBrandCatalog.hpp"

namespace zentrova::widgets::WidgetAgentBrand {

namespace {

// With std::nullopt as the second argument, the agent string is the only input the brand is
// resolved from.
watch::ResolvedAgentBrand widgetBrand(std::string_view agent) {
    return watch::AgentBrandCatalog::resolve(std::string(agent), std::nullopt);
}

} // namespace

std::string assetKey(std::string_view agent) {
    return widgetBrand(agent).id;
}

std::optional<std::string> iconAsset(std::string_view agent, double size) {
    return widgetBrand(agent).assetNameForSize(size);
}

bool isTemplate(std::string_view agent) {
    return widgetBrand(agent).isTemplate;
}

std::uint32_t badgeHex(std::string_view agent) {
    return widgetBrand(agent).tintHex;
}

std::string initial(std::string_view agent) {
    return watch::AgentBrandCatalog::monogram(agent);
}

std::vector<std::string> knownBrandKeys() {
    std::vector<std::string> keys;
    for (const auto& entry : watch::AgentBrandCatalog::entries())
        if (entry.assetName)
            keys.push_back(entry.id);
    return keys;
}

} // namespace zentrova::widgets::WidgetAgentBrand
