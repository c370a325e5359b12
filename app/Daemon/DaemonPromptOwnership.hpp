#pragma once
// Which Claude Code sessions the daemon drives, from the ids its session list reports.

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::app {

struct DaemonPromptOwnership {
    /// The present values, trimmed of white space and line breaks, without the empty ones.
    static std::set<std::string> ownedClaudeSessionIds(const std::vector<std::optional<std::string>>& ids);
};

} // namespace zentrova::app
