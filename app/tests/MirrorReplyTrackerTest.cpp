/*
 * Checks how replies in a mirrored session become deliveries, driving the tracker with hand-made
 * signals and a fixed clock. Signals and a map of appended sequences go into consume, which moves
 * a receipt through the tracker's public waiting and ready fields and returns a delivery when one
 * is due. A failed delivery is reported through deferDelivery, after which later consume calls
 * offer the same receipt again once its pause is over. The text helpers excerpt and restoredText
 * are tested alone, because they need no tracker state.
 */
#include "app/Sessions/MirrorReplyTracker.hpp"

#include "kit/Mirror/MirrorSessionWriter.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using namespace std::chrono_literals;
using WallTime = std::chrono::system_clock::time_point;
using Signal = MirrorReplySignal;

// A fixed instant instead of the real clock, so receipts can be compared for equality and the
// expiry limits hit to the second.
const WallTime replyNow = WallTime(std::chrono::seconds(1766140000));
const std::string mirrorNative = "session-1";

// Builds the sequences argument of consume. Its keys come from localId over the session and line,
// so the tracker finds a reply's sequence only if it derives the id from the same two values; a
// line left out here stands for one that was not appended in this pass.
std::map<std::string, std::int64_t>
appended(std::initializer_list<std::pair<std::int64_t, std::int64_t>> lines) {
    std::map<std::string, std::int64_t> out;
    for (const auto& [line, seq] : lines) {
        out[kit::MirrorSessionWriter::localId(mirrorNative, line)] = seq;
    }
    return out;
}

// An excerpt has at most 80 characters. Text of exactly 80 stays whole, while 81 or more keeps the
// first 79 and adds the ellipsis. Runs of whitespace shrink to one space and the ends are trimmed
// before the first character is judged, which is why the indented list is refused too. A code
// fence refuses the text wherever it stands.
TEST(MirrorReplyTrackerTest, Excerpts) {
    const std::string hundred(100, 'x');
    const std::string eighty(80, 'y');
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"  Done:\n\n the  build\tpassed  ", "Done: the build passed"},
        {"", std::nullopt},
        {" \n\t ", std::nullopt},
        {"{\"json\":1}", std::nullopt},
        {"  [list]", std::nullopt},
        {"<tag>", std::nullopt},
        {"see ```code```", std::nullopt},
        {hundred, std::string(79, 'x') + "…"},
        {eighty, eighty},
        {std::string(81, 'z'), std::string(79, 'z') + "…"},
        {std::string(40, 'a') + std::string(60, 'b'), std::string(40, 'a') + std::string(39, 'b') + "…"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(MirrorReplyTracker::excerpt(text), expected);
    }
    // Characters, not bytes: 85 CJK characters become 79 of them and the ellipsis.
    std::string cjk;
    for (int i = 0; i < 85; ++i) {
        cjk += "字";
    }
    std::string cut;
    for (int i = 0; i < 79; ++i) {
        cut += "字";
    }
    EXPECT_EQ(MirrorReplyTracker::excerpt(cjk), cut + "…");
}

