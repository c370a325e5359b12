/*
 * Fills pages greedily from the oldest item to the newest, using heights supplied by the caller,
 * and afterwards removes whole pages from the front if there are too many.
 */
#include "kit/Messages/SessionExportPaginator.hpp"

#include "kit/Messages/SessionExportContent.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::kit {

SessionExportPaginator::Result
SessionExportPaginator::paginate(const std::vector<ChatItem>& items, double pageHeight, std::int64_t maxPages,
                                 double overhead, const std::function<double(const ChatItem&)>& height) {
    Result result;
    std::vector<ChatItem> page;
    double used = overhead;
    for (const auto& item : items) {
        double h = height(item);
        if (std::isnan(h) || h < 0)
            h = 0;
        // A page is closed only if it already holds something, so an oversized item cannot produce
        // an empty page before it. With height 100 and overhead 10, items of 50, 40 and 20 give
        // pages {50, 40} and {20}: 10 + 50 + 40 fits exactly.
        if (!page.empty() && pageHeight < used + h) {
            result.pages.push_back(std::move(page));
            page.clear();
            used = overhead;
        }
        page.push_back(item);
        used += h;
    }
    result.pages.push_back(std::move(page));

    const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(maxPages, 1));
    result.didTruncate = result.pages.size() > kept;
    if (result.didTruncate) {
        const auto dropped = result.pages.size() - kept;
        for (std::size_t i = 0; i < dropped; ++i)
            result.droppedMessageCount += SessionExportContent::messageCount(result.pages[i]);
        result.pages.erase(result.pages.begin(), result.pages.begin() + static_cast<std::ptrdiff_t>(dropped));
    }
    return result;
}

} // namespace zentrova::kit
