#pragma once
// What the session search knows of one session before its fields are folded.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct SessionSummary;

struct SessionSearchDocument {
    std::string sessionId;
    std::string title;
    std::optional<std::string> projectName;
    /// Working directory of the session.
    std::optional<std::string> projectPath;
    /// Display name of the agent kind.
    std::string agentName;
    /// Identifier of the agent kind ("codex", "claude", …).
    std::string agentKey;
    std::optional<std::string> agentFlavor;
    /// Summary texts of the session, one per line.
    std::optional<std::string> summaryText;
    /// Milliseconds since 1970.
    std::int64_t updatedAt = 0;
    std::optional<std::string> computerName;

    /// The document of a listed session: its custom title over its title, the given project name or
    /// else the last name of the repository root of its path, its summary, first user and last agent
    /// texts one per line.
    static SessionSearchDocument from(const SessionSummary& summary,
                                      const std::optional<std::string>& projectName = std::nullopt,
                                      const std::optional<std::string>& computerName = std::nullopt);

    friend bool operator==(const SessionSearchDocument&, const SessionSearchDocument&) = default;
};

} // namespace zentrova::kit
