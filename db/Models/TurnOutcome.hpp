#pragma once
// The outcome column of the first schema's turn table, which a later migration drops.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class TurnOutcome { running, completed, failed, interrupted };

template <>
struct KXDBStringEnumTraits<TurnOutcome> {
    static constexpr std::string_view typeName = "TurnOutcome";
    static constexpr auto table = platform::makeWireTable<TurnOutcome>(
        std::pair{TurnOutcome::running, "running"}, std::pair{TurnOutcome::completed, "completed"},
        std::pair{TurnOutcome::failed, "failed"}, std::pair{TurnOutcome::interrupted, "interrupted"});
};

} // namespace zentrova::db
