#pragma once
// One Claude Code session registry entry whose process was checked to be a running Claude Code.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app {

struct ClaudeRegistryEntry {
    std::int32_t pid = 0;
    std::string sessionId;
    std::optional<std::string> cwd;
    friend bool operator==(const ClaudeRegistryEntry&, const ClaudeRegistryEntry&) = default;
};

} // namespace zentrova::app
