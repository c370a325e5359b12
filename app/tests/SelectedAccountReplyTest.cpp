// Replies typed into account sessions: the refusals before anything is written or sent, the checks
// against the daemon's list, the post with its receipt, the read-back after a failed post, and one
// send at a time per session; a daemon that never answers its list ends in a refusal.

#include "app/SessionsWindow/SelectedAccountReply.hpp"

#include "app/Daemon/DaemonControlAuth.hpp"
#include "app/Sessions/DaemonSessionLister.hpp"
#include "app/tests/SelectedAccountTranscriptFixture.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/StandInDaemon.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using platform::Async;
using ResultKind = AccountReplyResult::Kind;
namespace fs = std::filesystem;

// A test scripts the relay's answers, the daemon's list in `children`, and the moment that list
// arrives, through the two events. Member order matters, because later initializers read earlier
// members: `folder` needs `dir`, `children` needs `target`, and `reply` needs `folder`.
struct ReplyFixture : test::AccountFixture {
    zentrova::testing::TempDir dir{"reply"};
    fs::path folder = dir.path() / "pending-mac-receipts";
    AccountReplyTarget target{"s1", 4242, 1700000000.5};
    std::vector<DaemonSessionChild> children{test::waitingChild(target),
                                             test::waitingChild(AccountReplyTarget{"s2", 4300, 1.0})};
    std::shared_ptr<platform::OneShotEvent> childrenAsked = std::make_shared<platform::OneShotEvent>();
    std::shared_ptr<platform::OneShotEvent> answerChildren = std::make_shared<platform::OneShotEvent>();
    bool daemonDown = false;
    // The lambda reads the fixture's members each time the list is asked for, so a test may swap
    // `children`, `daemonDown` or either event after construction and the next send sees it. It
    // holds `this`, so the fixture must stay where it was built.
    SelectedAccountReply reply{channel(), folder,
                               [this]() -> Async<std::optional<std::vector<DaemonSessionChild>>> {
                                   childrenAsked->set();
                                   co_await answerChildren->wait();
                                   if (daemonDown)
                                       co_return std::nullopt;
                                   co_return children;
                               }};

    ReplyFixture() {
        answerChildren->set();
        addSession("s1", 20);
    }

    AccountTranscriptVersion displayed() {
        std::optional<SelectedAccountAccess> access;
        auto channel = this->channel();
        test::run([&]() -> Async<void> { access = co_await channel.select("s1", std::nullopt); });
        return access->version;
    }

    // Without a version, a fresh one is read from the relay just before the send, so the
    // conversation does not look changed. Tests of a stale version, or of the requests a send
    // makes by itself, pass one in.
    AccountReplyResult send(const std::string& text,
                            std::optional<AccountTranscriptVersion> version = std::nullopt) {
        auto shown = version ? *version : displayed();
        std::optional<AccountReplyResult> result;
        test::run([&]() -> Async<void> { result = co_await reply.send(text, target, shown); });
        return *result;
    }

    // Confirms each posted message under its own localId, with sequences that follow the session's
    // 20: two messages in one post get m21 with 21 and m22 with 22. The numbers start at 21 again
    // on the next post.
    void receiptsConfirm() {
        relay->onSend = [](const std::string&, const std::vector<kit::OutgoingMessage>& messages) {
            kit::SendMessagesResponse answer;
            for (std::size_t i = 0; i < messages.size(); ++i)
                answer.messages.push_back({"m" + std::to_string(21 + i), static_cast<std::int64_t>(21 + i),
                                           messages[i].localId, 1, 1});
            return answer;
        };
    }

