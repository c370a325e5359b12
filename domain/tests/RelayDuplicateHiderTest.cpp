/*
 * Feeds small hand-built lists of timeline rows to RelayDuplicateHider and compares the hidden
 * ids, or the rows left visible, with exact expectations. The rows come from the shared builders,
 * and a test sets further fields such as the call id or origin by hand. Several tests put a list
 * that hides a row beside a near copy that differs in one detail and hides nothing, which pins the
 * condition behind the rule. Rows are often listed out of sequence on purpose, to show that the
 * result follows seq and not list position. The tests share no state and can run in any order.
 */
#include "domain/RelayDuplicateHider.hpp"

#include "RowFixtures.hpp"

#include <gtest/gtest.h>

using namespace zentrova::domain;
using namespace zentrova::domain::fixtures;
using Kind = TimelineRowRef::Kind;
using Role = TimelineRowRef::Role;
using RelayIds = std::set<std::string>;

TEST(RelayDuplicateHiderTest, TextKeySplitsAtEveryWhiteSpace) {
    EXPECT_EQ(RelayDuplicateHider::textKey("  fix\tthe\n\nbug  "), "fix the bug");
    // U+00A0, U+2028 and U+3000 are White_Space; U+200B (zero width space) is not.
    EXPECT_EQ(RelayDuplicateHider::textKey("a\u00a0b\u2028c\u3000d"), "a b c d");
    EXPECT_EQ(RelayDuplicateHider::textKey("a\u200bb"), "a\u200bb");
    // Text made up of white space alone gives an empty key, not a single space.
    EXPECT_EQ(RelayDuplicateHider::textKey(" \r\n "), "");
}

TEST(RelayDuplicateHiderTest, FewRowsHideNothing) {
    EXPECT_TRUE(RelayDuplicateHider::hiddenIDs({}).empty());
    std::vector<TimelineRowRef> one{text("a", 0, 1, "hi")};
    EXPECT_TRUE(RelayDuplicateHider::hiddenIDs(one).empty());
    EXPECT_EQ(RelayDuplicateHider::visible(one), one);
}

