/*
 * Turns a session query into URL items and throws conflictingQuery on the first rule it breaks; an
 * id list is handled first and returns alone, without paging items.
 */
#include "kit/Wire/SessionPageQuery.hpp"

#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace {

[[noreturn]] void conflicting() {
    throw PeltoAPIError(PeltoAPIError::Code::conflictingQuery);
}

} // namespace

std::vector<QueryItem> SessionPageQuery::queryItems() const {
    const bool hasCursor = cursor && !cursor->empty();
    if (ids) {
        if (hasCursor || changedSince || order)
            conflicting();
        if (ids->empty() || ids->size() > maxIDs)
            conflicting();
        std::string joined;
        for (const auto& id : *ids) {
            // The comma separates ids in the joined value, so an id holding one would read as two.
            if (id.empty() || id.find(',') != std::string::npos || platform::text::characterCount(id) > 128)
                conflicting();
            if (!joined.empty())
                joined += ',';
            joined += id;
        }
        return {QueryItem{"ids", joined}};
    }
    // An absent order compares unequal to activity, so a prefixed cursor without an order is
    // refused, and so is an unprefixed one with activity.
    if (hasCursor && cursor->starts_with(activityCursorPrefix) != (order == SessionOrder::activity))
        conflicting();
    std::vector<QueryItem> items;
    if (order)
        items.push_back({"order", std::string(sessionOrderNames.name(*order))});
    if (hasCursor)
        items.push_back({"cursor", *cursor});
    if (limit)
        items.push_back({"limit", std::to_string(*limit)});
    if (changedSince)
        items.push_back({"changedSince", std::to_string(*changedSince)});
    return items;
}

} // namespace zentrova::kit
