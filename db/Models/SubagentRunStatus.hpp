#pragma once
// The status column of the first schema's subagent_run table, which a later migration drops.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class SubagentRunStatus { running, done, failed, stopped, unknown };

template <>
struct KXDBStringEnumTraits<SubagentRunStatus> {
    static constexpr std::string_view typeName = "SubagentRunStatus";
    static constexpr auto table = platform::makeWireTable<SubagentRunStatus>(
        std::pair{SubagentRunStatus::running, "running"}, std::pair{SubagentRunStatus::done, "done"},
        std::pair{SubagentRunStatus::failed, "failed"}, std::pair{SubagentRunStatus::stopped, "stopped"},
        std::pair{SubagentRunStatus::unknown, "unknown"});
};

} // namespace zentrova::db
