/*
 * Ties each state of a window to the text stored for it, so the column does not depend on the
 * order of the enumerators.
 */
#pragma once
// The state of a quota window (usage_window.status).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class UsageWindowStatus { allowed, allowedWarning, rejected };

template <>
struct KXDBStringEnumTraits<UsageWindowStatus> {
    static constexpr std::string_view typeName = "UsageWindowStatus";
    // The stored text differs from the enumerator's name in one case: allowedWarning is written as
    // "allowed_warning".
    static constexpr auto table = platform::makeWireTable<UsageWindowStatus>(
        std::pair{UsageWindowStatus::allowed, "allowed"},
        std::pair{UsageWindowStatus::allowedWarning, "allowed_warning"},
        std::pair{UsageWindowStatus::rejected, "rejected"});
};

} // namespace zentrova::db
