/*
 * Drives the card rules, the deck and the press-and-hold timer at fixed clock times, so no test
 * waits on a real clock. The rules turn an item's kind, risk and note into buttons and a queue
 * position; the deck keeps ids and the current one; the tracker decides when a long press counts.
 * The deck and hold tests are sequences in which later expectations rest on the state left by
 * earlier calls, so their steps can't be reordered freely.
 */
#include "watchkit/WatchDeck.hpp"

#include "watchkit/WatchCardLogic.hpp"
#include "watchkit/WatchHoldTracker.hpp"
#include "watchkit/tests/WatchFixtures.hpp"

#include <gtest/gtest.h>

namespace zentrova::watch {
namespace {

using namespace std::chrono_literals;
using Primary = WatchCardPrimary;
using NA = WatchCardLogic::NotificationAction;

// An absent note differs from an empty one: a finished item with "" opens on the phone, while one
// with no note takes a spoken reply.
WatchApprovalItem deckTestItem(std::string request, WatchItemKind kind, WatchRisk risk, WatchTime created,
                               std::optional<std::string> phoneNote = std::nullopt) {
    auto item = fixtures::approval("s", std::move(request));
    item.kind = kind;
    item.risk = risk;
    item.createdAt = created;
    item.phoneNote = std::move(phoneNote);
    return item;
}

TEST(WatchDeckTest, CardActionsAndOrder) {
    const auto t = fixtures::at(1'777'624'200);
    struct Row {
        WatchApprovalItem item;
        Primary primary;
        bool reject;
        std::optional<Primary> doubleTap;
        std::vector<NA> actions;
    };
    using K = WatchItemKind;
    using R = WatchRisk;
    // Kind is settled before risk: a question marked danger is still spoken. A danger approval
    // needs a hold and has no double-tap action, so the quick gesture can't replace the hold.
    const std::vector<Row> rows{
        {deckTestItem("a", K::approval, R::danger, t),
         Primary::holdToAllow,
         true,
         std::nullopt,
         {NA::openApp}},
        {deckTestItem("a", K::approval, R::caution, t), Primary::allow, true, Primary::allow, {NA::openApp}},
        {deckTestItem("a", K::approval, R::normal, t), Primary::allow, true, Primary::allow, {NA::openApp}},
        {deckTestItem("a", K::question, R::danger, t), Primary::speak, false, Primary::speak, {NA::openApp}},
        {deckTestItem("a", K::phoneOnly, R::normal, t),
         Primary::openOnPhone,
         false,
         std::nullopt,
         {NA::openApp}},
        {deckTestItem("a", K::finished, R::normal, t, ""),
         Primary::openOnPhone,
         false,
         std::nullopt,
         {NA::openApp}},
        {deckTestItem("a", K::finished, R::normal, t), Primary::speak, false, Primary::speak, {NA::speak}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        EXPECT_EQ(WatchCardLogic::primary(r.item), r.primary) << "row " << i;
        EXPECT_EQ(WatchCardLogic::showsReject(r.item), r.reject) << "row " << i;
        EXPECT_EQ(WatchCardLogic::doubleTapAction(r.item), r.doubleTap) << "row " << i;
        EXPECT_EQ(WatchCardLogic::notificationActions(r.item), r.actions) << "row " << i;
    }

    // Group comes before age: "phone" is the oldest at t - 100s yet ends last. Caution ranks with
    // normal, so those two approvals sort oldest first, and the two danger items with equal times
    // keep their input order.
    const auto ordered = WatchCardLogic::ordered({
        deckTestItem("phone", K::phoneOnly, R::normal, t - 100s),
        deckTestItem("normal-old", K::approval, R::normal, t - 50s),
        deckTestItem("done", K::finished, R::normal, t - 90s),
        deckTestItem("danger1", K::approval, R::danger, t),
        deckTestItem("question", K::question, R::normal, t - 80s),
        deckTestItem("danger2", K::approval, R::danger, t),
        deckTestItem("normal-new", K::approval, R::caution, t - 10s),
    });
    std::vector<std::string> order;
    for (const auto& item : ordered)
        order.push_back(item.approvalId);
    EXPECT_EQ(order, (std::vector<std::string>{"danger1", "danger2", "normal-old", "normal-new", "question",
                                               "done", "phone"}));
}

TEST(WatchDeckTest, DeckKeepsItsPlace) {
    using Ids = std::vector<std::string>;
    struct Row {
        Ids next;
        std::optional<std::string> current;
    };
    // The cases start on "b" at index 1. If "b" is gone, whatever now sits at index 1 takes over
    // ("c"), or the last id when the list is too short ("a"). If "b" survives, it stays current
    // even though its index changed.
    for (const auto& row :
         std::vector<Row>{{{"a", "c"}, "c"}, {{"a"}, "a"}, {{}, std::nullopt}, {{"c", "b"}, "b"}}) {
        WatchDeck deck(Ids{"a", "b", "c"});
        ASSERT_TRUE(deck.focus("b"));
        deck.sync(row.next);
        EXPECT_EQ(deck.currentID, row.current);
    }
    WatchDeck deck(Ids{"a", "b", "c"});
    EXPECT_EQ(deck.currentID, "a");
    EXPECT_FALSE(deck.focus("zz"));
    EXPECT_EQ(deck.pagerText(), "1/3");
    // An id outside the deck is counted as the first position. Paging back from it is refused and
    // leaves it alone, while page(5) is clamped to the last card, "c".
    deck.currentID = "gone";
    EXPECT_EQ(deck.pagerText(), "1/3");
    EXPECT_EQ(WatchDeck(Ids{"a"}).pagerText(), std::nullopt);
    EXPECT_FALSE(deck.page(-1));
    EXPECT_EQ(deck.currentID, "gone");
    EXPECT_TRUE(deck.page(5));
    EXPECT_EQ(deck.currentID, "c");
    EXPECT_FALSE(deck.page(1));
    EXPECT_TRUE(deck.page(-1));
    EXPECT_EQ(deck.pagerText(), "2/3");
    EXPECT_FALSE(WatchDeck().page(1));

    // Acting removes the current card and moves to the one that slides into its place. Removing
    // the last card, "c", has no successor, so the deck steps back to "b".
    deck.focus("c");
    deck.advanceAfterActing();
    EXPECT_EQ(deck.ids, (Ids{"a", "b"}));
    EXPECT_EQ(deck.currentID, "b");
    deck.focus("a");
    deck.advanceAfterActing();
    EXPECT_EQ(deck.currentID, "b");
    deck.advanceAfterActing();
    EXPECT_TRUE(deck.isEmpty());
    EXPECT_EQ(deck.currentID, std::nullopt);
    // Acting on an empty deck changes nothing, and the emptied deck equals a freshly made one.
    deck.advanceAfterActing();
    EXPECT_EQ(deck, WatchDeck());
}

TEST(WatchDeckTest, HoldConfirmsOnceAfterOneSecond) {
    const auto t = fixtures::at(1'777'624'200);
    WatchHoldTracker hold;
    EXPECT_FALSE(hold.confirmIfComplete(t));
    EXPECT_EQ(hold.progress(t), 0);
    hold.begin(t);
    EXPECT_TRUE(hold.isHolding());
    EXPECT_DOUBLE_EQ(hold.progress(t + 500ms), 0.5);
    // Progress is clamped to 0..1, so a time before the press gives 0 rather than a negative
    // share.
    EXPECT_EQ(hold.progress(t - 1s), 0);
    EXPECT_EQ(hold.progress(t + 3s), 1);
    EXPECT_FALSE(hold.confirmIfComplete(t - 1s));
    EXPECT_FALSE(hold.confirmIfComplete(t + 990ms));
    hold.release();
    EXPECT_FALSE(hold.confirmIfComplete(t + 2s)); // released: not started
    hold.begin(t);
    // The second press moves the start to t + 500ms. At t + 1s only half a second has been held; t
    // + 1500ms is exactly one second and confirms.
    hold.begin(t + 500ms); // a new press restarts
    EXPECT_FALSE(hold.confirmIfComplete(t + 1s));
    EXPECT_TRUE(hold.confirmIfComplete(t + 1500ms));
    EXPECT_FALSE(hold.confirmIfComplete(t + 2s));
    EXPECT_FALSE(hold.isHolding());
    hold.release();
    // After a confirmation the tracker is latched: release and begin leave the start at t + 500ms,
    // and progress stays 1 even for a time before that start. One tracker therefore can't confirm
    // twice.
    hold.begin(t + 9s);
    EXPECT_EQ(hold.startedAt, t + 500ms);
    EXPECT_EQ(hold.progress(t), 1);
}

} // namespace
} // namespace zentrova::watch
