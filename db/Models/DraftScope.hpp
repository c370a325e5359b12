/*
 * Ties each place that unsent input can belong to with the text stored in draft.scope; newTask is
 * stored as new_task. The scope{} in Draft starts as conversation, the first enumerator.
 */
#pragma once
// Where unsent input belongs (draft.scope).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class DraftScope { conversation, newTask, terminal };

template <>
struct KXDBStringEnumTraits<DraftScope> {
    static constexpr std::string_view typeName = "DraftScope";
    static constexpr auto table = platform::makeWireTable<DraftScope>(
        std::pair{DraftScope::conversation, "conversation"}, std::pair{DraftScope::newTask, "new_task"},
        std::pair{DraftScope::terminal, "terminal"});
};

} // namespace zentrova::db
