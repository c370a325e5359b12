#pragma once
// What one normalisation pass gives: the timeline, which message produced each item whose id is its own,
// the sub-agent tree, the session's token usage, each tool call's summary and how many calls a turn
// boundary settled as unfinished.

#include "kit/Messages/ChatItem.hpp"
#include "kit/Messages/SessionUsageSummary.hpp"
#include "kit/Messages/SubagentTree.hpp"
#include "kit/Messages/ToolCallSummaryProjection.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zentrova::kit {

struct MessageNormalizationResult {
    std::vector<ChatItem> items;
    /// Item id to message id, for the items whose id differs from the id of the message that added them.
    std::map<std::string, std::string> sourceMessageIDs;
    SubagentTree subagentTree;
    SessionUsageSummary usage;
    /// By tool item id.
    std::map<std::string, ToolCallSummaryProjection> toolProjections;
    std::int64_t unfinishedSettledCount = 0;

    friend bool operator==(const MessageNormalizationResult&, const MessageNormalizationResult&) = default;
};

} // namespace zentrova::kit
