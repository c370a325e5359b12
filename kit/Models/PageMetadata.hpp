#pragma once
// The paging fields of a relay page as the relay client's own page decoding reads them: the cursor,
// the flags for further pages and the ids the relay did not find.

#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct PageMetadata {
    std::optional<std::string> nextCursor;
    std::optional<bool> hasNext;
    std::optional<bool> hasMore;
    std::optional<std::vector<std::string>> absent;

    /// `nextCursor`, `hasNext` and `hasMore` are strict (missing or null gives absent, another kind
    /// throws JsonError); `absent` is absent on any failure.
    static PageMetadata decode(const platform::Json& page);

    friend bool operator==(const PageMetadata&, const PageMetadata&) = default;
};

} // namespace zentrova::kit
