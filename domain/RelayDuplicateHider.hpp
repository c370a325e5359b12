#pragma once
// Decides which rows of one conversation's timeline to hide so that each piece of content shows once:
// earlier revisions of a message, the same origin twice, relay echoes of local rows, the tail of a
// member that the next member replays, and records re-sent under another envelope. Pure.

#include "domain/TimelineRowRef.hpp"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::domain {

struct RelayDuplicateHider {
    static std::set<std::string> hiddenIDs(const std::vector<TimelineRowRef>& rows);
    /// For each row, whether its id is among `hiddenIDs`.
    static std::vector<bool> hiddenRows(const std::vector<TimelineRowRef>& rows);
    /// The rows not hidden, in input order.
    static std::vector<TimelineRowRef> visible(const std::vector<TimelineRowRef>& rows);
    /// The text split at every White_Space character (line breaks included), empty pieces dropped,
    /// joined with one space. The phone computes the same key.
    static std::string textKey(std::string_view text);
};

} // namespace zentrova::domain