    std::size_t pendingFiles() const {
        // A directory iterator throws on a missing path, so a folder not yet created counts as
        // zero files.
        if (!fs::exists(folder))
            return 0;
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
};

TEST(SelectedAccountReplyTest, RefusesTextThatIsNotAPlainReplyWithoutAnyRequest) {
    ReplyFixture f;
    auto shown = f.displayed();
    int before = f.relay->sessionRequests;
    // The explicit length 8 keeps the NUL inside the string: 2 + 1 + 5 bytes, where a plain
    // literal would end at `hi`. The case before it expects a command to be recognised even behind
    // blanks and a line break.
    const std::vector<std::string> texts{"", "  \n\t ", "/compact", "  \n/compact",
                                         std::string("hi\0there", 8)};
    for (const auto& text : texts)
        EXPECT_EQ(f.send(text, shown), AccountReplyResult::of(ResultKind::textOnly)) << text;
    auto closed = shown;
    closed.messageChannelAvailable = false;
    EXPECT_EQ(f.send("hello", closed), AccountReplyResult::of(ResultKind::blocked));
    auto otherSession = shown;
    otherSession.id = "s2";
    EXPECT_EQ(f.send("hello", otherSession), AccountReplyResult::of(ResultKind::blocked));
    EXPECT_EQ(f.relay->sessionRequests, before);
    EXPECT_EQ(f.pendingFiles(), 0u);
    EXPECT_EQ(*AccountReplyResult::of(ResultKind::textOnly).noticeKey(),
              "这里可以发文字，命令请在原窗口使用");
    EXPECT_EQ(AccountReplyResult::received("X").notice(), std::nullopt);
}

TEST(SelectedAccountReplyTest, PostsTheEncryptedReplyAndSettlesItByTheRelaysReceipt) {
    ReplyFixture f;
    f.receiptsConfirm();
    auto result = f.send("  fix the a/b test \n");
    ASSERT_EQ(result.kind, ResultKind::received);
    ASSERT_EQ(f.relay->posted.size(), 1u);
    EXPECT_EQ(f.relay->posted[0].localId, result.localID);
    kit::SessionMessage record{"m21", 21, result.localID, {"encrypted", f.relay->posted[0].content}, 0, 0};
    auto plain = platform::Json::parse(platform::textOf(f.crypto("s1").decryptMessage(record)));
    EXPECT_EQ(plain["role"], "user");
    EXPECT_EQ(plain["content"]["text"], "fix the a/b test");
    EXPECT_EQ(plain["meta"], (platform::Json{{"submissionId", result.localID}, {"sentFrom", "macos"}}));
    // A receipt does not remove the pending file; it goes when `finish` is given the reply's
    // localID among the settled ones.
    EXPECT_EQ(f.pendingFiles(), 1u);
    std::set<std::string> settled{result.localID};
    auto version = f.displayed();
    test::run([&]() -> Async<void> { co_await f.reply.finish(settled, version); });
    EXPECT_EQ(f.pendingFiles(), 0u);
}

TEST(SelectedAccountReplyTest, ChecksTheConversationAndTheDaemonsListBeforeWriting) {
    ReplyFixture f;
    f.receiptsConfirm();
    auto shown = f.displayed();
    // Stores s1 anew at sequence 21 while `shown` still says 20, which gives `changed`. The sends
    // below pass no version, so they start from 21 and get as far as the daemon's list.
    f.addSession("s1", 21);
    EXPECT_EQ(f.send("hello", shown), AccountReplyResult::of(ResultKind::changed));

    auto children = f.children;
    f.children.push_back(children[0]);
    EXPECT_EQ(f.send("hello"), AccountReplyResult::of(ResultKind::blocked)) << "listed twice";
    f.children = {children[1]};
    EXPECT_EQ(f.send("hello"), AccountReplyResult::of(ResultKind::blocked)) << "not listed";
    f.children = children;
    f.children[0].pid = 4243;
    EXPECT_EQ(f.send("hello"), AccountReplyResult::of(ResultKind::blocked)) << "another process";
    f.children = children;
    f.children[0].state = "running";
    EXPECT_EQ(f.send("hello"), AccountReplyResult::of(ResultKind::blocked)) << "not waiting for input";
    f.children = children;
    f.daemonDown = true;
    EXPECT_EQ(f.send("hello"), AccountReplyResult::of(ResultKind::blocked)) << "daemon down";
    EXPECT_EQ(f.relay->sendRequests, 0);
    EXPECT_EQ(f.pendingFiles(), 0u);

    f.daemonDown = false;
    // The version has to be read while the relay still answers: with no `onSessions` the transport
    // throws a network error, which the send is expected to report as `offline`.
    shown = f.displayed();
    f.relay->onSessions = nullptr;
    EXPECT_EQ(f.send("hello", shown), AccountReplyResult::of(ResultKind::offline));
}

TEST(SelectedAccountReplyTest, AnAccountChangeDuringTheSelectionBlocks) {
    ReplyFixture f;
    auto shown = f.displayed();
    auto lookup = f.relay->onSessions;
    // The token changes after the send has asked for the session and before it gets the answer.
    // The old handler is captured as a copy, since calling `onSessions` from its own replacement
    // would recurse without end.
    f.relay->onSessions = [&, lookup](const kit::SessionPageQuery& query) {
        (*f.current)->token = "token-2";
        return lookup(query);
    };
    EXPECT_EQ(f.send("hello", shown), AccountReplyResult::of(ResultKind::blocked));
}

// `onSend` stays unset, so each post is recorded and then fails. The result then depends on the
// read-back, whose sequence `readBackSeq` sets.
TEST(SelectedAccountReplyTest, AFailedPostIsSettledOnlyByAReadBackAboveItsSequence) {
    ReplyFixture f;
    std::optional<std::int64_t> readBackSeq;
    std::optional<kit::MessageQuery> asked;
    f.relay->onMessages = [&](const std::string&, const std::optional<kit::MessageQuery>& query,
                              std::optional<int> limit, std::optional<std::int64_t> maxBytes) {
        asked = query;
        EXPECT_EQ(limit, 100);
        EXPECT_EQ(maxBytes, 262144);
        std::vector<kit::SessionMessage> records;
        std::lock_guard lock(f.relay->mutex);
        if (readBackSeq && !f.relay->posted.empty())
            records.push_back({"m",
                               *readBackSeq,
                               f.relay->posted.back().localId,
                               {"encrypted", f.relay->posted.back().content},
                               0,
                               0});
        return kit::MessagePage(records, false);
    };
    // Equal to the session's sequence of 20 and so not above it: a record with the right localId
    // and content still leaves the reply uncertain.
    readBackSeq = 20;
    auto first = f.send("hello");
    EXPECT_EQ(first, AccountReplyResult::of(ResultKind::uncertain));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->kind, kit::MessageQuery::Kind::afterSeq);
    EXPECT_EQ(asked->seq, 20);

