#pragma once
// The state column of the first schema's step table, which a later migration drops.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class StepState { pending, running, done, failed };

template <>
struct KXDBStringEnumTraits<StepState> {
    static constexpr std::string_view typeName = "StepState";
    static constexpr auto table = platform::makeWireTable<StepState>(
        std::pair{StepState::pending, "pending"}, std::pair{StepState::running, "running"},
        std::pair{StepState::done, "done"}, std::pair{StepState::failed, "failed"});
};

} // namespace zentrova::db
