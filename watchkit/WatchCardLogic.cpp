/*
 * Derives what a card offers, and where it sits in the deck, purely from its kind, risk and
 * phoneNote. The functions hold no state; primary and doubleTapAction share one test for spoken
 * replies, so they agree on which cards speak.
 */
#include "watchkit/WatchCardLogic.hpp"

#include <algorithm>

namespace zentrova::watch {

namespace {

// For a finished card only the presence of phoneNote counts, so even an empty note turns speaking
// off.
bool watchCardSpeaks(const WatchApprovalItem& item) {
    return item.kind == WatchItemKind::question || (item.kind == WatchItemKind::finished && !item.phoneNote);
}

int watchCardGroup(const WatchApprovalItem& item) {
    switch (item.kind) {
    case WatchItemKind::approval:
        return item.risk == WatchRisk::danger ? 0 : 1;
    case WatchItemKind::question:
        return 2;
    case WatchItemKind::finished:
        return 3;
    case WatchItemKind::phoneOnly:
        break;
    }
    return 4;
}

} // namespace

WatchCardPrimary WatchCardLogic::primary(const WatchApprovalItem& item) {
    if (item.kind == WatchItemKind::approval)
        return item.risk == WatchRisk::danger ? WatchCardPrimary::holdToAllow : WatchCardPrimary::allow;
    return watchCardSpeaks(item) ? WatchCardPrimary::speak : WatchCardPrimary::openOnPhone;
}

bool WatchCardLogic::showsReject(const WatchApprovalItem& item) {
    return item.kind == WatchItemKind::approval;
}

std::optional<WatchCardPrimary> WatchCardLogic::doubleTapAction(const WatchApprovalItem& item) {
    // A dangerous approval gets no double tap, because primary demands a hold for it.
    if (item.kind == WatchItemKind::approval)
        return item.risk == WatchRisk::danger ? std::nullopt : std::optional(WatchCardPrimary::allow);
    if (watchCardSpeaks(item))
        return WatchCardPrimary::speak;
    return std::nullopt;
}

std::vector<WatchCardLogic::NotificationAction>
WatchCardLogic::notificationActions(const WatchApprovalItem& item) {
    // Questions get openApp here, although primary gives them speak.
    if (item.kind == WatchItemKind::finished && !item.phoneNote)
        return {NotificationAction::speak};
    return {NotificationAction::openApp};
}

std::vector<WatchApprovalItem> WatchCardLogic::ordered(std::vector<WatchApprovalItem> items) {
    // Group outranks age: a dangerous approval from 10:05 (group 0) precedes a normal one from
    // 10:00 (group 1). Equal groups and times keep their input order.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        const int ga = watchCardGroup(a);
        const int gb = watchCardGroup(b);
        if (ga != gb)
            return ga < gb;
        return a.createdAt < b.createdAt;
    });
    return items;
}

} // namespace zentrova::watch
