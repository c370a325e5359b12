#pragma once
// A session's open timeline after a batch of relay messages was merged in: the decoded rows and the
// relay messages behind them, each sorted as the timeline orders them.

#include "kit/Models/SessionMessage.hpp"
#include "kit/Sync/TimelineMessage.hpp"

#include <vector>

namespace zentrova::kit {

struct TimelineMerge {
    /// Sorted by (seq, createdAt), stably; returned untouched when nothing changed.
    std::vector<TimelineMessage> timeline;
    /// Sorted by seq, stably; returned untouched when nothing changed.
    std::vector<SessionMessage> raw;
};

} // namespace zentrova::kit