TEST(MirrorReplyTrackerTest, ConsumeDecidesWhichReplyIsFinal) {
    struct Case {
        std::string name;
        std::vector<Signal> signals;
        std::map<std::string, std::int64_t> sequences;
        std::optional<MirrorReplyTracker::Receipt> ready;
        std::optional<std::string> text;
        std::optional<MirrorReplyTracker::Receipt> waiting;
    };
    const std::vector<Case> cases = {
        {"text then finished",
         {Signal::reply(12, "All done."), Signal::finished()},
         appended({{12, 40}}),
         MirrorReplyTracker::Receipt{40, 12, replyNow},
         "All done.",
         std::nullopt},
        {"text, clear, finished",
         {Signal::reply(12, "All done."), Signal::clear(), Signal::finished()},
         appended({{12, 40}}),
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"text not appended this pass",
         {Signal::reply(3, "early"), Signal::reply(12, "late")},
         appended({{3, 9}}),
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"waiting without finish",
         {Signal::reply(12, "thinking aloud")},
         appended({{12, 40}}),
         std::nullopt,
         std::nullopt,
         MirrorReplyTracker::Receipt{40, 12, replyNow}},
        {"code is never previewed",
         {Signal::reply(12, "```x```"), Signal::finished()},
         appended({{12, 40}}),
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"sequence 0 does not count",
         {Signal::reply(12, "zero"), Signal::finished()},
         appended({{12, 0}}),
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"the last of two replies",
         {Signal::reply(12, "first"), Signal::reply(13, "second"), Signal::finished()},
         appended({{12, 40}, {13, 41}}),
         MirrorReplyTracker::Receipt{41, 13, replyNow},
         "second",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MirrorReplyTracker tracker;
        const auto delivery = tracker.consume(c.signals, c.sequences, mirrorNative, replyNow);
        EXPECT_EQ(tracker.ready, c.ready);
        EXPECT_EQ(tracker.waiting, c.waiting);
        // On a fresh tracker no retry pause is running, so a ready receipt must be delivered by
        // the same call that creates it.
        EXPECT_EQ(delivery.has_value(), c.ready.has_value());
        if (delivery) {
            EXPECT_EQ(delivery->receipt, *c.ready);
            EXPECT_EQ(delivery->text, c.text);
        }
    }
}

TEST(MirrorReplyTrackerTest, WaitingExpiresAndReadyKeepsTheHigherSequence) {
    MirrorReplyTracker tracker;
    // A waiting receipt lives 300 seconds, limit included. At 301 seconds it is dropped although
    // finished arrives in the same call, so expiry has to be applied before promotion; at exactly
    // 300 it still becomes ready.
    tracker.waiting = MirrorReplyTracker::Receipt{50, 20, replyNow - 301s};
    EXPECT_FALSE(tracker.consume({Signal::finished()}, {}, mirrorNative, replyNow));
    EXPECT_FALSE(tracker.waiting);

    tracker.waiting = MirrorReplyTracker::Receipt{50, 20, replyNow - 300s};
    EXPECT_TRUE(tracker.consume({Signal::finished()}, {}, mirrorNative, replyNow));
    EXPECT_EQ(tracker.ready->sequence, 50);

    // The pending receipt has sequence 35 and the new reply only 30, so the pending one stays and
    // is what gets delivered. Its failure count stays at 2 as well, since a reply that does not
    // replace the receipt must not restart the back-off.
    tracker.ready = MirrorReplyTracker::Receipt{35, 18, replyNow};
    tracker.failures = 2;
    const auto older = tracker.consume({Signal::reply(16, "older"), Signal::finished()}, appended({{16, 30}}),
                                       mirrorNative, replyNow);
    ASSERT_TRUE(older);
    EXPECT_EQ(older->receipt.sequence, 35);
    EXPECT_EQ(older->text, std::nullopt); // a retry travels without text
    EXPECT_EQ(tracker.failures, 2);
}

// Each deferDelivery sets the next pause: 3, 15, 60, then 180 seconds. The fifth failure, 258
// seconds after the start, clears ready, and nothing is offered even an hour later.
TEST(MirrorReplyTrackerTest, FailuresBackOffThenGiveUp) {
    MirrorReplyTracker tracker;
    ASSERT_TRUE(tracker.consume({Signal::reply(1, "hi"), Signal::finished()}, appended({{1, 5}}),
                                mirrorNative, replyNow));
    WallTime at = replyNow;
    for (const auto pause : {3s, 15s, 60s, 180s}) {
        tracker.deferDelivery(at);
        ASSERT_TRUE(tracker.ready);
        EXPECT_EQ(tracker.retryAfter, at + pause);
        // One second before the pause ends consume returns nothing but keeps the receipt; at the
        // exact end it delivers again without any new signal.
        EXPECT_FALSE(tracker.consume({}, {}, mirrorNative, at + pause - 1s));
        at += pause;
        ASSERT_TRUE(tracker.consume({}, {}, mirrorNative, at));
    }
    tracker.deferDelivery(at);
    EXPECT_FALSE(tracker.ready);
    EXPECT_FALSE(tracker.consume({}, {}, mirrorNative, at + 1h));
}

// Text blocks are joined with one space and thinking blocks are skipped, giving "Hello world". One
// tool_use block refuses the whole record, even with text beside it. Sidechain records, API error
// messages, user records, content given as a plain string and unparsable input give no text
// either, and none of them may throw.
TEST(MirrorReplyTrackerTest, RestoredTextReadsOnlyAssistantProse) {
    // Wraps data in the outer agent record; the two closing braces end content and the record
    // itself, so data must be a complete JSON object.
    const auto record = [](const std::string& data) {
        return R"({"role":"agent","content":{"type":"output","data":)" + data + "}}";
    };
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {record(
             R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"Hello"},{"type":"thinking"},{"type":"text","text":"world"}]}})"),
         "Hello world"},
        {record(
             R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"x"},{"type":"tool_use","name":"Bash"}]}})"),
         std::nullopt},
        {record(
             R"({"type":"assistant","isSidechain":true,"message":{"role":"assistant","content":[{"type":"text","text":"x"}]}})"),
         std::nullopt},
        {record(
             R"({"type":"assistant","isApiErrorMessage":true,"message":{"role":"assistant","content":[{"type":"text","text":"x"}]}})"),
         std::nullopt},
        {record(R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"x"}]}})"),
         std::nullopt},
        {record(R"({"type":"assistant","message":{"role":"assistant","content":"plain"}})"), std::nullopt},
        {R"({"role":"user","content":{"type":"output"}})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(MirrorReplyTracker::restoredText(text), expected);
    }
}

} // namespace
} // namespace zentrova::app
