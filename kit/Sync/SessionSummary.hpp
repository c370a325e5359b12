#pragma once
// A session as the phone's sync engine lists it. Only the fields that the kit reads of it so far are
// here (search, activity); the rest of the record comes with the sync engine.

#include "kit/Mirror/TerminalMirrorInfo.hpp"
#include "kit/Sync/SyncAgent.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct SessionSummary {
    std::string id;
    std::string title;
    /// Working directory of the session on its computer.
    std::optional<std::string> path;
    std::optional<std::string> machineId;
    SyncAgent agent = SyncAgent::unknown;
    std::optional<std::string> agentFlavor;
    std::optional<std::string> summaryText;
    std::optional<std::string> customTitle;
    std::optional<std::string> firstUserText;
    std::optional<std::string> lastAgentText;
    /// Milliseconds since 1970.
    std::int64_t updatedAt = 0;
    std::int64_t pendingApprovalCount = 0;
    std::optional<TerminalMirrorInfo> terminalMirror;

    friend bool operator==(const SessionSummary&, const SessionSummary&) = default;
};

} // namespace zentrova::kit
