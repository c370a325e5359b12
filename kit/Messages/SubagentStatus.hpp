#pragma once
// The status of one sub-agent run. Its wire value is the case name; `subagentStatusFromWire` reads a
// status as agents write it, in any letter case, and takes what it does not know for `unknown`.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class SubagentStatus { running, completed, failed, cancelled, unknown };

inline constexpr auto subagentStatusNames = platform::makeWireTable<SubagentStatus>(
    std::pair{SubagentStatus::running, "running"}, std::pair{SubagentStatus::completed, "completed"},
    std::pair{SubagentStatus::failed, "failed"}, std::pair{SubagentStatus::cancelled, "cancelled"},
    std::pair{SubagentStatus::unknown, "unknown"});

/// The lower-cased text matched against the wire values; nothing or no match gives `unknown` (only
/// "cancelled" with two l is a cancellation).
SubagentStatus subagentStatusFromWire(std::optional<std::string_view> wire);

/// A run that has ended: a later start is a re-run.
constexpr bool isFinished(SubagentStatus status) {
    return status == SubagentStatus::completed || status == SubagentStatus::failed ||
           status == SubagentStatus::cancelled;
}

} // namespace zentrova::kit
