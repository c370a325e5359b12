// Merging the messages of a conversation's members into one reading order, the references the
// duplicate hider compares, and the order in which member history is paged.

#include "kit/Sync/ConversationTimelineReader.hpp"

#include "kit/Sync/ConversationPager.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using Row = ConversationTimelineReader::LocalRow;
using Position = ConversationTimelineReader::Position;
using Ref = domain::TimelineRowRef;

// Everything but the time is fixed, so the merge can only order these rows by time and by member.
Row rowAt(std::int64_t ms) {
    return {Row::Role::user, "t", ms, false};
}

/// A message with content given as JSON text (empty: no content).
RawChatMessage timelineMessage(std::string id, std::int64_t seq, std::int64_t createdAt, std::string role,
                               std::string_view contentJSON = {}) {
    RawChatMessage m;
    m.id = std::move(id);
    m.seq = seq;
    m.createdAt = createdAt;
    m.role = std::move(role);
    if (!contentJSON.empty())
        m.content = MessageJSONValue::decodeText(contentJSON).value();
    return m;
}

// The member is part of each label because two members may hold messages with the same id.
std::vector<std::string> timelineIDs(const std::vector<ConversationRow>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows)
        ids.push_back(row.memberID + ":" + row.message.id);
    return ids;
}

TEST(ConversationTimelineReaderTest, InterleavesMembersByTimeKeepingEachMembersOrder) {
    domain::ConversationChain chain("b", {"a", "b"});
    // The merge compares only the next unread row of each member. At 10 against 10 a goes first,
    // then b's 10 and 25 both beat a's 30, and a's 20 comes last because it waits behind that 30.
    // Sorting by time alone would have put 20 before 25.
    std::map<std::string, std::vector<Row>> members{
        {"a", {rowAt(10), rowAt(30), rowAt(20)}}, {"b", {rowAt(10), rowAt(25)}}, {"stranger", {rowAt(1)}}};
    auto merged = ConversationTimelineReader::mergeLocal(chain, members);
    EXPECT_EQ(merged, (std::vector<Position>{{"a", 0}, {"b", 0}, {"b", 1}, {"a", 1}, {"a", 2}}))
        << "equal times go to the earlier member; a member's own rows never reorder; strangers stay out";
    EXPECT_TRUE(ConversationTimelineReader::mergeLocal(chain, {}).empty());
}

TEST(ConversationTimelineReaderTest, EventTimeTakesOnlyAPositiveSessionTime) {
    struct Case {
        std::string role;
        std::string content;
        std::int64_t expected;
    };
    // The time is looked up in data when that is an object, otherwise at the top level, and
    // anything unusable falls back to createdAt, here 99. Fractions are cut off before the sign is
    // checked: 12.9 gives 12, but 0.5 becomes 0 and is refused. 1e300 does not fit a 64-bit
    // integer and is refused rather than converted. A time given as a string does not count, and
    // the role must be exactly "session".
    const std::vector<Case> cases{
        {"session", R"({"data":{"time":500}})", 500},
        {"session", R"({"time":700})", 700},
        {"session", R"({"data":{"time":0}})", 99},
        {"session", R"({"data":{"time":-5}})", 99},
        {"session", R"({"data":{"time":12.9}})", 12},
        {"session", R"({"data":{"time":0.5}})", 99},
        {"session", R"({"data":{"time":1e300}})", 99},
        {"session", R"({"data":{"time":-1e300}})", 99},
        {"session", R"({"data":{"time":"500"}})", 99},
        {"session", R"({"data":"x","time":300})", 300},
        {"session", R"([1])", 99},
        {"session", "", 99},
        {"agent", R"({"data":{"time":500}})", 99},
        {"Session", R"({"data":{"time":500}})", 99},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConversationTimelineReader::eventTime(timelineMessage("m", 1, 99, c.role, c.content)),
                  c.expected)
            << c.role << " " << c.content;
}

