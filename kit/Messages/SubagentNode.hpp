#pragma once
// One sub-agent run within a parent session: its identity, run and attempt, status, tool calls,
// approvals, bounded output, result and failure, and the sub-agent that started it.

#include "kit/Messages/SubagentApproval.hpp"
#include "kit/Messages/SubagentStatus.hpp"
#include "kit/Messages/SubagentToolCall.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct SubagentNode {
    /// "sub:" + parent session + ":" + native child id; fixed at creation.
    std::string id;
    std::optional<std::string> parentSessionId;
    std::string runId;
    /// Changes on a re-run.
    std::string attemptId;
    std::string nativeChildId;
    /// The parent's tool call that started the child.
    std::optional<std::string> toolUseId;
    /// The node id of the sub-agent that started this one; absent for a child of the main agent.
    std::optional<std::string> parentChildId;
    std::optional<std::string> title;
    SubagentStatus status = SubagentStatus::running;
    std::vector<SubagentToolCall> toolCalls;
    std::vector<SubagentApproval> approvals;
    /// At most `maxOutputCharacters` user-perceived characters, the newest kept.
    std::string outputText;
    std::optional<std::string> resultRef;
    /// Why the run failed, or the preview of its last failing tool call.
    std::optional<std::string> failure;
    std::int64_t seq = 0;
    /// When the node last changed, in the unit of the messages' creation times.
    std::int64_t observedAt = 0;
    /// Node ids of the children that started while this node existed, each once, in order of start.
    std::vector<std::string> childIds;
    /// When the current attempt started.
    std::int64_t startedAt = 0;

    static constexpr std::size_t maxOutputCharacters = 4000;

    bool isAttributed() const {
        return parentSessionId && !parentSessionId->empty() && !runId.empty() && !attemptId.empty();
    }
    bool isApprovable() const { return isAttributed(); }

    friend bool operator==(const SubagentNode&, const SubagentNode&) = default;
};

} // namespace zentrova::kit
