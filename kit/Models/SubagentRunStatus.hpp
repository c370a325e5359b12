#pragma once
// Where a sub-agent run stands.

#include "platform/WireEnum.hpp"

#include <string_view>

namespace zentrova::kit {

enum class SubagentRunStatus { running, done, failed, stopped, unknown };

inline constexpr auto subagentRunStatusNames = platform::makeWireTable<SubagentRunStatus>(
    std::pair{SubagentRunStatus::running, "running"}, std::pair{SubagentRunStatus::done, "done"},
    std::pair{SubagentRunStatus::failed, "failed"}, std::pair{SubagentRunStatus::stopped, "stopped"},
    std::pair{SubagentRunStatus::unknown, "unknown"});

/// The case of an exact raw value; `unknown` for any other text.
constexpr SubagentRunStatus subagentRunStatus(std::string_view raw) {
    return subagentRunStatusNames.parse(raw).value_or(SubagentRunStatus::unknown);
}

/// True for done, failed and stopped.
constexpr bool isFinished(SubagentRunStatus status) {
    return status == SubagentRunStatus::done || status == SubagentRunStatus::failed ||
           status == SubagentRunStatus::stopped;
}

} // namespace zentrova::kit
