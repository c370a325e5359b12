// Account transcripts of daemon sessions over the fakes: failures and their texts, following with its
// debounce, the confirmation of a reply typed here, read marks with their retries, account replies
// from the composer and closing the window.

#include "app/SessionsWindow/AccountTranscriptIssue.hpp"
#include "app/tests/SessionWindowModelTestSupport.hpp"

namespace zentrova::app::sessionwindow {
namespace {

using namespace std::chrono_literals;
using Issue = AccountTranscriptIssue::Code;

// The account fakes are created in the constructor, before a test calls build(), and live as long
// as the test does. Tests that build several models in a loop therefore share them and must reset
// what they count.
struct FollowingTest : SessionWindowFixture {
    FollowingTest() {
        accountReader = std::make_shared<testing::FakeAccountReader>();
        // The reader notes report times from the fixture's clock, which lets the retry test
        // subtract clock.now() from them.
        accountReader->clock = &clock;
        accountSender = std::make_shared<testing::FakeAccountSender>();
        feed = std::make_shared<testing::FakeConversationFeed>();
    }
    // Server, machine and id stay fixed, so two results differ in nothing but the sequence and
    // stand for an older and a newer state of the same conversation.
    static AccountTranscriptVersion version(std::int64_t sequence = 4) {
        AccountTranscriptVersion v;
        v.server = *platform::Url::parse("https://relay.test");
        v.machine = "m1";
        v.id = "relay-1";
        v.sequence = sequence;
        v.messageChannelAvailable = true;
        return v;
    }
    static SessionWindowTranscript accountTranscript(const std::string& text, std::int64_t sequence = 4) {
        SessionWindowTranscript t = transcriptSaying(text);
        t.accountVersion = version(sequence);
        return t;
    }
    // The row has two ids: "daemon:1" is used to select it in the list, while "relay-1" names the
    // account session and is what followingID() returns.
    static SessionItem daemonRow(Status status = Status::idle) {
        SessionItem item = row("daemon:1", SessionSource::daemon, status);
        item.peltoSessionId = "relay-1";
        item.daemonOwned = true;
        return item;
    }
    // Gives the text of the last message, or nullopt when the detail is loading, unavailable or
    // has no messages. A test can thus compare it directly without first checking the state.
    std::optional<std::string> shownText() const {
        const auto* t = std::get_if<SessionWindowTranscript>(&model->detail().value);
        if (!t || t->messages.empty())
            return std::nullopt;
        return t->messages.back().text;
    }
    void showDaemon(SessionItem item = daemonRow()) {
        provider->setItems({std::move(item)});
        refreshNow();
    }
};

TEST_F(FollowingTest, FailuresShowTheirTextsAndKeepWhatIsOnScreenWhenOffline) {
    struct Case {
        const char* name;
        Issue issue;
        bool fallback;
        SessionDetailState detail;
        std::optional<std::string> note;
    };
    SessionItem chained = daemonRow();
    const SessionWindowTranscript local = transcriptSaying("local copy");
    // The issue decides what a local copy is worth. Offline keeps it and adds a note, not being
    // signed in keeps it without a note, and a removed session replaces it with the hint even
    // though the copy exists.
    const std::vector<Case> cases = {
        {"offline with a fallback", Issue::offline, true, SessionDetailState::loaded(local),
         tr("已离线，显示上次收到的消息")},
        {"offline with nothing", Issue::offline, false,
         SessionDetailState::unavailable(AccountTranscriptIssue(Issue::offline).hint()), std::nullopt},
        {"not signed in with a fallback", Issue::notSignedIn, true, SessionDetailState::loaded(local),
         std::nullopt},
        {"not signed in", Issue::notSignedIn, false,
         SessionDetailState::unavailable(AccountTranscriptIssue(Issue::notSignedIn).hint()), std::nullopt},
        {"removed with a fallback", Issue::removed, true,
         SessionDetailState::unavailable(AccountTranscriptIssue(Issue::removed).hint()), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The read is held so the state before its result can be checked: the local copy if there
        // is one, otherwise loading.
        accountReader->reads.hold = true;
        build();
        SessionItem item = daemonRow();
        if (c.fallback)
            item.transcript = file("local", local);
        provider->setItems({item});
        model->refresh();
        pump();
        ASSERT_EQ(accountReader->reads.waiting(), 1u);
        EXPECT_EQ(model->detail(),
                  c.fallback ? SessionDetailState::loaded(local) : SessionDetailState::loading())
            << "the fallback shows at once";
        // The failure reaches the model as an exception from the read. Afterwards readingID() must
        // be empty, or the detail would still count as being read.
        accountReader->reads.fail(std::make_exception_ptr(AccountTranscriptIssue(c.issue)));
        pump();
        EXPECT_EQ(model->detail(), c.detail);
        EXPECT_EQ(model->accountNote(), c.note);
        EXPECT_FALSE(model->readingID());
        model.reset();
        pump();
    }
}

TEST_F(FollowingTest, TheListShowsOnlyTheSelectedDaemonRowAsItsAccountTranscriptNamesIt) {
    // The same rules for a row of a folder group and for a background run.
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background run" : "folder row");
        SessionWindowTranscript shown = accountTranscript("the answer");
        shown.accountTitle = "Named on the phone";
        // Of the two label parts, the second is the one shown: the row changes from "Claude Code"
        // to "Helper", not to "Claude".
        shown.accountAgent = SessionWindowTranscript::AgentLabel{"Claude", "Helper"};
        accountReader->reads.answer = shown;
        build();
        SessionItem daemon = daemonRow();
        daemon.agentId = "claude";
        daemon.agentName = "Claude Code";
        SessionItem other = row("other");
        // A background reason moves both rows out of the folder groups and into backgroundItems(),
        // so the same checks run against the other list.
        if (background) {
            daemon.backgroundReason = "scheduled";
            other.backgroundReason = "scheduled";
        }
        provider->setItems({daemon, other});
        refreshNow();
        select("daemon:1");
        ASSERT_EQ(shownText(), "the answer");

        // Searches both lists so that the checks need not know where the row is. It returns a
        // copy, since the collected rows end with the call.
        auto listed = [&](const std::string& id) -> std::optional<SessionItem> {
            std::vector<SessionItem> rows = model->backgroundItems();
            for (const auto& group : model->groups())
                rows.insert(rows.end(), group.items.begin(), group.items.end());
            for (const auto& item : rows)
                if (item.id == id)
                    return item;
            return std::nullopt;
        };
        const auto presented = listed("daemon:1");
        ASSERT_TRUE(presented);
        EXPECT_EQ(presented->title, "Named on the phone");
        EXPECT_EQ(presented->agentName, "Helper");
        EXPECT_TRUE(presented->showingAnswer);
        EXPECT_EQ(model->displayedSelection(), presented);
        EXPECT_EQ(listed("other")->title, "title other") << "no other row takes the transcript's names";

        // The words appear, in other letter case, in "Named on the phone" but not in the listed
        // "title daemon:1", so a match proves that the shown title is searched. The list not used
        // in this round must be empty.
        model->setSearchText("named on");
        const auto groups = model->groups();
        const auto runs = model->backgroundItems();
        EXPECT_EQ(background ? runs.size() : groups.size(), 1u) << "the search reads the shown title";
        EXPECT_EQ(background ? groups.size() : runs.size(), 0u);
        // The filter is removed because listed() below must be able to find both rows again.
        model->setSearchText("");

        select("other");
        EXPECT_EQ(listed("daemon:1")->title, "title daemon:1") << "unselected, the row is as listed";
        EXPECT_EQ(model->displayedSelection()->title, "title other");
        model.reset();
        pump();
    }
}

// Virtual time from the first tick: nothing at 179 ms, one read at 180 ms, and one more at 360 ms
// for the tick that came in between.
TEST_F(FollowingTest, ASuccessfulReadFollowsAndABurstOfSignalsGivesOneReread) {
    accountReader->reads.answer = accountTranscript("first");
    build();
    showDaemon();
    EXPECT_EQ(shownText(), "first");
    ASSERT_EQ(model->followingID(), "relay-1");
    ASSERT_EQ(feed->producers.size(), 1u);
    // Showing the row has already caused reads, so later checks count from here.
    const std::size_t readsBefore = accountReader->reads.requests.size();

    accountReader->reads.answer = accountTranscript("second", 5);
    feed->producers[0].tick();
    feed->producers[0].tick();
    pump();
    sleeper.advance(179ms);
    pump();
    EXPECT_EQ(accountReader->reads.requests.size(), readsBefore) << "nothing before the debounce";
    // This third tick comes 1 ms before the deadline and must not push it back. If each signal
    // restarted the wait, a busy conversation could go without a reread for as long as signals
    // kept coming.
    feed->producers[0].tick();
    sleeper.advance(1ms);
    pump();
    EXPECT_EQ(accountReader->reads.requests.size(), readsBefore + 1);
    EXPECT_EQ(accountReader->reads.requests.back().request, AccountTranscriptRequest::refresh);
    EXPECT_EQ(shownText(), "second");
    sleeper.advance(180ms);
    pump();
    EXPECT_EQ(accountReader->reads.requests.size(), readsBefore + 2) << "the signals meanwhile make one more";
    // The reread moved the sequence from 4 to 5. Following depends on the session and not on the
    // version, so the feed is not subscribed to again.
    EXPECT_EQ(feed->followed.size(), 1u) << "a newer version of the same session keeps the loop";

    provider->setItems({daemonRow(), row("other")});
    refreshNow();
    select("other");
    EXPECT_FALSE(model->followingID()) << "a selection change ends following";
    const std::size_t readsAfterSwitch = accountReader->reads.requests.size();
    // The old producer can still signal after the switch. Even a full second later this must cause
    // no read.
    feed->producers[0].tick();
    sleeper.advance(1s);
    pump();
    EXPECT_EQ(accountReader->reads.requests.size(), readsAfterSwitch);
}

TEST_F(FollowingTest, AnAwaitedNewestMessageShowsTheSyncNote) {
    SessionWindowTranscript awaiting = accountTranscript("partial", 9);
    // The version says sequence 9 while the page window is newly made and empty, so the newest
    // message has not arrived yet. The text already received stays on screen beside the note.
    awaiting.accountPages = AccountPageWindow();
    accountReader->reads.answer = awaiting;
    build();
    showDaemon();
    EXPECT_EQ(model->accountNote(), tr("正在同步新消息…"));
    EXPECT_EQ(shownText(), "partial");
}

// A reply counts as confirmed when a message in the transcript carries a local id known to the
// sender. Clearing the draft and settling the receipt are separate steps, and an edited draft
// prevents just the first.
TEST_F(FollowingTest, AConfirmedReplyClearsAnUnchangedDraftAndSettlesItsReceiptEitherWay) {
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "draft edited" : "draft unchanged");
        SessionWindowTranscript shown = accountTranscript("answer");
        SessionWindowMessage mine;
        mine.kind = SessionWindowMessage::Kind::user;
        mine.text = "ship it";
        mine.accountLocalID = "local-7";
        // Put at the front so that "answer" remains the last message, as it would be after a reply
        // to "ship it".
        shown.messages.insert(shown.messages.begin(), mine);
        // The first read lacks the user's message, so the confirmation arrives with the later
        // retryDetail() and finds a draft already typed.
        accountReader->reads.answer = accountTranscript("before");
        accountSender->confirmed = {"local-7"};
        // The sender outlives the model of the first round, so its record is emptied to keep the
        // expected count at one.
        accountSender->finished.clear();
        build();
        showDaemon();
        model->setDraft(edited ? "ship it, and more" : "ship it");
        accountReader->reads.answer = shown;
        run([this] { return model->retryDetail(); });
        // "ship it" equals the confirmed message and is cleared. "ship it, and more" holds words
        // that were not sent and is kept.
        EXPECT_EQ(model->draft(), edited ? "ship it, and more" : "");
        EXPECT_EQ(accountSender->finished.size(), 1u)
            << "the receipt is settled whether or not the draft cleared";
        model.reset();
        pump();
    }
}

