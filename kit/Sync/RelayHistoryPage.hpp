#pragma once
// One page of a computer's history of a session, oldest record first, with the cursor of the next
// older page.

#include "kit/Sync/RelayHistoryRecord.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct RelayHistoryPage {
    std::vector<RelayHistoryRecord> records;
    /// Older records exist beyond this page.
    bool hasMore = false;
    std::optional<std::string> beforeCursor;

    /// The "page" object, read tolerantly: a bad records list is no records, a record without string
    /// "id" and "kind" is dropped, a bad "hasMore" is false, a bad cursor none. Never throws.
    static RelayHistoryPage decode(const platform::Json& page);

    friend bool operator==(const RelayHistoryPage&, const RelayHistoryPage&) = default;
};

} // namespace zentrova::kit
