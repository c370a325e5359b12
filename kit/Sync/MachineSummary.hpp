#pragma once
// What the phone knows of one computer of the account: here, whether it is connected and which agents
// it reported installed.

#include "kit/Sync/SyncAgent.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zentrova::kit {

struct MachineSummary {
    /// The computer is connected to the relay.
    bool isOnline = false;
    /// The computer's connection is being re-established.
    bool isReconnecting = false;
    /// Claude Code reported installed.
    std::optional<bool> claudeAvailable;
    /// Codex reported installed.
    std::optional<bool> codexAvailable;
    /// The other agents' reported installation, by their raw word.
    std::optional<std::map<std::string, bool>> agentAvailability;
    // What the conversation writer reads besides.
    std::string id{};
    std::optional<std::string> host{};
    std::optional<std::string> displayName{};
    std::optional<std::string> platform{};
    /// When the computer was last seen, milliseconds since 1970; 0 when never.
    std::int64_t activeAt = 0;
    std::optional<std::string> cliVersion{};
    std::optional<std::string> homeDir{};

    /// What the computer reported for `agent`; nothing when it reported nothing (always for unknown).
    std::optional<bool> isInstalled(SyncAgent agent) const {
        switch (agent) {
        case SyncAgent::claude:
            return claudeAvailable;
        case SyncAgent::codex:
            return codexAvailable;
        case SyncAgent::unknown:
            return std::nullopt;
        default:
            break;
        }
        if (!agentAvailability)
            return std::nullopt;
        const auto found = agentAvailability->find(std::string(syncAgentWire.name(agent)));
        if (found == agentAvailability->end())
            return std::nullopt;
        return found->second;
    }
};

} // namespace zentrova::kit
