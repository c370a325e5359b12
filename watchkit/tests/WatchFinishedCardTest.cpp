/*
 * Checks which finished cards the watch shows beside its other items, and how dismissals are keyed
 * and remembered. Of the finished cards that are neither expired, dismissed nor from a running
 * session, the newest is kept at its original position, while other kinds pass through untouched.
 * The key ties the parts together: it is built from session and creation time, is what the
 * dismissed list holds, and decides which cards count as the same finish.
 */
#include "watchkit/WatchFinishedCard.hpp"

#include "watchkit/tests/WatchFixtures.hpp"

#include <gtest/gtest.h>

namespace zentrova::watch {
namespace {

using namespace std::chrono_literals;

WatchApprovalItem finishedCardItem(std::string session, WatchTime created,
                                   WatchItemKind kind = WatchItemKind::finished, std::string request = "r") {
    auto item = fixtures::approval(std::move(session), std::move(request));
    item.kind = kind;
    item.createdAt = created;
    return item;
}

// Reduces items to session ids, with "*" marking finished cards, so a row can check both the order
// and which kind survived.
std::vector<std::string> finishedCardSessions(const std::vector<WatchApprovalItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.sessionId + (item.kind == WatchItemKind::finished ? "*" : ""));
    return out;
}

TEST(WatchFinishedCardTest, VisibleCards) {
    const auto now = fixtures::at(1'777'624'200);
    const auto old = finishedCardItem("q", now - 99999s, WatchItemKind::question);
    const auto a = finishedCardItem("a", now - 100s);
    const auto b = finishedCardItem("b", now - 50s);
    const auto approval = finishedCardItem("p", now - 5000s, WatchItemKind::approval);
    // The 1800 second limit is inclusive: a card aged exactly 1800 s is expired, one aged 1799 s
    // is still shown.
    const auto stale = finishedCardItem("c", now - 1800s);
    const auto edge = finishedCardItem("d", now - 1799s);
    const auto running = fixtures::session("b", true, true);
    // An unknown running state doesn't hide a card; a session must be known to be running for
    // that.
    const auto unknownRun = fixtures::session("a", true, std::nullopt);
    struct Row {
        const char* name;
        std::vector<WatchApprovalItem> items;
        std::vector<WatchSessionItem> sessions;
        std::vector<std::string> dismissed;
        std::vector<std::string> expected;
    };
    // The question is 99999 s old and still shown, since age applies to finished cards. Dismissed
    // and running sessions are skipped before the newest is picked, which lets "a" appear when "b"
    // is out. Two cards with one key appear together, but two keys with equal times yield the
    // first. The 1700 card guards the age calculation: about 326 years is more than a signed
    // 64-bit nanosecond count can hold.
    const std::vector<Row> rows{
        {"newest of two, in place", {old, a, approval, b}, {}, {}, {"q", "p", "b*"}},
        {"newest dismissed", {old, a, approval, b}, {}, {WatchFinishedCard::key(b)}, {"q", "a*", "p"}},
        {"running session hidden", {a, b}, {running, unknownRun}, {}, {"a*"}},
        {"1800 s is gone, 1799 s shown", {stale, edge}, {}, {}, {"d*"}},
        {"only expired", {stale, approval}, {}, {}, {"p"}},
        {"a card from the clock's far past",
         {finishedCardItem("e", *WatchDate::parse("1700-01-01T00:00:00Z"))},
         {},
         {},
         {}},
        {"same key shown together",
         {a, finishedCardItem("a", now - 100s, WatchItemKind::finished, "r2")},
         {},
         {},
         {"a*", "a*"}},
        {"first of equal times",
         {finishedCardItem("x", now - 10s), finishedCardItem("y", now - 10s)},
         {},
         {},
         {"x*"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(
            finishedCardSessions(WatchFinishedCard::visible(row.items, row.sessions, row.dismissed, now)),
            row.expected)
            << row.name;
    EXPECT_TRUE(WatchFinishedCard::isExpired(stale, now));
    EXPECT_FALSE(WatchFinishedCard::isExpired(edge, now));
}

TEST(WatchFinishedCardTest, KeysExpiryAndRemembering) {
    const auto t = fixtures::at(1'777'624'200);
    // Times are rounded to the nearest millisecond with halves going away from zero: 1500us
    // becomes 2, 1499us becomes 1, and -1500us becomes -2.
    EXPECT_EQ(WatchFinishedCard::key(finishedCardItem("s", t + 1500us)), "s@1777624200002");
    EXPECT_EQ(WatchFinishedCard::key(finishedCardItem("s", t + 1499us)), "s@1777624200001");
    EXPECT_EQ(WatchFinishedCard::key(finishedCardItem("s", WatchTime() - 1500us)), "s@-2");

    EXPECT_EQ(WatchFinishedCard::nextExpiry({finishedCardItem("q", t, WatchItemKind::question)}),
              std::nullopt);
    // The earliest expiry wins whatever the list order: "b" ends at t + 1800s, before "a" at t +
    // 1805s.
    EXPECT_EQ(WatchFinishedCard::nextExpiry({finishedCardItem("a", t + 5s), finishedCardItem("b", t)}),
              t + 1800s);
    // Adding 1800 s here would pass the end of the clock's range, so the result stops at the
    // maximum instead of wrapping.
    EXPECT_EQ(WatchFinishedCard::nextExpiry({finishedCardItem("z", WatchTime::max() - 5s)}),
              WatchTime::max());

    std::vector<std::string> list{"k1", "k2", "k1"};
    // Remembering a key drops its earlier copies, both of them here, and appends it as the most
    // recent.
    EXPECT_EQ(WatchFinishedCard::remembering("k1", list), (std::vector<std::string>{"k2", "k1"}));
    list.clear();
    for (int i = 0; i < 20; ++i)
        list = WatchFinishedCard::remembering("k" + std::to_string(i), list);
    EXPECT_EQ(list.size(), 20u);
    // The list holds 20 keys. Adding k20 to k0..k19 pushes out the oldest, k0, which leaves k1 in
    // front.
    list = WatchFinishedCard::remembering("k20", list);
    EXPECT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front(), "k1");
    EXPECT_EQ(list.back(), "k20");
    EXPECT_EQ(WatchFinishedCard::dismissedDefaultsKey, "zentrova.watch.dismissedFinishes");
}

} // namespace
} // namespace zentrova::watch