    readBackSeq = 21;
    auto second = f.send("hello");
    ASSERT_EQ(second.kind, ResultKind::received);
    ASSERT_EQ(f.relay->posted.size(), 2u);
    // The uncertain reply's pending message is used again for the same text, so localId and
    // content match and one file remains instead of two.
    EXPECT_EQ(f.relay->posted[0], f.relay->posted[1]) << "the same message is posted again";
    EXPECT_EQ(f.relay->posted[1].localId, second.localID);
    EXPECT_EQ(f.pendingFiles(), 1u);
}

TEST(SelectedAccountReplyTest, ASecondSendToTheSessionWhileOneWaitsIsBlocked) {
    ReplyFixture f;
    f.receiptsConfirm();
    auto shown = f.displayed();
    // Unset events hold the first send at the daemon's list. They must be replaced before it
    // starts, since the constructor has already set `answerChildren`.
    f.answerChildren = std::make_shared<platform::OneShotEvent>();
    f.childrenAsked = std::make_shared<platform::OneShotEvent>();
    std::optional<AccountReplyResult> first;
    std::optional<AccountReplyResult> second;
    std::optional<AccountReplyResult> third;
    test::run([&]() -> Async<void> {
        auto done = std::make_shared<platform::OneShotEvent>();
        platform::Runtime::spawn(platform::Runtime::pool(), [&, done]() -> Async<void> {
            first = co_await f.reply.send("one", f.target, shown);
            done->set();
        });
        // Waits until the first send has reached the list, so the second one surely meets it in
        // progress. Were the second let through to the list, it would wait for an event set only
        // after it returns, and the test would hang.
        co_await f.childrenAsked->wait();
        second = co_await f.reply.send("two", f.target, shown);
        f.answerChildren->set();
        co_await done->wait();
        // Shows that the session is free again once the first send has ended. The event stays set,
        // so the list is answered at once, and the stored sequence is still 20, so `shown` still
        // fits.
        third = co_await f.reply.send("three", f.target, shown);
    });
    EXPECT_EQ(second, AccountReplyResult::of(ResultKind::blocked));
    EXPECT_EQ(first->kind, ResultKind::received);
    EXPECT_EQ(third->kind, ResultKind::received);
}

TEST(SelectedAccountReplyTest, ADaemonThatNeverAnswersBlocksTheReplyAtTheListersTimeOut) {
    ReplyFixture f;
    f.receiptsConfirm();
    auto shown = f.displayed();
    zentrova::testing::StandInDaemon::Options o;
    o.home = f.dir.path() / "home";
    o.arguments = {"--scenario=silent"};
    zentrova::testing::StandInDaemon daemon(o);
    DaemonSessionLister lister{daemon.stateFile(),
                               DaemonControlAuth::transport(std::make_shared<platform::SystemHttpSession>())};
    SelectedAccountReply reply(f.channel(), f.folder, [lister] { return lister.list(); });
    std::optional<AccountReplyResult> result;
    const auto began = std::chrono::steady_clock::now();
    test::run([&]() -> Async<void> { result = co_await reply.send("hello", f.target, shown); });
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(result, AccountReplyResult::of(ResultKind::blocked));
    // The lower bound sits 100 ms under the 3-second limit and tells a wait ended by that limit
    // from an early failure such as a refused connection; the wide upper bound leaves room for a
    // slow machine.
    EXPECT_GE(took, std::chrono::milliseconds(2900)) << "the lister's own 3-second limit ends the wait";
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(f.relay->sendRequests, 0);
    EXPECT_EQ(f.pendingFiles(), 0u);
}

} // namespace
} // namespace zentrova::app