TEST_F(FollowingTest, ReadMarksAreReportedOncePerReplyAndRetriedAtTwoAndTenSeconds) {
    SessionWindowTranscript shown = accountTranscript("the answer");
    // The message's source id matches the id in the read target, which links the reply on screen
    // to the mark that is reported.
    shown.messages.back().sourceID = "row-1";
    shown.accountReadTarget = kit::ReplyReadTarget{"row-1", 4, true};
    accountReader->reads.answer = shown;
    build();
    showDaemon();
    const std::optional<DisplayedAccountReply> reply = shown.replyToMark(false);
    ASSERT_TRUE(reply);
    run([&] { return model->didDisplayReply(*reply); });
    run([&] { return model->didDisplayReply(*reply); });
    EXPECT_EQ(accountReader->reports.size(), 1u) << "the same reply twice reports once";

    // Sequence and read target both move to 5, which makes this a different reply from the one
    // already reported, so it is not skipped as a repeat.
    SessionWindowTranscript newer = shown;
    newer.accountVersion->sequence = 5;
    newer.accountReadTarget->through = 5;
    accountReader->reads.answer = newer;
    run([this] { return model->retryDetail(); });
    // Three failures use up all the attempts. The earlier successful report is cleared from the
    // times so that index 0 is the first failed attempt.
    accountReader->reportFailures = 3;
    accountReader->reportTimes.clear();
    const auto start = clock.now();
    bool done = false;
    // Started in the background and not through run(), because the call sleeps between attempts
    // and this test has to advance the time itself. The reply is captured by value, and done turns
    // true when the call ends.
    platform::Runtime::spawn(
        queue.executor(), [&, r = *newer.replyToMark(false)]() { return model->didDisplayReply(r); },
        [&](std::exception_ptr) { done = true; });
    pump();
    sleeper.advance(2s);
    pump();
    // 2 s and then 8 s more put the last attempt at 10 s after the start, not 10 s after the
    // second one.
    sleeper.advance(8s);
    pump();
    ASSERT_TRUE(done);
    ASSERT_EQ(accountReader->reportTimes.size(), 3u);
    EXPECT_EQ(accountReader->reportTimes[0] - start, 0s);
    EXPECT_EQ(accountReader->reportTimes[1] - start, 2s);
    EXPECT_EQ(accountReader->reportTimes[2] - start, 10s);
    // Moving the mark despite the failures would make the model treat the newer reply as reported,
    // and showing it again would send nothing.
    EXPECT_EQ(model->reportedReply(), reply) << "a reply that never reported keeps the old mark";
}

