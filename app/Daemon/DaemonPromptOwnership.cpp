/*
 * Collects session ids into a set, so ids that differ only in surrounding white space count once;
 * absent and blank entries name no session and are dropped.
 */
#include "app/Daemon/DaemonPromptOwnership.hpp"

#include "platform/text/Text.hpp"

namespace zentrova::app {

std::set<std::string>
DaemonPromptOwnership::ownedClaudeSessionIds(const std::vector<std::optional<std::string>>& ids) {
    std::set<std::string> owned;
    for (const auto& id : ids) {
        if (!id)
            continue;
        auto trimmed = platform::text::trim(*id, platform::text::isSpaceOrNewline);
        if (!trimmed.empty())
            owned.insert(std::move(trimmed));
    }
    return owned;
}

} // namespace zentrova::app
