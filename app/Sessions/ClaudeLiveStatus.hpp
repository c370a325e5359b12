#pragma once
// The live state that Claude Code writes into its session registry ("busy", "waiting", "idle", …),
// passed on as written.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app {

struct ClaudeLiveStatus {
    std::string state;
    /// "statusUpdatedAt" as written, 0 when absent; tells one change of state from the next.
    std::int64_t stamp = 0;
    std::optional<std::string> waitingFor;
    friend bool operator==(const ClaudeLiveStatus&, const ClaudeLiveStatus&) = default;
};

} // namespace zentrova::app
