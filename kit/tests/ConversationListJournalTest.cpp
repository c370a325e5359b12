// The conversation side of a session summary, the continuation fold and the process-wide list journal.

#include "kit/Sync/ConversationListJournal.hpp"

#include "kit/Sync/ConversationFold.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using Channel = domain::ConversationMember::Channel;

// The native id goes into claudeSessionId whatever the agent is, so the codex and gemini cases use
// that field too. bridge stays unset unless given, because the channel test treats unset and false
// as different inputs.
TerminalMirrorInfo journalMirror(std::optional<std::string> agent, std::string nativeID,
                                 std::optional<bool> bridge = std::nullopt) {
    TerminalMirrorInfo mirror;
    mirror.agent = std::move(agent);
    mirror.claudeSessionId = std::move(nativeID);
    mirror.bridge = bridge;
    mirror.readOnly = false;
    return mirror;
}

// The session's own key comes first and the extras follow in their order, with empty strings
// dropped and a repeat kept only at its first place: k1 with extras k2, k1, "" and k3 gives k1,
// k2, k3. A terminal mirror adds a key of the form agent:id.
TEST(ConversationListJournalTest, NativeKeysInOrderWithoutRepeats) {
    struct Case {
        std::optional<std::string> nativeKey;
        std::vector<std::string> extra;
        std::optional<TerminalMirrorInfo> mirror;
        std::vector<std::string> expected;
    };
    // The agent half of a mirror key is trimmed and lower-cased, so " DSH " gives dsh:n1, while a
    // missing agent and Claude-Code both become claude. An empty native id yields no key at all
    // rather than a bare "codex:". In the last case the mirror builds the key the session already
    // has, so it appears once.
    const std::vector<Case> cases{
        {"k1", {"k2", "k1", "", "k3"}, std::nullopt, {"k1", "k2", "k3"}},
        {"", {}, std::nullopt, {}},
        {std::nullopt, {}, journalMirror("codex", "n1"), {"codex:n1"}},
        {std::nullopt, {}, journalMirror("codex", ""), {}},
        {std::nullopt, {}, journalMirror(std::nullopt, "n1"), {"claude:n1"}},
        {std::nullopt, {}, journalMirror("Claude-Code", "n1"), {"claude:n1"}},
        {std::nullopt, {}, journalMirror(" DSH ", "n1"), {"dsh:n1"}},
        {std::nullopt, {}, journalMirror(" Gemini\t", "n1"), {"gemini:n1"}},
        {"claude:n1", {}, journalMirror("claude", "n1"), {"claude:n1"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SessionSummary s;
        s.nativeSessionKey = cases[i].nativeKey;
        s.extraNativeKeys = cases[i].extra;
        s.terminalMirror = cases[i].mirror;
        EXPECT_EQ(s.conversationNativeKeys(), cases[i].expected) << i;
    }
}

TEST(ConversationListJournalTest, ChannelFromMirrorAndAdoption) {
    struct Case {
        std::optional<TerminalMirrorInfo> mirror;
        bool adopted;
        bool readOnlyAdoption;
        Channel expected;
    };
    // A mirror decides before the adoption flags do: the first case sets both flags and is still a
    // bridge mirror. Only an explicit bridge of false makes a mirror read-only; an unset one
    // counts as a bridge. Without a mirror, isReadOnlyAdoption matters only when isAdopted is set
    // as well, so false with true is still a live session.
    const std::vector<Case> cases{
        {journalMirror("codex", "n", true), true, true, Channel::bridgeMirror},
        {journalMirror("codex", "n", false), false, false, Channel::readOnlyMirror},
        {journalMirror("codex", "n"), false, false, Channel::bridgeMirror},
        {std::nullopt, true, false, Channel::adoptedMirror},
        {std::nullopt, true, true, Channel::readOnlyMirror},
        {std::nullopt, false, true, Channel::liveSession},
        {std::nullopt, false, false, Channel::liveSession},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SessionSummary s;
        s.terminalMirror = cases[i].mirror;
        s.isAdopted = cases[i].adopted;
        s.isReadOnlyAdoption = cases[i].readOnlyAdoption;
        EXPECT_EQ(s.conversationChannel(), cases[i].expected) << i;
    }
}

TEST(ConversationListJournalTest, MemberRecordAndListFacts) {
    SessionSummary s;
    s.id = "s1";
    s.machineId = "m1";
    s.host = "box";
    s.agentFlavor = "claude";
    s.nativeSessionKey = "k";
    s.continuesSessionId = "s0";
    s.parentSessionId = "";
    s.active = true;
    s.updatedAt = 20;
    s.lastMessageAt = 15;
    s.createdAt = 10;
    s.backgroundReason = "temp-dir";
    s.messageSeq = 7;
    s.userMessageCount = 2;
    s.isThinking = true;
    s.pendingQuestionCount = 1;
    s.firstUserText = "  fix the build  ";

    const auto member = s.conversationMember();
    // The expected record is filled by position. The three times are distinct (20 updated, 15 last
    // message, 10 created), so two of them swapped in the conversion would fail the comparison.
    domain::ConversationMember expected{"s1", "m1", "box", "claude", {"k"}, "s0", false, Channel::liveSession,
                                        true, 20,   15,    10};
    EXPECT_EQ(member, expected) << "an empty parent id is no child session";
    s.parentSessionId = "p";
    EXPECT_TRUE(s.conversationMember().isChildSession);

    auto facts = s.listFacts();
    EXPECT_EQ(facts, (domain::SessionListFacts{"temp-dir", 7, 2, true, true, true, true}));
    EXPECT_EQ(s.listClass(), domain::SessionListClassifier::classify(facts));
    // With no question and no approval pending, nothing waits for the user. The first text is now
    // only whitespace, which counts as no text, so hasUserText turns false although the string is
    // not empty.
    s.pendingQuestionCount = 0;
    s.firstUserText = " \n ";
    facts = s.listFacts();
    EXPECT_FALSE(facts.needsUser);
    EXPECT_FALSE(facts.hasUserText);
    // A pending approval is enough by itself to raise needsUser; the question count is still 0
    // here.
    s.pendingApprovalCount = 2;
    EXPECT_TRUE(s.listFacts().needsUser);
}

TEST(ConversationListJournalTest, FoldFollowsContinuationsToTheirRoot) {
    // Each entry maps a session to the one it continues. x, y and z form a ring, e continues an
    // empty id and self continues itself, so a walk without a stop rule would not end on some of
    // these.
    std::map<std::string, std::string> links{{"c", "b"}, {"b", "a"}, {"x", "y"},      {"y", "z"},
                                             {"z", "x"}, {"e", ""},  {"self", "self"}};
    // Links long0 up to long40, which is longer than the fold is willing to follow.
    for (int i = 0; i < 40; ++i)
        links["long" + std::to_string(i)] = "long" + std::to_string(i + 1);
    const ConversationFold::Continues continues = [&](const std::string& id) -> std::optional<std::string> {
        auto found = links.find(id);
        return found == links.end() ? std::nullopt : std::optional(found->second);
    };
    // The walk stops before an id it has already visited, so the root of a ring depends on the
    // start: x goes to y and z and ends at z, while z goes to x and y and ends at y. An empty link
    // leaves e as its own root. From long0 the walk gives up after 32 steps, at long32.
    const std::vector<std::pair<std::string, std::string>> roots{
        {"c", "a"}, {"a", "a"}, {"x", "z"}, {"z", "y"}, {"e", "e"}, {"self", "self"}, {"long0", "long32"}};
    for (const auto& [id, root] : roots)
        EXPECT_EQ(ConversationFold::root(id, continues), root) << id;
    EXPECT_EQ(ConversationFold::distinctCount({"c", "b", "a"}, continues), 1u);
    // The roots are a, z and e, hence three conversations; c, b and a above share the root a and
    // count once.
    EXPECT_EQ(ConversationFold::distinctCount({"c", "x", "e"}, continues), 3u);
    EXPECT_EQ(ConversationFold::distinctCount({}, continues), 0u);
}

// Reduces each refresh to the session ids, the machine count and the time, so that a whole call
// can be compared with one ==.
class RecordingListSink : public ConversationListSink {
public:
    void conversationListDidRefresh(const std::vector<SessionSummary>& sessions,
                                    const std::vector<MachineSummary>& machines, std::int64_t at) override {
        std::vector<std::string> ids;
        for (const auto& s : sessions)
            ids.push_back(s.id);
        calls.push_back({ids, machines.size(), at});
        // The journal's lock is free while the sink runs: a sink may read the slot itself.
        sawItself = ConversationListJournal::sink().get() == this;
    }
    struct Call {
        std::vector<std::string> ids;
        std::size_t machines;
        std::int64_t at;
        friend bool operator==(const Call&, const Call&) = default;
    };
    std::vector<Call> calls;
    bool sawItself = false;
};

TEST(ConversationListJournalTest, PublishesToTheLiveSinkWithoutAssistantSessions) {
    SessionSummary plain, zent, other;
    plain.id = "p";
    zent.id = "z";
    // The upper-case spelling shows that the filter ignores case, and the plain hermes session
    // below shows that it does not match on the first part of the name alone.
    zent.agentFlavor = "HERMES-ZENT";
    other.id = "o";
    other.agentFlavor = "hermes";
    const std::vector<MachineSummary> machines(2);

    // The sink slot belongs to the whole process, so it is emptied first in case another test left
    // something in it. Publishing into an empty slot must simply do nothing.
    ConversationListJournal::registerSink(nullptr);
    ConversationListJournal::publish({plain}, machines, 5);
    EXPECT_EQ(ConversationListJournal::sink(), nullptr);

    auto sink = std::make_shared<RecordingListSink>();
    ConversationListJournal::registerSink(sink);
    ConversationListJournal::publish({plain, zent, other}, machines, 42);
    // When filtering removes every session the sink is still called, with an empty list, so it can
    // tell an empty list from no news.
    ConversationListJournal::publish({zent}, {}, 43);
    ASSERT_EQ(sink->calls.size(), 2u) << "lists published before registration are not replayed";
    EXPECT_EQ(sink->calls[0], (RecordingListSink::Call{{"p", "o"}, 2, 42}));
    EXPECT_EQ(sink->calls[1], (RecordingListSink::Call{{}, 0, 43}));
    EXPECT_TRUE(sink->sawItself);

    // Taken before the publish, in milliseconds since the epoch, so the journal's own default time
    // cannot be smaller.
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    ConversationListJournal::publish({plain}, {});
    ASSERT_EQ(sink->calls.size(), 3u);
    EXPECT_GE(sink->calls[2].at, before) << "the default time is now";

    auto newer = std::make_shared<RecordingListSink>();
    ConversationListJournal::registerSink(newer);
    ConversationListJournal::publish({plain}, {}, 1);
    EXPECT_EQ(sink->calls.size(), 3u) << "a newer registration replaces the older one";
    EXPECT_EQ(newer->calls.size(), 1u);

    // newer is the only owner the test holds, so the weak pointer expires on reset only if the
    // journal holds no owning reference. The slot then reads as null, and the publish that follows
    // must cope with a sink that is gone.
    std::weak_ptr<RecordingListSink> gone = newer;
    newer.reset();
    EXPECT_TRUE(gone.expired()) << "the journal does not keep its sink alive";
    EXPECT_EQ(ConversationListJournal::sink(), nullptr);
    ConversationListJournal::publish({plain}, {}, 2);
    // Leaves the shared slot empty for tests that run later in the same process.
    ConversationListJournal::registerSink(nullptr);
}

} // namespace
} // namespace zentrova::kit
