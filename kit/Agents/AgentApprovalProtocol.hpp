#pragma once
// How the phone answers an agent's approval request.

#include <string>

namespace zentrova::kit {

struct AgentApprovalProtocol {
    enum class SessionScope {
        /// No answer covers the rest of the session.
        none,
        /// The tool is allowed for the rest of the session.
        allowTool,
        /// The request is approved for the rest of the session.
        approvedForSession,
    };

    SessionScope sessionScope = SessionScope::none;
    /// A denial may carry the user's reason.
    bool denyReason = false;
    /// The agent offers an accept-edits answer.
    bool acceptEdits = false;
    /// The decision value sent when the user denies with a reason.
    std::string denyWithReasonDecision;

    bool offersSessionScope() const { return sessionScope != SessionScope::none; }
    friend bool operator==(const AgentApprovalProtocol&, const AgentApprovalProtocol&) = default;
};

} // namespace zentrova::kit
