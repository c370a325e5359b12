#pragma once
// One computer of the account as the sync engine describes it to the lists, the published snapshot
// and the sealed list cache: its identity and names, presence, the agents it offers and the
// assistant's state. A plain value with a stored JSON form (keys are the field names).

#include "domain/Zent/ZentMachineState.hpp"
#include "kit/Models/SyncAgent.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zentrova::kit {

struct MachineSummary {
    std::string id{};
    std::optional<std::string> host{};
    /// The name shown; a rename made on the phone and not yet pushed stands here.
    std::optional<std::string> displayName{};
    std::optional<std::string> platform{};
    /// The computer counts as online now.
    bool isOnline = false;
    /// Being reconnected: not confirmed online, not yet given up.
    bool isReconnecting = false;
    /// Last activity, milliseconds since 1970; 0 when never.
    std::int64_t activeAt = 0;
    /// The computer's daemon answers the resume call.
    bool resumeRPCAvailable = false;
    std::optional<std::string> cliVersion{};
    /// Claude Code reported installed.
    std::optional<bool> claudeAvailable;
    /// Codex reported installed.
    std::optional<bool> codexAvailable;
    /// The other agents' reported installation, by their raw word.
    std::optional<std::map<std::string, bool>> agentAvailability;
    std::optional<std::map<std::string, std::string>> agentVersions;
    std::optional<std::string> homeDir{};
    std::optional<std::string> peltoHomeDir{};
    /// Version of the machine's metadata document on the relay, for compare-and-set updates.
    std::int64_t metadataVersion = 0;
    /// The same time as `activeAt`; every summary the system makes carries equal values.
    std::int64_t activeAtDate = 0;
    std::optional<std::int64_t> mcpPort{};
    std::optional<domain::ZentMachineState> zent{};
    /// A rename made here could not be pushed and the engine stopped retrying.
    std::optional<bool> nameUnsynced{};

    MachineSummary() = default;
    /// Stores each value unchanged, `activeAtDate` equal to `activeAt`, `nameUnsynced` absent.
    MachineSummary(std::string id, std::optional<std::string> host, std::optional<std::string> displayName,
                   std::optional<std::string> platform, bool isOnline, std::int64_t activeAt,
                   bool resumeRPCAvailable, std::optional<std::string> cliVersion,
                   std::optional<bool> claudeAvailable, std::optional<bool> codexAvailable,
                   std::optional<std::map<std::string, bool>> agentAvailability,
                   std::optional<std::map<std::string, std::string>> agentVersions,
                   std::optional<std::string> homeDir, std::optional<std::string> peltoHomeDir,
                   std::int64_t metadataVersion, bool isReconnecting, std::optional<std::int64_t> mcpPort,
                   std::optional<domain::ZentMachineState> zent);

    /// A copy online and still reconnecting, the form of a summary restored from a cache until live
    /// presence is known.
    MachineSummary restoredFromCache() const;

    /// What the computer reported for `agent`; nothing when it reported nothing (always for unknown).
    std::optional<bool> isInstalled(SyncAgent agent) const;

    /// Throws JsonError for a required key missing or null, any value of another kind, or an
    /// assistant state that does not decode. Other keys are ignored.
    static MachineSummary decode(const zentrova::platform::Json& json);
    /// Required keys always, optional ones only when present.
    zentrova::platform::Json encode() const;

    friend bool operator==(const MachineSummary&, const MachineSummary&) = default;
};

} // namespace zentrova::kit
