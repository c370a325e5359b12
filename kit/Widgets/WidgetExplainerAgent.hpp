#pragma once
// The approval explainer's agent for a sync agent kind: the same eight kinds by the same names.

#include "kit/Models/ApprovalExplainer.hpp"
#include "kit/Sync/SyncAgent.hpp"

namespace zentrova::widgets {

inline kit::ApprovalExplainer::Agent explainerAgent(kit::SyncAgent agent) {
    using A = kit::ApprovalExplainer::Agent;
    switch (agent) {
    case kit::SyncAgent::codex:
        return A::codex;
    case kit::SyncAgent::claude:
        return A::claude;
    case kit::SyncAgent::openclaw:
        return A::openclaw;
    case kit::SyncAgent::opencode:
        return A::opencode;
    case kit::SyncAgent::hermes:
        return A::hermes;
    case kit::SyncAgent::kimi:
        return A::kimi;
    case kit::SyncAgent::dsh:
        return A::dsh;
    case kit::SyncAgent::unknown:
        break;
    }
    return A::unknown;
}

} // namespace zentrova::widgets
