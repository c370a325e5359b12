#pragma once
// What this computer can do for the phone's inject requests, stored sealed to the account's content
// key under "terminal.cap." + machine id. Absent flags are left out of the JSON.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>

namespace zentrova::kit {

struct TerminalInjectCapability {
    int v = 1;
    /// Typing from the phone is switched on for this computer.
    bool enabled = false;
    /// Milliseconds since 1970.
    std::int64_t updatedAt = 0;
    /// The computer can hand a terminal session over to the agent daemon.
    std::optional<bool> handoff;
    std::optional<bool> attachments;
    std::optional<bool> files;
    std::optional<bool> direct;
    std::optional<bool> choice;
    std::optional<bool> snapshot;
    std::optional<bool> noteAck;

    TerminalInjectCapability() = default;
    TerminalInjectCapability(
        bool enabledFlag, std::int64_t updatedAtFlag, std::optional<bool> handoffFlag = std::nullopt,
        std::optional<bool> attachmentsFlag = std::nullopt, std::optional<bool> filesFlag = std::nullopt,
        std::optional<bool> directFlag = std::nullopt, std::optional<bool> choiceFlag = std::nullopt,
        std::optional<bool> snapshotFlag = std::nullopt, std::optional<bool> noteAckFlag = std::nullopt);

    friend bool operator==(const TerminalInjectCapability&, const TerminalInjectCapability&) = default;
};

void to_json(platform::Json& j, const TerminalInjectCapability& v);
/// Strict: "v", "enabled" and "updatedAt" are required; unknown keys are ignored.
void from_json(const platform::Json& j, TerminalInjectCapability& v);

} // namespace zentrova::kit
