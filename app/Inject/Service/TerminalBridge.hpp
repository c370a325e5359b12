#pragma once
// The matching rules between daemon sessions and terminal agent processes: an agent started through
// the wrapper below a daemon session's process, or a native agent the daemon runs in a terminal for
// typing. Pure functions.

#include "app/Inject/Service/TerminalBridgeScanItem.hpp"
#include "app/Sessions/ClaudeRegistryEntry.hpp"
#include "app/Sessions/ClaudeTerminalProcess.hpp"
#include "app/Sessions/HandoffDaemonSession.hpp"
#include "app/Sessions/ProcessTableRow.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

struct TerminalBridge {
    /// For each daemon session, the first agent process below it (breadth first) with its session id
    /// from the registry, else from its command line.
    static std::vector<TerminalBridgeScanItem>
    match(const std::vector<HandoffDaemonSession>& daemon, const std::vector<ProcessTableRow>& table,
          const std::vector<ClaudeTerminalProcess>& claude,
          const std::optional<std::vector<ClaudeRegistryEntry>>& registry);
    /// The native sessions the daemon runs in a terminal with input mode "terminal-inject".
    static std::vector<TerminalBridgeScanItem>
    nativeItems(const std::vector<HandoffDaemonSession>& daemon, const std::vector<ProcessTableRow>& table,
                const std::function<std::optional<std::string>(std::int64_t)>& cwdOf);
    static std::optional<std::string> resumeId(std::string_view command);
};

} // namespace zentrova::app
