#pragma once
// The session an injector operation acts on: the agent's own session id, the project directory as the
// caller recorded it (compared only in canonical form), the agent, and optionally a process the caller
// already tied to the session, which resolution then only confirms.

#include "app/Sessions/PinnedProcess.hpp"
#include "app/Sessions/TerminalAgent.hpp"

#include <optional>
#include <string>

namespace zentrova::app {

struct TerminalInjectTarget {
    std::string claudeSessionId;
    std::string cwd;
    TerminalAgent agent;
    std::optional<PinnedProcess> pinned;

    /// Agents compare by id.
    friend bool operator==(const TerminalInjectTarget& a, const TerminalInjectTarget& b) {
        return a.claudeSessionId == b.claudeSessionId && a.cwd == b.cwd && a.agent == b.agent &&
               a.pinned == b.pinned;
    }
};

} // namespace zentrova::app
