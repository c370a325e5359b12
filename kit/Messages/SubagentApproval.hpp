#pragma once
// One approval request that a sub-agent raised, with its attribution to the parent session, run,
// attempt and child, which the phone needs to answer it.

#include "kit/Messages/ApprovalState.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct SubagentApproval {
    /// Always the request id.
    std::string id;
    std::string requestId;
    std::string tool;
    std::string argsSummary;
    ApprovalState state = ApprovalState::pending;
    std::optional<std::string> parentSessionId;
    std::optional<std::string> runId;
    std::optional<std::string> attemptId;
    std::optional<std::string> nativeChildId;

    static SubagentApproval make(std::string requestId, std::string tool, std::string argsSummary,
                                 ApprovalState state, std::optional<std::string> parentSessionId,
                                 std::optional<std::string> runId, std::optional<std::string> attemptId,
                                 std::optional<std::string> nativeChildId) {
        SubagentApproval approval{requestId,
                                  std::move(requestId),
                                  std::move(tool),
                                  std::move(argsSummary),
                                  state,
                                  std::move(parentSessionId),
                                  std::move(runId),
                                  std::move(attemptId),
                                  std::move(nativeChildId)};
        return approval;
    }

    /// The parent session, run and attempt are all known and non-empty.
    bool isApprovable() const {
        const auto known = [](const std::optional<std::string>& value) { return value && !value->empty(); };
        return known(parentSessionId) && known(runId) && known(attemptId);
    }

    friend bool operator==(const SubagentApproval&, const SubagentApproval&) = default;
};

} // namespace zentrova::kit
