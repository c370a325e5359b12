#pragma once
// Which composer a draft belongs to. The store writes only the first two; "terminal" exists because
// the table admits it.

#include "platform/WireEnum.hpp"

namespace zentrova::store {

enum class DraftScope { conversation, newTask, terminal };

inline constexpr auto draftScopeWire = platform::makeWireTable<DraftScope>(
    std::pair{DraftScope::conversation, "conversation"}, std::pair{DraftScope::newTask, "new_task"},
    std::pair{DraftScope::terminal, "terminal"});

/// Whether a draft row exists and whether it is live.
enum class DraftPresence { absent, active, deleted };

} // namespace zentrova::store
