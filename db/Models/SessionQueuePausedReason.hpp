#pragma once
// The paused_reason column of the first schema's session_queue table, which a later migration drops.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class SessionQueuePausedReason { error, needsApproval };

template <>
struct KXDBStringEnumTraits<SessionQueuePausedReason> {
    static constexpr std::string_view typeName = "SessionQueuePausedReason";
    static constexpr auto table = platform::makeWireTable<SessionQueuePausedReason>(
        std::pair{SessionQueuePausedReason::error, "error"},
        std::pair{SessionQueuePausedReason::needsApproval, "needs-approval"});
};

} // namespace zentrova::db
