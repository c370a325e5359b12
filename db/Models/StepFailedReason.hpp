#pragma once
// The failed_reason column of the first schema's step table, which a later migration drops.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class StepFailedReason { error, noResult, denied, interrupted };

template <>
struct KXDBStringEnumTraits<StepFailedReason> {
    static constexpr std::string_view typeName = "StepFailedReason";
    static constexpr auto table = platform::makeWireTable<StepFailedReason>(
        std::pair{StepFailedReason::error, "error"}, std::pair{StepFailedReason::noResult, "no_result"},
        std::pair{StepFailedReason::denied, "denied"},
        std::pair{StepFailedReason::interrupted, "interrupted"});
};

} // namespace zentrova::db
