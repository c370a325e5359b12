#pragma once
// The provider column of the first schema's subagent_run table, which a later migration drops.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class SubagentRunProvider { claude, codex, acp, generic };

template <>
struct KXDBStringEnumTraits<SubagentRunProvider> {
    static constexpr std::string_view typeName = "SubagentRunProvider";
    static constexpr auto table = platform::makeWireTable<SubagentRunProvider>(
        std::pair{SubagentRunProvider::claude, "claude"}, std::pair{SubagentRunProvider::codex, "codex"},
        std::pair{SubagentRunProvider::acp, "acp"}, std::pair{SubagentRunProvider::generic, "generic"});
};

} // namespace zentrova::db