TEST(ConversationTimelineReaderTest, ReferencesFollowEachRoleAndShape) {
    // An empty callID or textKey is an expectation too: it says that the reader must not invent a
    // value for that shape.
    struct Expect {
        Ref::Role role;
        Ref::Kind kind;
        std::optional<std::string> callID;
        std::optional<std::string> textKey;
    };
    // Text keys are trimmed and runs of whitespace shrink to one space, so "  hi\n there " and "hi
    // there" compare as equal. Text that is not a string makes the row kind other instead of text.
    struct Case {
        std::string role;
        std::string content;
        Expect expected;
    };
    // Any role besides user, agent and session gives other, and so does a session event whose own
    // role is neither user nor agent, such as "bot" or a missing one.
    const auto U = Ref::Role::user, A = Ref::Role::agent, O = Ref::Role::other;
    // The kind does not depend on the role being known: a turn-start from "bot" is still a turn
    // start, with role other.
    const auto text = Ref::Kind::text, start = Ref::Kind::toolStart, end = Ref::Kind::toolEnd,
               other = Ref::Kind::other;
    // An output message gets a kind of its own only when it holds a single block; two text blocks
    // make it other. A tool call whose id is a number is still a start, just without a call id.
    // For codex and acp a start prefers callId and falls back to id, while a result takes callId
    // only. Session text turns into other when thinking is true or when a subagent key is present,
    // even with a null value. Type names are compared with case, so "Output" and "Text" are not
    // recognised.
    const std::vector<Case> cases{
        {"user", R"({"text":"  hi\n there "})", {U, text, {}, "hi there"}},
        {"user", R"({"text":5})", {U, other, {}, {}}},
        {"agent",
         R"({"type":"output","data":{"type":"assistant","message":{"content":[{"type":"text","text":"a  b"}]}}})",
         {A, text, {}, "a b"}},
        {"agent",
         R"({"type":"output","data":{"type":"assistant","message":{"content":[{"type":"tool_use","id":"c1"}]}}})",
         {A, start, "c1", {}}},
        {"agent",
         R"({"type":"output","data":{"type":"assistant","message":{"content":[{"type":"tool_use","id":3}]}}})",
         {A, start, {}, {}}},
        {"agent",
         R"({"type":"output","data":{"type":"assistant","message":{"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]}}})",
         {A, other, {}, {}}},
        {"agent",
         R"({"type":"output","data":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"c1"}]}}})",
         {A, end, "c1", {}}},
        {"agent",
         R"({"type":"output","data":{"type":"user","message":{"content":[{"type":"text","text":"x"}]}}})",
         {A, other, {}, {}}},
        {"agent", R"({"type":"codex","data":{"type":"message","message":"done"}})", {A, text, {}, "done"}},
        {"agent", R"({"type":"acp","data":{"type":"message","message":7}})", {A, other, {}, {}}},
        {"agent",
         R"({"type":"codex","data":{"type":"tool-call","callId":"k","id":"i"}})",
         {A, start, "k", {}}},
        {"agent", R"({"type":"acp","data":{"type":"tool_call","id":"i"}})", {A, start, "i", {}}},
        {"agent", R"({"type":"codex","data":{"type":"tool-call-result","id":"i"}})", {A, end, {}, {}}},
        {"agent", R"({"type":"codex","data":{"type":"tool_call_result","callId":"k"}})", {A, end, "k", {}}},
        {"agent", R"({"type":"acp","data":{"type":"tool-result","callId":"k"}})", {A, end, "k", {}}},
        {"agent", R"({"type":"codex","data":{"type":"reasoning"}})", {A, other, {}, {}}},
        {"agent", R"({"type":"Output"})", {A, other, {}, {}}},
        {"session", R"({"data":{"role":"user","ev":{"t":"text","text":"q"}}})", {U, text, {}, "q"}},
        {"session", R"({"role":"agent","ev":{"t":"text","text":"q"}})", {A, text, {}, "q"}},
        {"session",
         R"({"data":{"role":"agent","ev":{"t":"text","text":"q","thinking":true}}})",
         {A, other, {}, {}}},
        {"session",
         R"({"data":{"role":"agent","ev":{"t":"text","text":"q","thinking":false}}})",
         {A, text, {}, "q"}},
        {"session",
         R"({"data":{"role":"agent","subagent":null,"ev":{"t":"text","text":"q"}}})",
         {A, other, {}, {}}},
        {"session",
         R"({"data":{"role":"agent","ev":{"t":"tool-call-start","call":"z"}}})",
         {A, start, "z", {}}},
        {"session", R"({"data":{"role":"agent","ev":{"t":"tool-call-end","call":"z"}}})", {A, end, "z", {}}},
        {"session", R"({"data":{"role":"bot","ev":{"t":"turn-start"}}})", {O, Ref::Kind::turnStart, {}, {}}},
        {"session", R"({"data":{"ev":{"t":"turn-end"}}})", {O, Ref::Kind::turnEnd, {}, {}}},
        {"session", R"({"data":{"role":"agent","ev":{"t":"Text","text":"q"}}})", {A, other, {}, {}}},
        {"machine", R"({"text":"q"})", {O, other, {}, {}}},
    };
    for (const auto& c : cases) {
        // The member id, the index 2 and the sequence 4 are handed in from outside the content,
        // and the last check of the loop expects them back unchanged for every shape.
        auto ref = ConversationTimelineReader::ref(timelineMessage("m", 4, 9, c.role, c.content), "s", 2);
        SCOPED_TRACE(c.role + " " + c.content);
        EXPECT_EQ(ref.role, c.expected.role);
        EXPECT_EQ(ref.kind, c.expected.kind);
        EXPECT_EQ(ref.callID, c.expected.callID);
        EXPECT_EQ(ref.textKey, c.expected.textKey);
        // A tool start without a call id has no hash either, so the kind alone decides here. This
        // holds because each case has content; the next test shows that a row without content has
        // no hash even with kind other.
        EXPECT_EQ(ref.contentHash.has_value(), c.expected.kind == other) << "hashes go with kind other only";
        EXPECT_EQ(std::tie(ref.id, ref.memberID, ref.memberIndex, ref.seq), std::make_tuple("m", "s", 2, 4));
    }
}

