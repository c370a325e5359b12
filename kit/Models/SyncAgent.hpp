#pragma once
// The agent kinds that the sync layer knows, written as their raw words.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class SyncAgent { codex, claude, openclaw, opencode, hermes, kimi, dsh, unknown };

inline constexpr auto syncAgentWire = platform::makeWireTable<SyncAgent>(
    std::pair{SyncAgent::codex, "codex"}, std::pair{SyncAgent::claude, "claude"},
    std::pair{SyncAgent::openclaw, "openclaw"}, std::pair{SyncAgent::opencode, "opencode"},
    std::pair{SyncAgent::hermes, "hermes"}, std::pair{SyncAgent::kimi, "kimi"},
    std::pair{SyncAgent::dsh, "dsh"}, std::pair{SyncAgent::unknown, "unknown"});

/// The kind whose raw word is exactly `text` (case-sensitive); nothing otherwise.
inline std::optional<SyncAgent> syncAgent(std::string_view text) {
    return syncAgentWire.parse(text);
}

} // namespace zentrova::kit
