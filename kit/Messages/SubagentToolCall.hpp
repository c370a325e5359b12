#pragma once
// One tool call that a sub-agent made, as its run shows it.

#include "kit/Messages/ToolCallStatus.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct SubagentToolCall {
    /// The node id, ":" and the call id.
    std::string id;
    /// As the sub-agent's events give it; unique within its node.
    std::string callId;
    std::string name;
    std::string title;
    std::string argsSummary;
    ToolCallStatus status = ToolCallStatus::running;
    std::optional<std::string> resultPreview;
    bool isError = false;

    friend bool operator==(const SubagentToolCall&, const SubagentToolCall&) = default;
};

} // namespace zentrova::kit