TEST(ConversationTimelineReaderTest, ReferenceIdsAndHashes) {
    auto plain = timelineMessage("m", 1, 9, "session",
                                 R"({"data":{"claudeUuid":"u1","id":"e1","time":50,"ev":{"t":"turn-end"}}})");
    plain.localId = "L";
    plain.isRelay = true;
    auto ref = ConversationTimelineReader::ref(plain, "s", 0);
    EXPECT_EQ(ref.nativeRecordID, "u1");
    EXPECT_EQ(ref.envelopeID, "e1");
    EXPECT_EQ(ref.originLocalID, "L");
    EXPECT_TRUE(ref.isRelay);
    EXPECT_EQ(ref.createdMs, 50) << "a session row is placed at its event time";

    auto synthetic = plain;
    // The copy still has local id L and envelope id e1, yet a record id of dsh-1 leaves the
    // native, envelope and origin references all empty. There is no time in this content, so the
    // row is placed at its createdAt of 9.
    synthetic.content = MessageJSONValue::decodeText(R"({"data":{"claudeUuid":"dsh-1","id":"e1"}})").value();
    ref = ConversationTimelineReader::ref(synthetic, "s", 0);
    EXPECT_FALSE(ref.nativeRecordID || ref.envelopeID || ref.originLocalID);
    EXPECT_EQ(ref.createdMs, 9);

    // Only session rows are placed by a time inside their content. For an agent row the 50 is
    // ignored.
    auto agent = timelineMessage("m", 1, 9, "agent", R"({"type":"other","data":{"time":50}})");
    EXPECT_EQ(ConversationTimelineReader::ref(agent, "s", 0).createdMs, 9);
    EXPECT_FALSE(ConversationTimelineReader::ref(timelineMessage("m", 1, 9, "user"), "s", 0).contentHash)
        << "no content, no hash";

    // a and b differ in id, sequence, time, member and key order but hold the same values, so
    // their hashes must match. c changes a single value and must not match, which shows that the
    // values do enter the hash.
    auto a =
        ConversationTimelineReader::ref(timelineMessage("x", 1, 9, "user", R"({"a":1,"b":[2]})"), "s", 0);
    auto b =
        ConversationTimelineReader::ref(timelineMessage("y", 2, 8, "user", R"({"b":[2],"a":1})"), "t", 1);
    auto c =
        ConversationTimelineReader::ref(timelineMessage("z", 2, 8, "user", R"({"b":[2],"a":2})"), "t", 1);
    EXPECT_EQ(a.contentHash, b.contentHash);
    EXPECT_NE(a.contentHash, c.contentHash);
}

TEST(ConversationTimelineReaderTest, MergeOrdersWithinAndAcrossMembers) {
    domain::ConversationChain chain("b", {"a", "b", "c"});
    // a2 and a2b share sequence 2, and the earlier time puts a2b first although it is listed
    // second. The contents all differ, so the duplicate hider has nothing to pair and the order
    // can be tested alone. Chain member c has no entry here and adds nothing, while outsider is
    // not in the chain and is left out.
    ConversationTimelineReader::Members members{
        {"a",
         {timelineMessage("a3", 3, 1, "x", R"({"n":3})"), timelineMessage("a1", 1, 50, "x", R"({"n":1})"),
          timelineMessage("a2", 2, 5, "x", R"({"n":2})"), timelineMessage("a2b", 2, 4, "x", R"({"n":4})")}},
        {"b",
         {timelineMessage("b1", 1, 50, "x", R"({"n":5})"),
          timelineMessage("b2", 2, 1, "session", R"({"data":{"time":60}})")}},
        {"outsider", {timelineMessage("o1", 1, 0, "x")}},
    };
    // a's rows sort to a1(50) a2b(4) a2(5) a3(1) and never reorder; b1 ties with a1 and follows it;
    // b2's event time 60 puts it after everything of a once a's head times have dropped below it.
    EXPECT_EQ(timelineIDs(ConversationTimelineReader::merge(chain, members)),
              (std::vector<std::string>{"a:a1", "a:a2b", "a:a2", "a:a3", "b:b1", "b:b2"}));
    auto rows = ConversationTimelineReader::merge(chain, members);
    // Row 4 is b1, the first row of b. The index is the member's place in the chain, not in the
    // map or in the output.
    EXPECT_EQ(rows[4].memberIndex, 1);
    EXPECT_TRUE(ConversationTimelineReader::merge(chain, {}).empty());
    EXPECT_TRUE(ConversationTimelineReader::hiddenIDs(chain, {}).empty());
    EXPECT_TRUE(ConversationTimelineReader::hiddenIDs(chain, members).empty());
}

