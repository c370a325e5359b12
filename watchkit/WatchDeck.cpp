/*
 * Keeps `currentID` pointing at a card while the list changes. The place is remembered by id first
 * and by position second, and `currentID` is empty once `sync` or `advanceAfterActing` leaves no
 * cards.
 */
#include "watchkit/WatchDeck.hpp"

#include <algorithm>

namespace zentrova::watch {

std::size_t WatchDeck::index() const {
    if (!currentID)
        return 0;
    const auto found = std::find(ids.begin(), ids.end(), *currentID);
    return found == ids.end() ? 0 : static_cast<std::size_t>(found - ids.begin());
}

std::optional<std::string> WatchDeck::pagerText() const {
    if (count() < 2)
        return std::nullopt;
    return std::to_string(index() + 1) + "/" + std::to_string(count());
}

void WatchDeck::sync(std::vector<std::string> newIds) {
    // Must be read before `ids` is replaced, as it is the old position.
    const auto remembered = index();
    ids = std::move(newIds);
    if (ids.empty()) {
        currentID.reset();
        return;
    }
    if (currentID) {
        if (std::find(ids.begin(), ids.end(), *currentID) != ids.end())
            return;
        // The current card is gone: from position 2 of three cards to a new list of two, min(2, 1)
        // shows the last.
        currentID = ids[std::min(remembered, ids.size() - 1)];
        return;
    }
    currentID = ids.front();
}

bool WatchDeck::focus(const std::string& id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end())
        return false;
    currentID = id;
    return true;
}

bool WatchDeck::page(std::int64_t step) {
    if (ids.empty())
        return false;
    const auto current = static_cast<std::int64_t>(index());
    const auto last = static_cast<std::int64_t>(ids.size()) - 1;
    // Steps past either end stop there, and false means the card did not change.
    const auto target = std::clamp(current + step, std::int64_t{0}, last);
    if (target == current)
        return false;
    currentID = ids[static_cast<std::size_t>(target)];
    return true;
}

void WatchDeck::advanceAfterActing() {
    if (!currentID)
        return;
    const auto found = std::find(ids.begin(), ids.end(), *currentID);
    if (found == ids.end())
        return;
    // Taken before `erase` invalidates the iterator. Acting on b in a, b, c shows c; acting on c
    // shows b.
    const auto position = static_cast<std::size_t>(found - ids.begin());
    ids.erase(found);
    if (ids.empty())
        currentID.reset();
    else
        currentID = ids[std::min(position, ids.size() - 1)];
}

} // namespace zentrova::watch
