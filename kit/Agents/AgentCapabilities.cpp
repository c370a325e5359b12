/*
 * Answers questions about one agent kind at a time: its name, whether the phone may start it or
 * answer its approvals, and which pickers it gets. The rules are fixed and need no order of calls,
 * but some build on others: the model, effort and installed rules share isLegacyBuiltIn, and the
 * picker note follows from the picker support. A kind that a switch does not single out gets the
 * plainest answer, from the return after the switch.
 */
#include "kit/Agents/AgentCapabilities.hpp"

#include "kit/Localization/KitResources.hpp"

namespace zentrova::kit {

std::string AgentCapabilities::displayName(SyncAgent agent) {
    switch (agent) {
    case SyncAgent::codex:
        return "Codex";
    case SyncAgent::claude:
        return "Claude Code";
    case SyncAgent::openclaw:
        return "OpenClaw";
    case SyncAgent::opencode:
        return "OpenCode";
    case SyncAgent::hermes:
        return "Hermes Agent";
    case SyncAgent::kimi:
        return "Kimi Code";
    case SyncAgent::dsh:
        return "DeepSeek Harness";
    case SyncAgent::unknown:
        break;
    }
    return KitResources::tr("智能体");
}

// The order matters beyond this list: AgentCatalog::phoneStartableOrderedIDs puts these kinds
// first, as they stand here.
const std::vector<SyncAgent>& AgentCapabilities::phoneStartable() {
    static const std::vector<SyncAgent> kinds{SyncAgent::codex,   SyncAgent::claude, SyncAgent::dsh,
                                              SyncAgent::kimi,    SyncAgent::hermes, SyncAgent::openclaw,
                                              SyncAgent::opencode};
    return kinds;
}

// Tests only for unknown and does not look at phoneStartable(), so a kind added to the enum counts
// as startable at once, while the list has to be extended by hand.
bool AgentCapabilities::isPhoneStartable(SyncAgent agent) {
    return agent != SyncAgent::unknown;
}

bool AgentCapabilities::offersPermissionModes(SyncAgent agent) {
    return agent == SyncAgent::codex || agent == SyncAgent::claude || agent == SyncAgent::kimi;
}

bool AgentCapabilities::supportsPhoneApproval(SyncAgent agent) {
    return isPhoneStartable(agent) && agent != SyncAgent::openclaw;
}

std::optional<std::string> AgentCapabilities::modelCatalogKey(SyncAgent agent) {
    if (agent == SyncAgent::codex)
        return "codex";
    if (agent == SyncAgent::claude)
        return "claude";
    return std::nullopt;
}

bool AgentCapabilities::offersModelChoice(SyncAgent agent) {
    return isLegacyBuiltIn(agent);
}

bool AgentCapabilities::offersEffortChoice(SyncAgent agent) {
    return isLegacyBuiltIn(agent);
}

bool AgentCapabilities::isLegacyBuiltIn(SyncAgent agent) {
    return agent == SyncAgent::codex || agent == SyncAgent::claude;
}

// A report, true or false, decides for both groups; only a missing one separates them. With no
// report codex gives true and kimi gives false.
bool AgentCapabilities::isOffered(SyncAgent agent, std::optional<bool> reportedInstalled) {
    if (isLegacyBuiltIn(agent))
        return reportedInstalled.value_or(true);
    return reportedInstalled.value_or(false);
}

AgentPickerSupport AgentCapabilities::picker(SyncAgent agent, AgentPickerKind kind) {
    switch (agent) {
    case SyncAgent::codex:
    case SyncAgent::claude:
        return AgentPickerSupport::catalog;
    case SyncAgent::opencode:
    case SyncAgent::hermes:
    case SyncAgent::kimi:
        // For these three a permission mode can be picked only while the task is being created;
        // the other picker kinds are unsupported.
        return kind == AgentPickerKind::permission ? AgentPickerSupport::spawnOnly
                                                   : AgentPickerSupport::unsupported;
    case SyncAgent::dsh:
        return AgentPickerSupport::sessionReported;
    case SyncAgent::openclaw:
    case SyncAgent::unknown:
        break;
    }
    return AgentPickerSupport::unsupported;
}

// Derived from picker() so that note and support cannot disagree: kimi with the permission kind
// gets the new-task-only text, kimi with another kind the plain one.
std::optional<std::string> AgentCapabilities::unsupportedNote(SyncAgent agent, AgentPickerKind kind) {
    switch (picker(agent, kind)) {
    case AgentPickerSupport::catalog:
    case AgentPickerSupport::sessionReported:
        return std::nullopt;
    case AgentPickerSupport::spawnOnly:
        return KitResources::tr("不支持（只能在新建任务时选择）");
    case AgentPickerSupport::unsupported:
        break;
    }
    return KitResources::tr("不支持");
}

// The values fill the struct by position: session scope, denyReason, acceptEdits, then the
// decision sent with a reasoned denial. The two bools stand side by side, so swapping them would
// still compile.
AgentApprovalProtocol AgentCapabilities::approvalProtocol(SyncAgent agent) {
    using Scope = AgentApprovalProtocol::SessionScope;
    switch (agent) {
    case SyncAgent::codex:
        return {Scope::approvedForSession, false, false, "abort"};
    case SyncAgent::claude:
        return {Scope::allowTool, true, true, "denied"};
    case SyncAgent::opencode:
    case SyncAgent::hermes:
    case SyncAgent::kimi:
        return {Scope::approvedForSession, false, false, "denied"};
    case SyncAgent::openclaw:
    case SyncAgent::dsh:
    case SyncAgent::unknown:
        break;
    }
    return {Scope::none, false, false, "denied"};
}

} // namespace zentrova::kit
