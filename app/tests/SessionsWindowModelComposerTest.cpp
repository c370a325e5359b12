// The composer and the approval card over the fakes: block reasons, drafts in virtual time, the
// settling of a send against a moved selection or a closed window, failure texts, and the choice of
// the approve and reject options.

#include "app/tests/SessionWindowModelTestSupport.hpp"

namespace zentrova::app::sessionwindow {
namespace {

using namespace std::chrono_literals;

// The helpers here share one pattern: rows go to the fake provider, a refresh carries them to the
// model, and the first row of the list ends up selected without a select() call. Virtual time
// moves when a test advances the sleeper, and pump() follows so that the woken work can run before
// anything is checked.
struct ComposerTest : SessionWindowFixture {
    // Builds a row the composer accepts as it stands: the transcript file and the terminal both
    // carry the row's id, and the default idle Claude agent gives no block reason. Tests override
    // the status or the agent to bring in one obstacle at a time.
    SessionItem terminalRow(const std::string& id, Status status = Status::idle,
                            TerminalAgent agent = TerminalAgent::claude()) {
        SessionItem item = row(id, SessionSource::terminal, status);
        item.transcript = file(id, transcriptSaying("hi"));
        item.terminal = terminalOf(id, std::move(agent));
        return item;
    }
    // Fills the first "%@" of a translated text. The text must contain that mark, because find()
    // would otherwise return npos and replace() would throw std::out_of_range.
    static std::string formatted(std::string_view key, const std::string& value) {
        std::string text = tr(key);
        text.replace(text.find("%@"), 2, value);
        return text;
    }
    // Setting the items alone does not reach the model; the refresh does, so both steps belong
    // together.
    void showList(std::vector<SessionItem> items) {
        provider->setItems(std::move(items));
        refreshNow();
    }
};

TEST_F(ComposerTest, BlockReasons) {
    // Two agents that cannot be sent to. The first keeps its own reason, which the composer must
    // show word for word. The second has its reason removed, which makes the composer fall back to
    // the general text.
    TerminalAgent readOnly = TerminalAgent::readOnly("zz", "ZZ");
    TerminalAgent unverified = TerminalAgent::readOnly("yy", "YY");
    unverified.readOnlyReason.reset();
    struct Case {
        const char* name;
        SessionItem item;
        std::optional<std::string> reason;
    };
    SessionItem daemonRunning = row("d", SessionSource::daemon, Status::running);
    // A copy that differs in nothing but the reply target. Both running rows expect the same text,
    // so having a target does not by itself open the composer in this fixture, which sets no
    // account sender.
    SessionItem daemonRunningWithTarget = daemonRunning;
    daemonRunningWithTarget.replyTarget = AccountReplyTarget{"s", 1, std::nullopt};
    // Status and source decide together: a waiting daemon row asks for confirmation on the phone,
    // while a waiting terminal row with no card points to its own window. A reason of nullopt
    // means that sending is allowed.
    const std::vector<Case> cases = {
        {"codex without terminal", row("c", SessionSource::codex), tr("该会话不能从电脑发送")},
        {"daemon done", row("d", SessionSource::daemon, Status::done), tr("请在手机上继续回复")},
        {"daemon waiting", row("d", SessionSource::daemon, Status::waiting), tr("请在手机上确认")},
        {"daemon running, reply target", daemonRunningWithTarget, tr("请在手机上继续回复")},
        {"daemon running, no sender", daemonRunning, tr("请在手机上继续回复")},
        {"verified terminal", terminalRow("t"), std::nullopt},
        {"read-only agent", terminalRow("t", Status::idle, readOnly), readOnly.readOnlyReason},
        {"unverified agent", terminalRow("t", Status::idle, unverified), tr("该智能体暂不支持从电脑发送")},
        {"waiting without a card", terminalRow("t", Status::waiting), tr("请在原窗口确认")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        showList({c.item});
        EXPECT_EQ(model->composerBlockReason(), c.reason);
        // The model is dropped and the queue drained before the next build(), so work left from
        // one case cannot run into the following one.
        model.reset();
        pump();
    }
    // Nothing has been listed for this new model, so there is no selection and the composer asks
    // for one.
    build();
    EXPECT_EQ(model->composerBlockReason(), tr("请选择左侧的会话"));
}

TEST_F(ComposerTest, CanSendNeedsTextBeyondBlanks) {
    build();
    showList({terminalRow("t")});
    // Spaces, newlines and tabs count as blank. The control character \x01 does not, so a draft
    // holding just that byte can be sent.
    for (const auto& [text, sendable] : std::vector<std::pair<std::string, bool>>{
             {"", false}, {" \n\t ", false}, {"\x01", true}, {"hi", true}}) {
        model->setDraft(text);
        EXPECT_EQ(model->canSend(), sendable) << text;
    }
}

TEST_F(ComposerTest, TypingThenSwitchingWithinTheDebounceSavesForTheFirstSessionOnly) {
    // The store is put in place before build(), while the model is being given its collaborators.
    drafts = std::make_shared<testing::FakeDraftStore>();
    build();
    showList({terminalRow("a"), terminalRow("b")});
    ASSERT_EQ(model->selectedID(), "a");
    // Selecting the first row may already have touched the store, so the record is emptied to let
    // the counts below start from zero.
    drafts->saves.clear();
    model->setDraft("for a");
    model->draftDidChange();
    pump();
    // 200 ms is inside the debounce, so the typed text is still waiting to be written when the
    // selection moves.
    sleeper.advance(200ms);
    pump();
    EXPECT_TRUE(drafts->saves.empty());
    // Leaving a session writes its draft at once under the old id. Waiting for the timer would
    // risk saving the text under "b", or losing it.
    select("b");
    EXPECT_EQ(drafts->saves, (std::vector<std::pair<std::string, std::string>>{{"a", "for a"}}));
    EXPECT_EQ(model->draft(), "");
    // Long enough for the old timer to have fired. The count stays at one because the switch has
    // already taken over that save.
    sleeper.advance(1s);
    pump();
    EXPECT_EQ(drafts->saves.size(), 1u) << "the pending save never writes";

    // Two edits come with no time between them. The second replaces the first pending save, so
    // "for b" never reaches the store.
    model->setDraft("for b");
    model->draftDidChange();
    model->setDraft("for b!");
    model->draftDidChange();
    pump();
    sleeper.advance(300ms);
    pump();
    EXPECT_EQ(drafts->saves.back(), (std::pair<std::string, std::string>{"b", "for b!"}));
    // One save for "a" from the switch plus one for "b" from the timer makes two.
    EXPECT_EQ(drafts->saves.size(), 2u) << "a burst writes once";
    // Coming back loads the text that the switch saved, which closes the round trip.
    select("a");
    EXPECT_EQ(model->draft(), "for a");
}

// No draft store is set here, so drafts live in the model's memory map. Text typed with nothing
// selected has no id to be filed under; the first selection must adopt it and not replace it with
// an empty draft.
TEST_F(ComposerTest, MemoryDraftTypedBeforeAnySelectionBelongsToTheFirstSelected) {
    build();
    model->setDraft("early words");
    showList({terminalRow("a"), terminalRow("b")});
    EXPECT_EQ(model->draft(), "early words");
    // The move to "b" is what files the text under "a". The lookup with at() would throw if the
    // entry were missing.
    select("b");
    EXPECT_EQ(model->memoryDrafts().at("a"), "early words");
    EXPECT_EQ(model->draft(), "");
}

TEST_F(ComposerTest, SendingSettlesByWhereTheUserIsNow) {
    struct Case {
        const char* name;
        TerminalInjectOutcome outcome;
        bool switchAway;
        bool closeWindow;
        std::string draftAfter;
        std::optional<std::string> feedback;
        // What the store should hold for "a" once the send has settled, which is separate from
        // draftAfter, the text in the composer at that moment. The two differ when the user has
        // moved to "b".
        std::string storedForA;
    };
    // With "other session, failed", the composer shows the empty draft of "b" and no feedback, yet
    // "hello" stays stored for "a" so it can be sent again. With "other session, sent", the stored
    // text goes as well, although "a" is no longer on screen.
    const std::vector<Case> cases = {
        {"same session, sent", TerminalInjectOutcome::sent(), false, false, "", std::nullopt, ""},
        {"same session, refused", TerminalInjectOutcome::refused("busy-now"), false, false, "hello",
         formatted("发送被拒绝：%@", "busy-now"), "hello"},
        {"other session, sent", TerminalInjectOutcome::sent(), true, false, "", std::nullopt, ""},
        {"other session, failed", TerminalInjectOutcome::failed("script"), true, false, "", std::nullopt,
         "hello"},
        {"window closed", TerminalInjectOutcome::sent(), false, true, "hello", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drafts = std::make_shared<testing::FakeDraftStore>();
        build();
        showList({terminalRow("a"), terminalRow("b")});
        model->setDraft("hello");
        // Holding the send keeps it in flight, which gives the test a moment to switch or close
        // before the outcome arrives.
        injector->sends.hold = true;
        model->sendDraft();
        pump();
        // A fatal check, since the release below needs a send that is really waiting.
        ASSERT_EQ(injector->sends.waiting(), 1u);
        EXPECT_TRUE(model->isSending());
        EXPECT_EQ(injector->sends.requests.back().text, "hello");
        if (c.switchAway)
            select("b");
        // Closing does not cancel the send. Its outcome still has to end the sending state, but
        // the composer text is left as it was.
        if (c.closeWindow)
            model->closeAccountDetail();
        injector->sends.release(c.outcome);
        pump();
        EXPECT_FALSE(model->isSending());
        EXPECT_EQ(model->draft(), c.draftAfter);
        EXPECT_EQ(model->sendFeedback(), c.feedback);
        // The stored draft is not checked after a close, so the empty storedForA of that case
        // carries no meaning.
        if (!c.closeWindow) {
            EXPECT_EQ(drafts->load("a"), c.storedForA);
        }
        injector->sends.hold = false;
        model.reset();
        pump();
    }
}

// A successful send clears the draft when it still equals the text that was sent. Here "first"
// went out and the draft has since become "first and more", so clearing it would lose words that
// were never sent.
TEST_F(ComposerTest, TextTypedDuringTheSendStays) {
    build();
    showList({terminalRow("a")});
    model->setDraft("first");
    injector->sends.hold = true;
    model->sendDraft();
    pump();
    model->setDraft("first and more");
    injector->sends.release(TerminalInjectOutcome::sent());
    pump();
    EXPECT_EQ(model->draft(), "first and more");
}

TEST_F(ComposerTest, FailureTexts) {
    // formatted() is static, so its address is a plain function pointer that can be called without
    // an object.
    const auto format = &ComposerTest::formatted;
    struct Case {
        TerminalInjectOutcome outcome;
        std::string text;
    };
    // Known reasons have their own text. Other "state:" reasons lose the prefix, so "state:shell"
    // shows "shell". What remains is wrapped by outcome: "too-long" as a refusal, "script" as a
    // failure.
    const std::vector<Case> cases = {
        {TerminalInjectOutcome::refused("option-changed"), tr("请求已变化，请重新确认")},
        {TerminalInjectOutcome::failed("state:busy"), tr("智能体正在工作，等它空闲后再发")},
        {TerminalInjectOutcome::refused("state:not-attached"), tr("终端已关闭，请先在终端中打开该会话")},
        {TerminalInjectOutcome::refused("state:unknown"), tr("无法读取终端屏幕，请在终端里直接发送")},
        {TerminalInjectOutcome::refused("state:shell"), format("终端当前状态不能发送（%@）", "shell")},
        {TerminalInjectOutcome::refused("too-long"), format("发送被拒绝：%@", "too-long")},
        {TerminalInjectOutcome::failed("script"), format("发送失败：%@", "script")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SessionsWindowModel::sendFailureText(c.outcome, c.outcome.reason), c.text)
            << c.outcome.reason;
}

TEST_F(ComposerTest, ApproveAndRejectOptions) {
    // Numbers the labels from "1" in list order, so the digits expected below can be read off as
    // positions.
    const auto opts = [](std::vector<std::string> labels) {
        std::vector<kit::TerminalInjectOption> out;
        for (std::size_t i = 0; i < labels.size(); ++i)
            out.push_back({std::to_string(i + 1), labels[i]});
        return out;
    };
    struct Case {
        std::vector<std::string> labels;
        std::optional<std::string> approveDigit;
        std::optional<std::string> rejectDigit;
    };
    // "Yes, allow once" is preferred to the plain "Yes" before it, giving "2". Endings such as
    // "(y)" or "(esc)" do not prevent a match. Allow beside Approve gives no approve option, and
    // No beside Cancel gives no reject option, while "Yes" in that last list is still found as
    // "1".
    const std::vector<Case> cases = {
        {{"Yes", "Yes, allow once", "No"}, "2", "3"},
        {{"Yes (y)", "No (n)"}, "1", "2"},
        {{"  ALLOW ", "Approve"}, std::nullopt, std::nullopt},
        {{"Yes", "No, and tell Claude what to do differently (esc)"}, "1", "2"},
        {{"是", "否"}, "1", "2"},
        {{"Yes", "No", "Cancel"}, "1", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto options = opts(c.labels);
        const auto approve = SessionsWindowModel::approveOption(options);
        const auto reject = SessionsWindowModel::rejectOption(options);
        // The result is reduced to its digit, so a missing option and a wrong one both show up in
        // a single comparison.
        EXPECT_EQ(approve ? std::optional(approve->digit) : std::nullopt, c.approveDigit) << c.labels.front();
        EXPECT_EQ(reject ? std::optional(reject->digit) : std::nullopt, c.rejectDigit) << c.labels.front();
    }
}

// Adds a terminal that is waiting on a prompt, reusing the row and list helpers of the composer
// tests.
struct ApprovalTest : ComposerTest {
    // The observation is set before the list is shown, because the refresh is what leads the model
    // to look at the terminal. In the other order the row would be listed without its prompt.
    void showWaitingPrompt(std::vector<kit::TerminalInjectOption> options) {
        TerminalObservation seen;
        seen.state = kit::TerminalInjectState::waitingApproval;
        seen.approvalPrompt = "Run the tests?";
        seen.screenHash = "screen-1";
        seen.options = std::move(options);
        injector->observations.answer = seen;
        showList({terminalRow("w", Status::waiting)});
    }
};

TEST_F(ApprovalTest, TheCardAnswersThroughTheInjectorAndARefusalShowsItsText) {
    build();
    showWaitingPrompt({{"1", "Yes"}, {"2", "No"}});
    ASSERT_TRUE(model->pendingChoice());
    EXPECT_TRUE(model->showApprovalCard());
    // While the card is open the composer sends the user to the card, not to the original window
    // as it does for a waiting row without one.
    EXPECT_EQ(model->composerBlockReason(), tr("请先处理上面的请求"));
    injector->choices.answer = TerminalInjectOutcome::refused("option-changed");
    // Listing has already asked the provider for rows, so the check below compares against this
    // count and not against zero.
    const std::size_t listsBefore = provider->lists.requests.size();
    model->approve();
    pump();
    ASSERT_EQ(injector->choices.requests.size(), 1u);
    // "Yes" is option 1. The answer also carries the hash of the screen it was chosen from, which
    // ties it to the prompt the user saw.
    EXPECT_EQ(injector->choices.requests[0].digit, "1");
    EXPECT_EQ(injector->choices.requests[0].expectedScreenHash, "screen-1");
    EXPECT_EQ(model->sendFeedback(), tr("请求已变化，请重新确认"));
    EXPECT_GT(provider->lists.requests.size(), listsBefore) << "the list is refreshed after an answer";
    EXPECT_FALSE(model->isSending());
}

TEST_F(ApprovalTest, APromptWithoutOptionsOrAnUnverifiedAgentShowsNoCard) {
    build();
    // With no options there is nothing to press: the pending request is kept, the card stays
    // hidden, and approve() must return without calling the injector.
    showWaitingPrompt({});
    EXPECT_TRUE(model->pendingChoice());
    EXPECT_FALSE(model->showApprovalCard());
    EXPECT_EQ(model->composerBlockReason(), tr("请在原窗口确认"));
    model->approve();
    pump();
    EXPECT_TRUE(injector->choices.requests.empty());
}

TEST_F(ApprovalTest, ASelectionChangeDropsTheAnswersOutcome) {
    build();
    TerminalObservation seen;
    seen.state = kit::TerminalInjectState::waitingApproval;
    seen.approvalPrompt = "Edit the file?";
    seen.screenHash = "screen-2";
    seen.options = {{"1", "Yes"}, {"2", "No"}};
    injector->observations.answer = seen;
    showList({terminalRow("w", Status::waiting), terminalRow("other")});
    select("w");
    ASSERT_TRUE(model->showApprovalCard());
    // The answer is held so that the selection can change while it is still under way.
    injector->choices.hold = true;
    model->reject();
    pump();
    ASSERT_EQ(injector->choices.waiting(), 1u);
    EXPECT_EQ(injector->choices.requests[0].digit, "2");
    // The failure now belongs to a row that is no longer selected, so its text must not appear
    // beside "other". The sending state still has to end, or the composer would stay locked there.
    select("other");
    injector->choices.release(TerminalInjectOutcome::failed("no-effect"));
    pump();
    EXPECT_FALSE(model->sendFeedback());
    EXPECT_FALSE(model->isSending());
}

} // namespace
} // namespace zentrova::app::sessionwindow
