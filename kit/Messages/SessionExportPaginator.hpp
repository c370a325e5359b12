#pragma once
// Cuts prepared export items into pages of a limited height and keeps only the newest pages when
// there are more than the cap.

#include "kit/Messages/ChatItem.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace zentrova::kit {

struct SessionExportPaginator {
    struct Result {
        /// Oldest first.
        std::vector<std::vector<ChatItem>> pages;
        /// Message items on the pages that were dropped.
        std::int64_t droppedMessageCount = 0;
        bool didTruncate = false;
        friend bool operator==(const Result&, const Result&) = default;
    };

    /// Items go on a page while overhead plus their heights fit `pageHeight`; an item taller than a
    /// page gets one of its own; a negative or NaN height counts as 0. An empty list gives one empty
    /// page. `maxPages` below 1 counts as 1.
    static Result paginate(const std::vector<ChatItem>& items, double pageHeight, std::int64_t maxPages,
                           double overhead, const std::function<double(const ChatItem&)>& height);
};

} // namespace zentrova::kit
