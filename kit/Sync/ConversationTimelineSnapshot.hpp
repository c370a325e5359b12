#pragma once
// What a conversation screen shows of a chain of sessions: the merged rows of its loaded members with
// relay duplicates left out, the ids left out, and whether the pager has a further step.

#include "kit/Sync/ConversationRow.hpp"

#include <set>
#include <string>
#include <vector>

namespace zentrova::kit {

struct ConversationTimelineSnapshot {
    std::vector<ConversationRow> rows;
    std::set<std::string> hiddenIDs;
    bool hasOlder = false;

    friend bool operator==(const ConversationTimelineSnapshot&, const ConversationTimelineSnapshot&) = default;
};

} // namespace zentrova::kit
