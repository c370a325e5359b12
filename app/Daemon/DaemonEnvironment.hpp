#pragma once
// Keeps environment variables that belong to one agent session, or to an enclosing Claude Code
// session, out of a new daemon and out of the application itself.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace zentrova::app {

struct DaemonEnvironment {
    using Environment = std::map<std::string, std::string>;

    /// The markers set when the application itself was started inside a Claude Code session (7 keys).
    static const std::set<std::string>& inheritedClaudeSessionKeys();
    /// The agent-session keys and the inherited markers together (19 keys).
    static const std::set<std::string>& sessionScopedKeys();

    /// A copy without any session-scoped key, with ZENTROVA_BOOT_AGENT and ZENTROVA_EXPERIMENTAL "0".
    static Environment sanitized(const Environment& environment);
    /// Removes the inherited markers that are set from this process's environment and returns their
    /// names in ascending order.
    static std::vector<std::string> scrubInheritedClaudeSessionMarkers();
    /// This process's environment as a map.
    static Environment processEnvironment();
};

} // namespace zentrova::app
