// Transcript values of the sessions window: rows shown while the agent works, scroll keys, detail
// states and the scroll-follow rules.

#include "app/SessionsWindow/SessionWindowTranscript.hpp"

#include "app/SessionsWindow/SessionDetailState.hpp"
#include "app/SessionsWindow/SessionWindowScroll.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using MessageKind = SessionWindowMessage::Kind;

SessionWindowMessage windowMessage(std::int64_t id, MessageKind kind, std::string text = "t") {
    return {id, kind, std::move(text), std::nullopt, std::nullopt};
}

std::vector<std::int64_t> transcriptIDs(const std::vector<SessionWindowMessage>& messages) {
    std::vector<std::int64_t> out;
    for (const auto& m : messages)
        out.push_back(m.id);
    return out;
}

// With the agent at work, its rows that are not yet completed are held back. For a user row 0 and
// agent rows 1 and 2 that leaves 0; idle, the three rows show.
TEST(SessionWindowTranscriptTest, VisibleMessagesWhileWorking) {
    SessionWindowTranscript t;
    t.messages = {windowMessage(0, MessageKind::user), windowMessage(1, MessageKind::agent),
                  windowMessage(2, MessageKind::agent)};
    EXPECT_EQ(transcriptIDs(t.visibleMessages(false)), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(transcriptIDs(t.visibleMessages(true)), (std::vector<std::int64_t>{0}));
    // The bound is inclusive: 2 brings back rows 1 and 2, while 1 brings back row 1 and still
    // hides row 2.
    t.completedThrough = 2;
    EXPECT_EQ(transcriptIDs(t.visibleMessages(true)), (std::vector<std::int64_t>{0, 1, 2}));
    t.completedThrough = 1;
    EXPECT_EQ(transcriptIDs(t.visibleMessages(true)), (std::vector<std::int64_t>{0, 1}));

    SessionWindowTranscript noPrompt;
    noPrompt.messages = {windowMessage(0, MessageKind::agent), windowMessage(1, MessageKind::notice),
                         windowMessage(2, MessageKind::deliveredFile)};
    // No user row is needed for the rule: the agent's text and the delivered file are hidden and
    // the notice between them stays.
    EXPECT_EQ(transcriptIDs(noPrompt.visibleMessages(true)), (std::vector<std::int64_t>{1}));
    noPrompt.completedThrough = 99;
    EXPECT_EQ(transcriptIDs(noPrompt.visibleMessages(false)), (std::vector<std::int64_t>{0, 1, 2}));
}

TEST(SessionWindowTranscriptTest, ScrollKeysAndDetailStates) {
    auto m = windowMessage(7, MessageKind::agent);
    EXPECT_EQ(m.scrollKey(), "index:7");
    // A source id wins over the index, and the differing prefixes keep the two kinds of key apart.
    m.sourceID = "msg-42";
    EXPECT_EQ(m.scrollKey(), "row:msg-42");

    SessionWindowTranscript t;
    t.messages = {m};
    EXPECT_EQ(SessionDetailState::loaded(t), SessionDetailState::loaded(t));
    EXPECT_NE(SessionDetailState::loaded(t), SessionDetailState::loaded({}));
    EXPECT_NE(SessionDetailState::failed("x"), SessionDetailState::unavailable("x"));
    EXPECT_EQ(SessionDetailState{}, SessionDetailState::loading());
}

TEST(SessionWindowTranscriptTest, MeasureAndChanged) {
    const auto a = windowMessage(0, MessageKind::agent, "a");
    const auto b = windowMessage(1, MessageKind::agent, "b");

    SessionWindowScroll s;
    // Starts away from the bottom, to show that the first tail scrolls regardless and puts the
    // state at the bottom.
    s.atBottom = false;
    EXPECT_TRUE(s.changed(a)) << "the first tail ever scrolls";
    EXPECT_TRUE(s.atBottom);

    // The limit is 44 points, inclusive: 44.5 counts as scrolled up, 44.0 further down as at the
    // bottom.
    s.measure(44.5, a);
    EXPECT_FALSE(s.atBottom);
    // The last tail given to changed() is a, so a distance of 10 measured for b is ignored; taken
    // up, it would wrongly set atBottom.
    s.measure(10, b); // a tail the state has not seen
    EXPECT_FALSE(s.atBottom);
    s.measure(44.0, a);
    EXPECT_TRUE(s.atBottom);
    EXPECT_TRUE(s.changed(b)) << "at the bottom a new tail scrolls";

    // Now b is the current tail, so 200 counts, and the next tail raises hasUpdate instead of
    // scrolling. Measuring 0 for that tail clears it.
    s.measure(200, b);
    EXPECT_FALSE(s.changed(a)) << "scrolled up";
    EXPECT_TRUE(s.hasUpdate);
    s.measure(0, a);
    EXPECT_FALSE(s.hasUpdate);

    auto sameRow = a;
    sameRow.id = 5;
    sameRow.sourceID = "r";
    auto sameRowAgain = sameRow;
    sameRowAgain.id = 6;
    sameRowAgain.accountLocalID = "L";
    // The state is at the bottom here, so the false that follows comes from the tails counting as
    // equal and not from being scrolled up.
    s.changed(sameRow);
    EXPECT_FALSE(s.changed(sameRowAgain)) << "only the id and local id changed";
    // An empty list has no tail to scroll to, and the measured one is forgotten.
    EXPECT_FALSE(s.changed(std::nullopt));
    EXPECT_EQ(s.measuredTail, std::nullopt);
}

} // namespace
} // namespace zentrova::app
