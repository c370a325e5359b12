#include "app/Daemon/DaemonPromptOwnership.hpp"

#include "app/Daemon/DaemonLogText.hpp"

namespace zentrova::app {

std::set<std::string> DaemonPromptOwnership::ownedClaudeSessionIds(const std::vector<std::optional<std::string>>& ids) {
    std::set<std::string> owned;
    for (const auto& id : ids) {
        if (!id)
            continue;
        auto trimmed = DaemonLogText::trimWhiteSpaceAndNewlines(*id);
        if (!trimmed.empty())
            owned.insert(std::move(trimmed));
    }
    return owned;
}

} // namespace zentrova::app
