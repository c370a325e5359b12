#pragma once
// The marker that a relay session mirrors an agent session running in a terminal on this computer,
// carried in the session's metadata under "zentrovaMirror". Decoding is forgiving field by field: a
// bad value only gives that field its default.

#include "kit/Models/MirrorAgentKind.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct TerminalMirrorInfo {
    /// The metadata key the marker is stored under.
    static constexpr std::string_view metadataKey = "zentrovaMirror";
    static constexpr std::string_view terminalSource = "terminal";
    /// `runningSource` when the agent's own session registry confirmed the run.
    static constexpr std::string_view registrySource = "registry";
    static constexpr std::string_view codexAgent = "codex";
    static constexpr std::string_view dshAgent = "dsh";

    std::string source = "terminal";
    /// The native id of the mirrored session, whatever the agent.
    std::string claudeSessionId;
    bool readOnly = true;
    std::optional<std::string> runningSource;
    /// Agent id of the native session; absent means Claude Code.
    std::optional<std::string> agent;
    std::optional<bool> bridge;

    MirrorAgentKind kind() const { return MirrorAgentKind(agent); }
    /// Exactly "codex", case and blanks included.
    bool isCodex() const { return agent && *agent == codexAgent; }
    bool isDsh() const { return agent && *agent == dshAgent; }
    /// The marker as a JSON object, as it is encoded.
    platform::Json dictionary() const;

    friend bool operator==(const TerminalMirrorInfo&, const TerminalMirrorInfo&) = default;
};

/// Writes "source", "claudeSessionId" and "readOnly" always, the optional fields only when present.
void to_json(platform::Json& j, const TerminalMirrorInfo& v);
/// Throws JsonError only when the value is not an object.
void from_json(const platform::Json& j, TerminalMirrorInfo& v);

} // namespace zentrova::kit
