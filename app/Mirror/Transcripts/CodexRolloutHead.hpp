#pragma once
// The session facts at the start of a Codex rollout: thread id, working directory, origin, the first
// typed prompt, model and approval policy. An unreadable file gives the empty head.

#include <optional>
#include <string>

namespace zentrova::app {

struct CodexRolloutHead {
    std::optional<std::string> sessionId;
    std::optional<std::string> cwd;
    std::optional<std::string> originator;
    /// The session's source when Codex wrote it as text ("cli", "exec", …).
    std::optional<std::string> source;
    /// Codex wrote the source as an object; `sourceKind` is then its smallest key.
    bool sourceIsObject = false;
    std::optional<std::string> sourceKind;
    std::optional<std::string> threadSource;
    /// The first typed prompt that makes a usable title, as typed (not cleaned).
    std::optional<std::string> firstUserText;
    std::optional<std::string> model;
    std::optional<std::string> approvalPolicy;
    /// A user message carried the daemon's system marker.
    bool driverIsPelto = false;

    friend bool operator==(const CodexRolloutHead&, const CodexRolloutHead&) = default;
};

} // namespace zentrova::app
