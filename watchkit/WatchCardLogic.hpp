#pragma once
// What each card of the watch deck offers (main action, reject, double tap, notification actions)
// and the order of the cards.

#include "watchkit/WatchApprovalItem.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace zentrova::watch {

enum class WatchCardPrimary { allow, holdToAllow, speak, openOnPhone };

struct WatchQuestionNotification {
    static constexpr std::string_view speakIdentifier = "zentrova.speak";
};

struct WatchDoneNotification {
    static constexpr std::string_view openIdentifier = "zentrova.open";
};

struct WatchCardLogic {
    enum class NotificationAction { speak, openApp };

    static WatchCardPrimary primary(const WatchApprovalItem& item);
    static bool showsReject(const WatchApprovalItem& item);
    static std::optional<WatchCardPrimary> doubleTapAction(const WatchApprovalItem& item);
    static std::vector<NotificationAction> notificationActions(const WatchApprovalItem& item);
    /// Dangerous approvals, other approvals, questions, finished, phone-only; older first; stable.
    static std::vector<WatchApprovalItem> ordered(std::vector<WatchApprovalItem> items);
};

} // namespace zentrova::watch
