#pragma once
// The kind of agent harness that reported a sub-agent run.

#include "platform/WireEnum.hpp"

#include <string_view>

namespace zentrova::kit {

enum class SubagentSource { claude, codex, acp, generic };

inline constexpr auto subagentSourceNames = platform::makeWireTable<SubagentSource>(
    std::pair{SubagentSource::claude, "claude"}, std::pair{SubagentSource::codex, "codex"},
    std::pair{SubagentSource::acp, "acp"}, std::pair{SubagentSource::generic, "generic"});

/// The case of an exact raw value; `generic` for any other text.
constexpr SubagentSource subagentSource(std::string_view raw) {
    return subagentSourceNames.parse(raw).value_or(SubagentSource::generic);
}

} // namespace zentrova::kit
