#include "app/Push/MirrorAgent.hpp"

#include "platform/text/Text.hpp"
#include "watchkit/AgentBrandCatalog.hpp"

namespace zentrova::app {

MirrorAgent::MirrorAgent(const std::string& givenFlavor, const std::optional<std::string>& givenName)
    : flavor(platform::text::lowercased(givenFlavor)) {
    if (const auto brand = watch::AgentBrandCatalog::spec(flavor)) {
        displayName = brand->displayName;
        return;
    }
    if (givenName) {
        const auto trimmed = platform::text::trim(*givenName, platform::text::isWhiteSpace);
        if (!trimmed.empty()) {
            displayName = trimmed;
            return;
        }
    }
    if (flavor.empty()) {
        return;
    }
    const auto characters = platform::text::characters(flavor);
    displayName = platform::text::uppercased(characters.front()) + flavor.substr(characters.front().size());
}

const MirrorAgent& MirrorAgent::claude() {
    static const MirrorAgent agent("claude");
    return agent;
}

const MirrorAgent& MirrorAgent::codex() {
    static const MirrorAgent agent("codex");
    return agent;
}

const MirrorAgent& MirrorAgent::dsh() {
    static const MirrorAgent agent("dsh");
    return agent;
}

} // namespace zentrova::app