TEST_F(FollowingTest, AnAccountReplyGoesToTheDaemonSessionAndAChangedAnswerKeepsTheDraft) {
    SessionItem item = daemonRow(Status::idle);
    // With a sender, a reply target and an idle status the composer is open, unlike the running
    // daemon rows that have to be answered on the phone.
    item.replyTarget = AccountReplyTarget{"relay-1", 42, std::nullopt};
    accountReader->reads.answer = accountTranscript("done here");
    drafts = std::make_shared<testing::FakeDraftStore>();
    build();
    showDaemon(item);
    EXPECT_EQ(model->composerBlockReason(), std::nullopt) << "an idle daemon session at its newest message";
    model->setDraft("next step");
    // This result means the conversation moved on before the reply was accepted. The draft is
    // kept, and the detail is read again so the user can look before sending once more.
    accountSender->sends.answer = AccountReplyResult::of(AccountReplyResult::Kind::changed);
    const std::size_t reads = accountReader->reads.requests.size();
    model->sendDraft();
    pump();
    ASSERT_EQ(accountSender->sends.requests.size(), 1u);
    EXPECT_EQ(accountSender->sends.requests[0].target.pid, 42);
    // The request carries the version that was on screen, sequence 4, which is what lets a newer
    // conversation be noticed.
    EXPECT_EQ(accountSender->sends.requests[0].displayed, version());
    EXPECT_EQ(model->sendFeedback(), tr("对话有更新，看看再发"));
    EXPECT_EQ(model->draft(), "next step");
    EXPECT_GT(accountReader->reads.requests.size(), reads) << "the detail is read again";

    // The draft kept above is sent again without being retyped. This time it is received, so the
    // composer is emptied and the receipt "local-9" is settled.
    accountSender->sends.answer = AccountReplyResult::received("local-9");
    model->sendDraft();
    pump();
    EXPECT_EQ(model->draft(), "");
    ASSERT_FALSE(accountSender->finished.empty());
    EXPECT_EQ(accountSender->finished.back().first, (std::set<std::string>{"local-9"}));
}

TEST_F(FollowingTest, ClosingWithAnAccountTranscriptLeavesLoadingAndStopsFollowing) {
    accountReader->reads.answer = accountTranscript("shown");
    build();
    showDaemon();
    // Following has to be active first, otherwise the check after the close would prove nothing.
    ASSERT_TRUE(model->followingID());
    // Closing drops the account transcript instead of leaving it on screen, and turns account
    // reads off as well as the following, so a late signal has nothing left to trigger.
    model->closeAccountDetail();
    pump();
    EXPECT_EQ(model->detail(), SessionDetailState::loading());
    EXPECT_FALSE(model->followingID());
    EXPECT_FALSE(model->accountReadsEnabled());
}

} // namespace
} // namespace zentrova::app::sessionwindow
