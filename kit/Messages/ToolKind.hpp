#pragma once
// A coarse kind of a tool, from its exact (case-sensitive) name.

#include "platform/WireEnum.hpp"

#include <string_view>

namespace zentrova::kit {

enum class ToolKind { command, read, list, edit, search, find, fetch, subagent, other };

inline constexpr auto toolKindNames = platform::makeWireTable<ToolKind>(
    std::pair{ToolKind::command, "command"}, std::pair{ToolKind::read, "read"},
    std::pair{ToolKind::list, "list"}, std::pair{ToolKind::edit, "edit"},
    std::pair{ToolKind::search, "search"}, std::pair{ToolKind::find, "find"},
    std::pair{ToolKind::fetch, "fetch"}, std::pair{ToolKind::subagent, "subagent"},
    std::pair{ToolKind::other, "other"});

/// The kind of a tool name; `other` for a name outside the table.
ToolKind toolKind(std::string_view toolName);

} // namespace zentrova::kit
