/*
 * Picks which finished card the watch shows. `key` identifies a card by session and creation time,
 * and dismissals are remembered and matched by that key. `visible` filters by age, running
 * sessions and dismissals, then keeps the newest, while `nextExpiry` tells when a card's window
 * ends.
 */
#include "watchkit/WatchFinishedCard.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace zentrova::watch {

std::string WatchFinishedCard::key(const WatchApprovalItem& item) {
    const double seconds = std::chrono::duration<double>(item.createdAt.time_since_epoch()).count();
    const auto millis = static_cast<long long>(std::round(seconds * 1000));
    return item.sessionId + "@" + std::to_string(millis);
}

bool WatchFinishedCard::isExpired(const WatchApprovalItem& item, WatchTime now) {
    // A card exactly 1800 seconds old is already expired.
    return item.createdAt <= WatchDate::shifted(now, -window);
}

std::optional<WatchTime> WatchFinishedCard::nextExpiry(const std::vector<WatchApprovalItem>& items) {
    std::optional<WatchTime> earliest;
    // Looks at the kind and window only, so the result can lie in the past.
    for (const auto& item : items)
        if (const auto end = WatchDate::shifted(item.createdAt, window);
            item.kind == WatchItemKind::finished && (!earliest || end < *earliest))
            earliest = end;
    return earliest;
}

std::vector<WatchApprovalItem> WatchFinishedCard::visible(const std::vector<WatchApprovalItem>& items,
                                                          const std::vector<WatchSessionItem>& sessions,
                                                          const std::vector<std::string>& dismissed,
                                                          WatchTime now) {
    std::set<std::string> running;
    for (const auto& row : sessions)
        if (row.isRunning == true)
            running.insert(row.id);
    // Points into `items`, which stays unchanged until the key is taken.
    const WatchApprovalItem* newest = nullptr;
    for (const auto& item : items) {
        if (item.kind != WatchItemKind::finished || isExpired(item, now) || running.contains(item.sessionId))
            continue;
        if (std::find(dismissed.begin(), dismissed.end(), key(item)) != dismissed.end())
            continue;
        // The strict comparison keeps the earlier one in the list when two were created at the
        // same time.
        if (!newest || item.createdAt > newest->createdAt)
            newest = &item;
    }
    const std::optional<std::string> shown = newest ? std::optional(key(*newest)) : std::nullopt;
    std::vector<WatchApprovalItem> out;
    // Matched by key, not by address, so items sharing the winner's key are all kept.
    for (const auto& item : items)
        if (item.kind != WatchItemKind::finished || (shown && key(item) == *shown))
            out.push_back(item);
    return out;
}

std::vector<std::string> WatchFinishedCard::remembering(const std::string& key,
                                                        std::vector<std::string> list) {
    // Erasing first means a repeated dismissal moves to the end instead of taking a second slot.
    // With 21 keys the one at the front, the least recently dismissed, is dropped.
    std::erase(list, key);
    list.push_back(key);
    if (list.size() > maxRemembered)
        list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(maxRemembered));
    return list;
}

} // namespace zentrova::watch
