#pragma once
// One row of the sessions window's trash section: a trashed conversation and the whole days left
// before it is purged.

#include <cstdint>
#include <string>

namespace zentrova::app {

struct TrashRow {
    /// The conversation's primary session id, or its conversation id when it has none.
    std::string id;
    std::string conversationID;
    std::string title;
    std::int64_t remainingDays = 0;
    friend bool operator==(const TrashRow&, const TrashRow&) = default;
};

} // namespace zentrova::app
