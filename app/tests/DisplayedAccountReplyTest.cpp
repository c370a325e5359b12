// Which reply counts as displayed, and its read mark: written into the account's shared document
// only while nothing moved since the reply was shown.

#include "app/SessionsWindow/DisplayedAccountReply.hpp"

#include "app/SessionsWindow/SessionWindowTranscript.hpp"
#include "app/tests/SelectedAccountTranscriptFixture.hpp"
#include "kit/ReadMarks/ReplyReadState.hpp"
#include "kit/ReadMarks/ReplyReadSync.hpp"
#include "testing/MemoryKeyValueStore.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using platform::Async;
using MessageKind = SessionWindowMessage::Kind;

// Everything but the sequence is fixed, so two versions made here are equal exactly when their
// sequences are.
AccountTranscriptVersion versionAt(std::int64_t sequence) {
    return {*platform::Url::parse("https://relay.test/api"),
            platform::Bytes(32, 1),
            "mac-1",
            "s1",
            sequence,
            1,
            5,
            true,
            std::nullopt};
}

// The id is built from the sequence, so "r8" and sequence 8 name the same record in the messages,
// the pages and the read target.
kit::SessionMessage recordAt(std::int64_t seq) {
    kit::SessionMessage m;
    m.id = "r" + std::to_string(seq);
    m.seq = seq;
    return m;
}

/// A prompt and the agent's answer to it at sequence 8, which the read target names.
SessionWindowTranscript answered() {
    SessionWindowTranscript t;
    t.messages = {{0, MessageKind::user, "fix it", "L1", "r7"},
                  {1, MessageKind::agent, "done", std::nullopt, "r8"}};
    // The version, the last page record and the read target all stand at 8. The cases below start
    // from this agreement and break it in one respect each.
    t.accountVersion = versionAt(8);
    AccountPageWindow window;
    window.records = {recordAt(7), recordAt(8)};
    t.accountPages = window;
    t.accountReadTarget = kit::ReplyReadTarget{"r8", 8, true};
    return t;
}

TEST(DisplayedAccountReplyTest, OnlyTheNewestReplyOnTheLastVisibleRowCounts) {
    EXPECT_EQ(answered().replyToMark(false), (DisplayedAccountReply{versionAt(8), "r8"}));

    auto userAfter = answered();
    userAfter.messages.push_back({2, MessageKind::user, "and then?", "L2", "r9"});
    auto working = answered();
    // Adds an earlier exchange in front and leaves completedThrough short of the reply, so while
    // work goes on the reply still counts as being written.
    working.messages.insert(working.messages.begin(), {9, MessageKind::user, "earlier", "L0", "r6"});
    working.completedThrough = 0;
    auto behind = answered();
    // Version and target move to 9 together while the records end at 8, so only the pages lag.
    behind.accountVersion->sequence = 9;
    behind.accountReadTarget->through = 9;
    auto notLatest = answered();
    notLatest.accountReadTarget->isLatestInConversation = false;
    auto otherRow = answered();
    // Names the prompt's record, which is not the last visible row.
    otherRow.accountReadTarget->rowID = "r7";
    auto noVersion = answered();
    noVersion.accountVersion.reset();
    struct Case {
        const char* name;
        SessionWindowTranscript transcript;
        bool working;
    } absent[] = {{"user message after", userAfter, false}, {"still being written", working, true},
                  {"pages behind", behind, false},          {"not latest", notLatest, false},
                  {"another row", otherRow, false},         {"no version", noVersion, false}};
    for (const auto& c : absent)
        EXPECT_EQ(c.transcript.replyToMark(c.working), std::nullopt) << c.name;
    // While working, a reply after the last prompt stays hidden only when it is beyond the completed part.
    auto done = answered();
    EXPECT_TRUE(done.replyToMark(true) == std::nullopt);
    done.completedThrough = 1;
    EXPECT_TRUE(done.replyToMark(true));

    auto empty = answered();
    // No records stands for sequence 0: against a version at 8 the pages are behind, and with
    // version and target both at 0 they are level, so the reply counts.
    empty.accountPages->records.clear();
    EXPECT_EQ(empty.replyToMark(false), std::nullopt);
    empty.accountVersion->sequence = 0;
    empty.accountReadTarget->through = 0;
    EXPECT_TRUE(empty.replyToMark(false));
}

TEST(DisplayedAccountReplyTest, ReportsTheMarkOnlyWhileNothingMoved) {
    test::AccountFixture f;
    auto store = std::make_shared<zentrova::testing::MemoryKeyValueStore>();
    f.relay->store = store;
    f.addSession("s1", 12);
    auto channel = f.channel();
    std::optional<SelectedAccountAccess> access;
    // Selecting supplies the version the reply carries, taken while the session stands at 12.
    test::run([&]() -> Async<void> { access = co_await channel.select("s1", std::nullopt); });
    DisplayedAccountReply reply{access->version, "r12"};

    test::run([&]() -> Async<void> { co_await channel.reportDisplayed(reply); });
    auto stored = store->entry(std::string(kit::ReplyReadState::key));
    ASSERT_TRUE(stored);
    // Reads the mark back with the account's content keys, which shows that the stored value
    // decodes under them and holds 12.
    kit::ReplyReadSync reader(store, channel.contentKeys(f.account));
    EXPECT_EQ(reader.decode(stored->value).through("s1"), 12);

    // Expects the report to be refused before the store is touched: the number of calls must be
    // the same afterwards, and reaching ADD_FAILURE means nothing was thrown.
    auto expectUnavailable = [&](const DisplayedAccountReply& r) {
        auto writes = store->calls().size();
        try {
            test::run([&]() -> Async<void> { co_await channel.reportDisplayed(r); });
            ADD_FAILURE() << "reported";
        } catch (const AccountTranscriptIssue& issue) {
            EXPECT_EQ(issue.code, AccountTranscriptIssue::Code::unavailable);
        }
        EXPECT_EQ(store->calls().size(), writes) << "nothing read or written";
    };
    // The session moves on to 13 while the reply still says 12.
    f.addSession("s1", 13);
    auto seen = reply;
    // Takes the session's present key, so that a differing key cannot be what causes the refusal
    // and the sequence alone decides.
    seen.version.keyMarker = f.sessions["s1"].dataEncryptionKey;
    expectUnavailable(seen);
    // Here reply and session agree at 0, and the report is refused all the same: matching is not
    // enough when the sequence is zero.
    f.addSession("s1", 0);
    auto atZero = reply;
    atZero.version.sequence = 0;
    atZero.version.keyMarker = f.sessions["s1"].dataEncryptionKey;
    expectUnavailable(atZero);
}

} // namespace
} // namespace zentrova::app
