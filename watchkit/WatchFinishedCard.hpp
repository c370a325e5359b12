#pragma once
// The "agent finished its turn" cards of the watch snapshot: at most one shown at a time, only for
// half an hour, never for a session that runs again, never again once dismissed.

#include "watchkit/WatchApprovalItem.hpp"
#include "watchkit/WatchSessionItem.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::watch {

struct WatchFinishedCard {
    static constexpr std::chrono::seconds window{1800};
    static constexpr std::string_view dismissedDefaultsKey = "zentrova.watch.dismissedFinishes";
    static constexpr std::size_t maxRemembered = 20;

    /// The session id, "@" and the creation time in whole milliseconds since 1970 (halves away from zero).
    static std::string key(const WatchApprovalItem& item);
    static bool isExpired(const WatchApprovalItem& item, WatchTime now);
    /// The earliest end of any finished card's window, dismissed and old ones included.
    static std::optional<WatchTime> nextExpiry(const std::vector<WatchApprovalItem>& items);
    /// Every item that is not a finished card, and the cards of the newest eligible one, in list order.
    static std::vector<WatchApprovalItem> visible(const std::vector<WatchApprovalItem>& items,
                                                  const std::vector<WatchSessionItem>& sessions,
                                                  const std::vector<std::string>& dismissed, WatchTime now);
    /// The dismissed list with `key` moved to (or added at) the end, the last 20 kept.
    static std::vector<std::string> remembering(const std::string& key, std::vector<std::string> list);
};

} // namespace zentrova::watch
