#pragma once
// The outcome of the last usage collection of one agent on one computer
// (usage_agent_status.status); "ok" and "partial" mean usage data exist.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class UsageAgentStatusStatus { ok, partial, unavailable, error, unsupported, unknown };

template <>
struct KXDBStringEnumTraits<UsageAgentStatusStatus> {
    static constexpr std::string_view typeName = "UsageAgentStatusStatus";
    static constexpr auto table = platform::makeWireTable<UsageAgentStatusStatus>(
        std::pair{UsageAgentStatusStatus::ok, "ok"}, std::pair{UsageAgentStatusStatus::partial, "partial"},
        std::pair{UsageAgentStatusStatus::unavailable, "unavailable"},
        std::pair{UsageAgentStatusStatus::error, "error"},
        std::pair{UsageAgentStatusStatus::unsupported, "unsupported"},
        std::pair{UsageAgentStatusStatus::unknown, "unknown"});
};

} // namespace zentrova::db
