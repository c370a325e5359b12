/*
 * Answers every routing question from one constant table with a row per event. Lookups by event
 * index the table directly, while a push's kind word is searched for row by row.
 */
#include "kit/Notify/NotificationRouting.hpp"

namespace zentrova::kit {

using E = NotificationEvent;
using R = NotificationRoute;

// Rows must stand in the order of the enum, because rowOf uses the event's number as the index:
// computerOffline is 6 and finds the "offline" row. A new event needs its row at the same position
// and a larger array size.
const std::array<NotificationRouting::Row, 13> NotificationRouting::table{{
    {E::sessionContent, "", R::none, false},
    {E::approvalNeeded, "permission", R::needsUser, true},
    {E::question, "question", R::needsUser, true},
    {E::turnFinished, "done", R::needsUser, true},
    {E::turnFailed, "error", R::needsUser, true},
    {E::reminderDue, "reminder", R::needsUser, false},
    {E::computerOffline, "offline", R::needsUser, true},
    {E::quotaCritical, "usage-alert", R::needsUser, false},
    {E::explicitMessage, "agent-message", R::needsUser, false},
    {E::explicitFile, "file", R::needsUser, false},
    {E::explicitPreview, "preview", R::needsUser, false},
    {E::computerInfo, "", R::historyOnly, false},
    {E::approvalResult, "approvalResult", R::none, false},
}};

namespace {

const NotificationRouting::Row& rowOf(NotificationEvent event) {
    return NotificationRouting::table[static_cast<std::size_t>(event)];
}

} // namespace

NotificationRoute NotificationRouting::route(NotificationEvent event) {
    return rowOf(event).route;
}

NotificationEvent NotificationRouting::event(std::optional<std::string_view> pushKind) {
    // Two rows have an empty word, so an empty kind is settled here and not by the search.
    if (!pushKind || pushKind->empty())
        return E::sessionContent;
    for (const auto& row : table)
        if (row.pushKind == *pushKind)
            return row.event;
    return E::sessionContent;
}

bool NotificationRouting::isPhoneHistoryEvent(NotificationEvent event) {
    return rowOf(event).isPhoneHistoryEvent;
}

} // namespace zentrova::kit
