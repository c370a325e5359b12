/*
 * Checks how a push kind leads to an event and how an event leads to a route and to a place in the
 * phone history. Selected pairs are tested by hand first. The whole routing table is then walked
 * to check rules that hold for each row, so new rows are covered too.
 */
#include "kit/Notify/NotificationRouting.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using E = NotificationEvent;

// Kinds are matched letter by letter. A missing, empty or unknown kind falls back to
// sessionContent, and so do near misses such as "Permission" and "approval-result".
TEST(NotificationRoutingTest, PushKindsFindTheirEventsExactly) {
    struct Case {
        std::optional<std::string_view> kind;
        NotificationEvent event;
    };
    const Case cases[] = {
        {std::nullopt, E::sessionContent},
        {"", E::sessionContent},
        {"Permission", E::sessionContent},
        {"permission", E::approvalNeeded},
        {"question", E::question},
        {"done", E::turnFinished},
        {"error", E::turnFailed},
        {"reminder", E::reminderDue},
        {"offline", E::computerOffline},
        {"usage-alert", E::quotaCritical},
        {"agent-message", E::explicitMessage},
        {"file", E::explicitFile},
        {"preview", E::explicitPreview},
        {"approvalResult", E::approvalResult},
        {"approval-result", E::sessionContent},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NotificationRouting::event(c.kind), c.event) << c.kind.value_or("(none)");
}

TEST(NotificationRoutingTest, RoutesAndHistoryEvents) {
    EXPECT_EQ(NotificationRouting::route(E::sessionContent), NotificationRoute::none);
    EXPECT_EQ(NotificationRouting::route(E::approvalResult), NotificationRoute::none);
    EXPECT_EQ(NotificationRouting::route(E::reminderDue), NotificationRoute::needsUser);
    EXPECT_FALSE(NotificationRouting::isPhoneHistoryEvent(E::reminderDue));
    EXPECT_TRUE(NotificationRouting::isPhoneHistoryEvent(E::computerOffline));
    EXPECT_EQ(NotificationRouting::route(E::computerOffline), NotificationRoute::needsUser);

    int historyOnly = 0;
    for (std::size_t i = 0; i < NotificationRouting::table.size(); ++i) {
        const auto& row = NotificationRouting::table[i];
        // A row's position must equal its event's numeric value, so a new event needs its row at
        // the same place in the order.
        EXPECT_EQ(static_cast<std::size_t>(row.event), i) << "rows follow the case order";
        const auto route = NotificationRouting::route(row.event);
        // Whatever is pushed must also be in the inbox; the inbox without a push is allowed.
        EXPECT_FALSE(route.push && !route.inbox) << i;
        if (route == NotificationRoute::historyOnly) {
            ++historyOnly;
            EXPECT_EQ(row.event, E::computerInfo);
        }
        // Written out here and not read from the table, so a change to the history events has to
        // be made in both places.
        const bool history = row.event == E::approvalNeeded || row.event == E::question ||
                             row.event == E::turnFinished || row.event == E::turnFailed ||
                             row.event == E::computerOffline;
        EXPECT_EQ(NotificationRouting::isPhoneHistoryEvent(row.event), history) << i;
        // Rows without a push kind are skipped, because an empty kind leads to sessionContent and
        // not back to the row. The others must lead back to their own event.
        if (!row.pushKind.empty()) {
            EXPECT_EQ(NotificationRouting::event(row.pushKind), row.event) << row.pushKind;
        }
    }
    // The check inside the loop would also pass if no row were history only; the count makes sure
    // there is exactly one.
    EXPECT_EQ(historyOnly, 1);
}