TEST(ConversationTimelineReaderTest, MergeRemovesHiddenIDsInEveryMember) {
    domain::ConversationChain chain("b", {"a", "b"});
    // Text and role are the same in each row and the time equals the sequence number, so the rows
    // differ only in id, origin and time.
    auto said = [](std::string id, std::int64_t seq, std::string origin) {
        auto m = timelineMessage(std::move(id), seq, seq, "user", R"({"text":"same"})");
        m.localId = std::move(origin);
        return m;
    };
    // The same origin twice: the later copy goes, and with it every row sharing its id.
    ConversationTimelineReader::Members members{
        {"a", {said("dup", 1, "o1"), said("keep", 2, "o2")}},
        {"b", {said("dup", 1, "o1"), said("again", 3, "o2")}},
    };
    const auto hidden = ConversationTimelineReader::hiddenIDs(chain, members);
    // For origin o2, keep at time 2 stays and again at time 3 goes. For o1, the copy in b goes.
    EXPECT_EQ(hidden, (std::set<std::string>{"dup", "again"}));
    // Hidden ids carry no member, so dup also removes the copy in a that the comparison itself
    // would have kept. Anything that reuses a message id across members has to reckon with this.
    EXPECT_EQ(timelineIDs(ConversationTimelineReader::merge(chain, members)),
              (std::vector<std::string>{"a:keep"}));
}

// Sequence numbers count within one member, so the merged rows arrive with 40, 7 and 41. The
// display list needs one rising series and gets 1, 2 and 3 in row order.
TEST(ConversationTimelineReaderTest, DisplayMessagesRenumberFromOne) {
    std::vector<ConversationRow> rows{{"a", 0, timelineMessage("x", 40, 1, "user")},
                                      {"b", 1, timelineMessage("y", 7, 2, "user")},
                                      {"b", 1, timelineMessage("z", 41, 3, "user")}};
    auto shown = ConversationTimelineReader::displayMessages(rows);
    ASSERT_EQ(shown.size(), 3u);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].seq, static_cast<std::int64_t>(i + 1));
        // Comparing against a copy with only the sequence replaced proves that no other field of
        // the message is touched.
        auto expected = rows[i].message;
        expected.seq = shown[i].seq;
        EXPECT_EQ(shown[i], expected);
    }
}

TEST(ConversationPagerTest, OpensAndDrainsTheNewestMemberFirst) {
    using State = ConversationPager::MemberState;
    using Step = ConversationPager::Step;
    domain::ConversationChain chain("c", {"a", "b", "c"});
    struct Case {
        std::map<std::string, State> state;
        std::set<std::string> skip;
        Step expected;
    };
    // The first flag says whether a member is open and the second whether it has older messages
    // left. A member without a state counts as not open. The pager works from the end of the chain
    // towards its start: c is opened, then drained, and b is opened only once c reads {true,
    // false}. A skipped member is passed over even when it has more to load, and when each member
    // is drained or skipped the step is done.
    const std::vector<Case> cases{
        {{}, {}, Step::open("c")},
        {{{"c", {false, true}}}, {}, Step::open("c")},
        {{{"c", {true, true}}}, {}, Step::loadOlder("c")},
        {{{"c", {true, false}}}, {}, Step::open("b")},
        {{{"c", {true, false}}, {"b", {true, true}}}, {}, Step::loadOlder("b")},
        {{{"c", {true, true}}}, {"c", "b"}, Step::open("a")},
        {{{"c", {true, false}}, {"b", {true, false}}, {"a", {true, false}}}, {}, Step::done()},
        {{}, {"a", "b", "c"}, Step::done()},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(ConversationPager::nextStep(chain, cases[i].state, cases[i].skip), cases[i].expected) << i;
    // Steps compare by both action and member; the case table above relies on this to tell opening
    // a member from loading more of it.
    EXPECT_NE(Step::open("a"), Step::loadOlder("a"));
    EXPECT_NE(Step::open("a"), Step::open("b"));
}

} // namespace
} // namespace zentrova::kit
