#pragma once
// The state of a tool call in a transcript: no result yet, finished, failed, or still running when a turn
// boundary settled it. Its wire value is the case name; any other text builds no value.

#include "platform/WireEnum.hpp"

namespace zentrova::kit {

enum class ToolCallStatus {
    running,
    completed,
    error,
    unfinished,
};

inline constexpr auto toolCallStatusNames = platform::makeWireTable<ToolCallStatus>(
    std::pair{ToolCallStatus::running, "running"}, std::pair{ToolCallStatus::completed, "completed"},
    std::pair{ToolCallStatus::error, "error"}, std::pair{ToolCallStatus::unfinished, "unfinished"});

} // namespace zentrova::kit
