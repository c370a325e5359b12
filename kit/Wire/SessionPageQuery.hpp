#pragma once
// What a caller asks of the relay's session listing: a page (cursor, size, changes since, order) or
// exactly some sessions by id. The parameters that may not go together are refused before anything
// is sent.

#include "kit/Wire/QueryItem.hpp"
#include "kit/Wire/SessionOrder.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct SessionPageQuery {
    /// The largest number of ids in one query.
    static constexpr std::size_t maxIDs = 100;
    /// Every cursor of the activity order begins with it, no cursor of the default order does.
    static constexpr std::string_view activityCursorPrefix = "cursor_v2_";

    /// The opaque cursor of the page to fetch; an empty text counts as absent.
    std::optional<std::string> cursor{};
    std::optional<int> limit{};
    /// Only sessions changed after this point, in the relay's units.
    std::optional<std::int64_t> changedSince{};
    std::optional<SessionOrder> order{};
    /// Fetch exactly these sessions instead of a page.
    std::optional<std::vector<std::string>> ids{};

    /// The query items in the relay's order. Throws PeltoAPIError conflictingQuery for parameters that
    /// may not go together, an id list outside 1 to 100 entries, or an id that is empty, holds a
    /// comma or is longer than 128 characters.
    std::vector<QueryItem> queryItems() const;

    friend bool operator==(const SessionPageQuery&, const SessionPageQuery&) = default;
};

} // namespace zentrova::kit