TEST(RelayDuplicateHiderTest, SupersededRevisionsAndRepeatedOrigins) {
    // Takes the row by value and returns the changed copy, so it can wrap a builder call inside
    // the table. The shared builders have no parameter for the origin id.
    auto origin = [](TimelineRowRef r, std::string id) {
        r.originLocalID = std::move(id);
        return r;
    };
    struct Case {
        const char* name;
        std::vector<TimelineRowRef> rows;
        RelayIds hidden;
    };
    // The direction differs by rule. Among gemini ids the row with the lower seq goes: "late" has
    // seq 5 and is listed first, yet "early" with seq 2 is hidden. For an ordinary origin such as
    // "o1" with equal content the later row goes, so "t2" is hidden and "t1" stays.
    const std::vector<Case> cases{
        {"revision suffix removed; the earlier in order is hidden",
         {origin(text("late", 0, 5, "v2"), "gemini-7:r0123abcd"),
          origin(text("early", 0, 2, "v1"), "gemini-7:r89abcdef")},
         {"early"}},
        {"upper-case hex is no suffix",
         {origin(text("a", 0, 1, "v1"), "gemini-7:r0123ABCD"),
          origin(text("b", 0, 2, "v2"), "gemini-7:r89abcdef")},
         {}},
        {"same gemini id without suffix, any kind, relay or not",
         {origin(row("x", 0, 1, Kind::toolStart), "gemini-9"),
          with(origin(text("y", 0, 2, "t"), "gemini-9"), {}, {}, true)},
         {"x"}},
        {"same origin and exact key twice",
         {origin(row("t1", 0, 1, Kind::turnStart, Role::user), "o1"),
          origin(row("t2", 0, 2, Kind::turnStart, Role::user), "o1")},
         {"t2"}},
        {"same origin, other content",
         {origin(text("a", 0, 1, "one"), "o1"), origin(text("b", 0, 2, "two"), "o1")},
         {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RelayDuplicateHider::hiddenIDs(c.rows), c.hidden) << c.name;
}

TEST(RelayDuplicateHiderTest, RelayEchoesAreAbsorbedOncePerLocalRow) {
    auto local = with(text("local", 0, 1, "fix the bug", Role::user), "n1", "e1");
    // The doubled space and the line break vanish in the text key, so this row has the same
    // content as the local one. It also shares envelope "e1", carries the relay flag and has no
    // native record id.
    auto echo = with(text("echo", 0, 2, "fix  the\nbug", Role::user), std::nullopt, "e1", true);
    auto second = with(text("echo2", 0, 3, "fix the bug", Role::user), std::nullopt, "e1", true);
    EXPECT_EQ(RelayDuplicateHider::hiddenIDs({local, echo}), RelayIds{"echo"});
    // One local row absorbs one echo. Both relay rows match it, but only the one with seq 2 is
    // hidden; the one with seq 3 stays, although it is listed first.
    EXPECT_EQ(RelayDuplicateHider::hiddenIDs({second, echo, local}), RelayIds{"echo"});
    // Another role is other content.
    auto agentEcho = with(text("agent", 0, 2, "fix the bug", Role::agent), std::nullopt, "e1", true);
    EXPECT_TRUE(RelayDuplicateHider::hiddenIDs({local, agentEcho}).empty());

    // The remaining rows keep their input order: seq 3 still comes before seq 1.
    auto visible = RelayDuplicateHider::visible({second, echo, local});
    // This must stop the test on failure, because the lines below index both elements.
    ASSERT_EQ(visible.size(), 2u);
    EXPECT_EQ(visible[0].id, "echo2");
    EXPECT_EQ(visible[1].id, "local");
}

TEST(RelayDuplicateHiderTest, ReplayedTailOfAnEarlierMemberIsHidden) {
    // Member 0 stops at a user message without finishing the turn; member 1 starts with it.
    auto prompt0 = with(text("p0", 0, 10, "continue", Role::user), "n-prompt", std::nullopt);
    auto tool0 = row("tool0", 0, 11, Kind::toolStart);
    tool0.callID = "c1";
    tool0.nativeRecordID = "n-tool";
    auto turn0 = row("ts0", 0, 12, Kind::turnStart);
    // With seq 3 this row lies before the prompt at seq 10, so it is not part of the replayed tail
    // and stays visible.
    auto before0 = text("old", 0, 3, "earlier");

    auto prompt1 = with(text("p1", 1, 1, "continue", Role::user), "n-prompt", std::nullopt);
    // The seq numbers start again in member 1, so tool1 has seq 2 while its copy tool0 has seq 11.
    // The copies are paired by their ids, and seq alone does not tell which is newer.
    auto tool1 = row("tool1", 1, 2, Kind::toolStart);
    tool1.callID = "c1";
    tool1.nativeRecordID = "n-tool";
    auto end1 = row("te1", 1, 3, Kind::turnEnd);

    std::vector<TimelineRowRef> rows{before0, prompt0, tool0, turn0, prompt1, tool1, end1};
    // "ts0" has no counterpart in member 1 and still goes with the tail. A turn start without a
    // native record id does not block the rule, unlike the text row "extra" below.
    EXPECT_EQ(RelayDuplicateHider::hiddenIDs(rows), (RelayIds{"p0", "tool0", "ts0"}));

    // Without a turn end in member 1 nothing is hidden.
    EXPECT_TRUE(RelayDuplicateHider::hiddenIDs({before0, prompt0, tool0, turn0, prompt1, tool1}).empty());
    // A tail row member 1 does not carry keeps the tail visible.
    auto extra = text("extra", 0, 13, "only here");
    extra.nativeRecordID = "n-extra";
    EXPECT_TRUE(RelayDuplicateHider::hiddenIDs({before0, prompt0, tool0, turn0, extra, prompt1, tool1, end1})
                    .empty());
    // Member 0 finished a turn after its last prompt: its tail is its own.
    auto end0 = row("te0", 0, 14, Kind::turnEnd);
    EXPECT_TRUE(RelayDuplicateHider::hiddenIDs({prompt0, tool0, end0, prompt1, tool1, end1}).empty());
}

TEST(RelayDuplicateHiderTest, ResentRecordsShowAtTheirLatestEnvelope) {
    auto a = with(text("a", 0, 1, "same"), "n1", "e1");
    auto b = with(text("b", 0, 2, "same"), "n1", "e2");
    // Same native record, different envelopes: the row with seq 1 gives way to the one with seq 2,
    // even though it is listed last.
    EXPECT_EQ(RelayDuplicateHider::hiddenIDs({b, a}), RelayIds{"a"});
    auto c = with(text("c", 0, 2, "same"), "n1", "e1");
    // Both rows carry envelope "e1" here, so neither counts as a resend of the other.
    EXPECT_TRUE(RelayDuplicateHider::hiddenIDs({a, c}).empty());
    // Without an envelope the rule does not apply.
    EXPECT_TRUE(RelayDuplicateHider::hiddenIDs(
                    {with(text("x", 0, 1, "s"), "n1", ""), with(text("y", 0, 2, "s"), "n1", "e2")})
                    .empty());
}
