#pragma once
// What the surfaces need to present a sync agent kind and to decide what the phone may offer for
// it: name, startability, pickers, approval protocol and whether a computer offers it.

#include "kit/Agents/AgentApprovalProtocol.hpp"
#include "kit/Agents/AgentPickerSupport.hpp"
#include "kit/Models/SyncAgent.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct AgentCapabilities {
    /// The name shown for the kind; the localised "智能体" for unknown.
    static std::string displayName(SyncAgent agent);
    /// The kinds the phone may start, in offer order: codex, claude, dsh, kimi, hermes, openclaw, opencode.
    static const std::vector<SyncAgent>& phoneStartable();
    static bool isPhoneStartable(SyncAgent agent);
    static bool offersPermissionModes(SyncAgent agent);
    static bool supportsPhoneApproval(SyncAgent agent);
    /// "codex" or "claude" for those two kinds; nothing otherwise.
    static std::optional<std::string> modelCatalogKey(SyncAgent agent);
    static bool offersModelChoice(SyncAgent agent);
    static bool offersEffortChoice(SyncAgent agent);
    static bool isLegacyBuiltIn(SyncAgent agent);
    /// Codex and Claude Code count as installed unless reported missing; the others only when
    /// reported installed.
    static bool isOffered(SyncAgent agent, std::optional<bool> reportedInstalled);
    static AgentPickerSupport picker(SyncAgent agent, AgentPickerKind kind);
    /// Why a picker cannot be used in a session, localised; nothing when it can.
    static std::optional<std::string> unsupportedNote(SyncAgent agent, AgentPickerKind kind);
    static AgentApprovalProtocol approvalProtocol(SyncAgent agent);
};

} // namespace zentrova::kit
