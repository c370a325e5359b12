#pragma once
// The marker that a relay session mirrors an agent session running in a terminal on this computer,
// carried in the session's metadata under "zentrovaMirror". Decoding is forgiving field by field: a
// bad value only gives that field its default.

#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct TerminalMirrorInfo {
    std::string source = "terminal";
    /// The native id of the mirrored session, whatever the agent.
    std::string claudeSessionId;
    bool readOnly = true;
    std::optional<std::string> runningSource;
    /// Agent id of the native session; absent means Claude Code.
    std::optional<std::string> agent;
    std::optional<bool> bridge;

    friend bool operator==(const TerminalMirrorInfo&, const TerminalMirrorInfo&) = default;
};

/// Writes "source", "claudeSessionId" and "readOnly" always, the optional fields only when present.
void to_json(platform::Json& j, const TerminalMirrorInfo& v);
/// Throws JsonError only when the value is not an object.
void from_json(const platform::Json& j, TerminalMirrorInfo& v);

} // namespace zentrova::kit
