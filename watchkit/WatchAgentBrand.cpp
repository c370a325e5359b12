/*
 * Answers each question about an agent's look by asking the brand catalog anew, keeping no result
 * between calls.
 */
#include "watchkit/WatchAgentBrand.hpp"

#include "platform/text/Text.hpp"
#include "watchkit/AgentBrandCatalog.hpp"
#include "watchkit/WatchKitResources.hpp"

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

// The name is trimmed before both tests, so " Unknown " also gets the localised fallback.
// Lowercasing serves the comparison only; the catalog receives the trimmed name in its own case.
std::string WatchAgentBrand::shortName(std::string_view agent) {
    const std::string trimmed = platform::text::trim(agent, platform::text::isWhiteSpace);
    if (!trimmed.empty() && platform::text::lowercased(trimmed) != "unknown")
        return AgentBrandCatalog::resolve(trimmed, std::nullopt).displayName;
    return trWatch("智能体");
}

} // namespace zentrova::watch
