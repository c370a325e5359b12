/*
 * Checks which reply is offered as the target for a read mark, how far that mark reaches, and when
 * the end of a row counts as seen. Most cases give ReplyReadTarget::latest raw messages, which
 * carry sequence numbers and roles, together with chat items, which carry the readable text, and
 * compare the resulting map from session to target. For a conversation of several members the rows
 * replace the raw list and each member gets its own entry. The visibility test stands apart and
 * works on plain rectangles.
 */
#include "kit/ReadMarks/ReplyReadTarget.hpp"

#include "kit/ReadMarks/ReplyVisibility.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace zentrova::kit;

namespace {

RawChatMessage message(std::string id, std::int64_t seq, std::string role = "agent") {
    RawChatMessage m;
    m.id = std::move(id);
    m.seq = seq;
    m.role = std::move(role);
    return m;
}

// The defaults give a readable reply. With empty text or with thinking set, an item cannot become
// a target.
ChatItem reply(std::string id, std::string text = "done", bool thinking = false) {
    return ChatItem(
        ChatItem::AgentText{.id = std::move(id), .text = std::move(text), .isThinking = thinking});
}

ChatItem userText(std::string id) {
    ChatItem::UserText text;
    text.id = std::move(id);
    text.text = "hello";
    return ChatItem(std::move(text));
}

using Targets = std::unordered_map<std::string, ReplyReadTarget>;

Targets latest(const std::vector<RawChatMessage>& raw, const std::vector<ChatItem>& items,
               const std::unordered_map<std::string, std::string>& sources = {}) {
    // The null pointer stands for the conversation rows, so the raw messages are used and the
    // result is filed under "s".
    return ReplyReadTarget::latest("s", raw, nullptr, items, sources);
}

} // namespace

TEST(ReplyReadTargetTest, OneSession) {
    // through is the highest sequence number that counts in the session, which may lie above that
    // of the row itself: a reply at 1 followed by a user message at 2 gives through 2.
    const auto target = [](std::string row, std::int64_t through, bool latest = true) {
        return Targets{
            {"s",
             ReplyReadTarget{.rowID = std::move(row), .through = through, .isLatestInConversation = latest}}};
    };
    // An empty expected map means no target at all. An unreadable newest message hides the older
    // reply instead of falling back to it, but a readable reply after it brings the target back.
    // Sequence numbers of 0 or below, and the two largest 64-bit values, are left out, so through
    // stays 3 in that case.
    const struct {
        const char* name;
        std::vector<RawChatMessage> raw;
        std::vector<ChatItem> items;
        Targets expected;
    } cases[] = {
        {"nothing readable",
         {message("u1", 1, "user"), message("a1", 2)},
         {userText("u1"), reply("a1", "", false), reply("a1t", "hm", true)},
         {}},
        {"one reply",
         {message("u1", 1, "user"), message("a1", 2)},
         {userText("u1"), reply("a1")},
         target("a1", 2)},
        {"a user message after it raises through",
         {message("a1", 1), message("u1", 2, "user")},
         {reply("a1"), userText("u1")},
         target("a1", 2)},
        {"newest undecryptable", {message("a1", 1), message("x", 2, "undecryptable")}, {reply("a1")}, {}},
        {"unsupported format newest",
         {message("a1", 1), message("x", 2, "zentrova.unsupported-format")},
         {reply("a1")},
         {}},
        {"a reply after the unreadable one",
         {message("a1", 1), message("x", 2, "undecryptable"), message("a2", 3)},
         {reply("a1"), reply("a2")},
         target("a2", 3)},
        {"a gap marker does not count",
         {message("a1", 1), message("g", 9, "kx-history-gap")},
         {reply("a1")},
         target("a1", 1)},
        {"sequence numbers out of range",
         {message("a1", 3), message("z", 0), message("n", -4),
          message("m", std::numeric_limits<std::int64_t>::max()),
          message("m1", std::numeric_limits<std::int64_t>::max() - 1)},
         {reply("a1")},
         target("a1", 3)},
        {"out of order: passed over for the best entry, counted for through",
         {message("a2", 5), message("a1", 4)},
         {reply("a1"), reply("a2")},
         target("a2", 5)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(latest(c.raw, c.items), c.expected) << c.name;

    // Items map to their messages through the sources; one without an entry matches by its own id.
    EXPECT_EQ(
        latest({message("m1", 1), message("m2", 2)}, {reply("item-1"), reply("m2")}, {{"item-1", "m1"}}),
        target("m2", 2));
    // The target names the item's id, not that of its message, while through still comes from the
    // user message at 2.
    EXPECT_EQ(latest({message("m1", 1), message("m2", 2, "user")}, {reply("item-1")}, {{"item-1", "m1"}}),
              target("item-1", 2));
}

TEST(ReplyReadTargetTest, MembersOfAConversation) {
    const auto row = [](std::string member, RawChatMessage m) {
        return ConversationRow{.memberID = std::move(member), .memberIndex = 0, .message = std::move(m)};
    };
    const std::vector<ChatItem> items{reply("a1"), reply("b1")};
    // Both replies have sequence number 1, so the numbers cannot tell which is later. The user
    // message that follows from A raises A's through to 2 but does not take the latest flag from
    // B.
    std::vector<ConversationRow> rows{row("A", message("a1", 1)), row("B", message("b1", 1)),
                                      row("A", message("u", 2, "user"))};
    // With rows given, neither the session id nor the raw list shapes the result: the keys are the
    // member ids.
    auto targets = ReplyReadTarget::latest("ignored", {message("b1", 1)}, &rows, items, {});
    // Checked before the lookups, because operator[] would add a default entry for a missing
    // member.
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets["A"], (ReplyReadTarget{.rowID = "a1", .through = 2, .isLatestInConversation = false}));
    EXPECT_EQ(targets["B"], (ReplyReadTarget{.rowID = "b1", .through = 1, .isLatestInConversation = true}));

    // An unreadable message that becomes a member's best entry afterwards leaves no latest target.
    rows.push_back(row("A", message("x", 3, "undecryptable")));
    // A loses its target, since its newest message is unreadable. B keeps its own, but the
    // conversation now ends with A's message, so B's is no longer the latest.
    targets = ReplyReadTarget::latest("ignored", {}, &rows, items, {});
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_FALSE(targets["B"].isLatestInConversation);
}

TEST(ReplyVisibilityTest, IncludesEnd) {
    using zentrova::ui::Rect;
    // The end must lie inside the view, with about half a point of slack: 500.4 passes in a view
    // of 500 and 500.6 does not. Of the row, 22 points must show, or all of it if it is shorter.
    // So 5 visible points are enough for a row of 5 but not for one of 10. An empty row or view is
    // not seen.
    const struct {
        Rect frame;
        double height;
        bool seen;
    } cases[] = {
        {{0, -5, 100, 10}, 500, false},   // 5 of 10 points visible
        {{0, -78, 100, 100}, 500, true},  // 22 points visible
        {{0, -79, 100, 100}, 500, false}, // 21 points
        {{0, 400, 100, 100.4}, 500, true}, {{0, 400, 100, 100.6}, 500, false}, {{0, 10, 100, 0}, 500, false},
        {{0, 10, 100, 5}, 0, false},       {{0, 10, 100, 5}, 500, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplyVisibility::includesEnd(c.frame, c.height), c.seen)
            << c.frame.y << " " << c.frame.height;
}
