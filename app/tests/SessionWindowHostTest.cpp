// The sessions window in the desktop host on the offscreen platform: column geometry, the
// transcript opening at its end, the empty-trash alert, renders of both appearances, the read
// report of a shown reply and the composer's draft.

#include "app/UI/SessionsWindow/SessionRowView.hpp"
#include "app/UI/SessionsWindow/SessionWindowView.hpp"
#include "app/tests/SessionWindowModelTestSupport.hpp"
#include "platform/ui/LayoutEngine.hpp"
#include "platform/ui/qt/DesktopApplication.hpp"
#include "platform/ui/qt/DesktopWindow.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"
#include "store/tests/StoreDatabase.hpp"

#include <cmath>

namespace zentrova::app::sessionwindow {
namespace {

using namespace std::chrono_literals;

// Hosts the sessions window view over the model fixture. A test fills the fakes, builds and
// refreshes the model, selects a row and then calls hostWindow(); after each action settle()
// carries the change through to the layout before frames are read. The host's body callback reads
// view, so view is declared first and outlives the host.
struct SessionWindowHostTest : SessionWindowFixture {
    std::unique_ptr<SessionWindowView> view;
    std::unique_ptr<ui::qt::HostedView> host;
    // Registration of the callback that marks the hosted view for a rebuild on model changes.
    // Empty until a view is hosted.
    std::optional<ObservationRegistrar::Token> observer;

    // Runs once before the suite's first test, so the offscreen platform is chosen before any view
    // is hosted.
    static void SetUpTestSuite() { ui::qt::OffscreenDesktop::use(); }
    // The order matters: the registration goes first so that no model change calls into the host,
    // then the host goes while view still exists, and last the events already queued are run.
    ~SessionWindowHostTest() override {
        if (observer && model)
            model->registrar().cancel(*observer);
        host.reset();
        ui::qt::DesktopApplication::processEvents();
    }

    // Builds the model only if the test has not, so a test can arrange and select beforehand. It
    // can be called again to show the same model in the other appearance.
    void hostWindow(ui::Size size, bool dark = false) {
        if (!model)
            build();
        // The view gets the test's queue and fake sleeper, so its delays pass when a test advances
        // the sleeper and not with real time.
        view = std::make_unique<SessionWindowView>(model,
                                                   SessionWindowView::Options{queue.executor(), &sleeper});
        ui::Environment env = dark ? ui::Environment::darkAppearance() : ui::Environment::light();
        // With motion on, frames and images could be caught halfway through a transition.
        env.reduceMotion = true;
        host = std::make_unique<ui::qt::HostedView>(
            [this](const ui::Environment& e) { return view->body(e); }, env);
        host->setPaintsBackground(true);
        observer = model->registrar().observe([this] {
            if (host)
                host->setNeedsUpdate();
        });
        host->resize(size);
        settle();
    }
    // One round may cause work for the next: queued work changes the model, the rebuild follows,
    // and the events it raises queue more. Five rounds are a fixed allowance, not a wait for
    // idleness, and the fake time does not move here.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            pump();
            host->update();
            ui::qt::DesktopApplication::processEvents();
        }
    }
    static constexpr const char* transcriptID = "zentrova.sessions.transcript";
    // Gives -1 for both values when the transcript is not on screen, so a test's minimum on the
    // maximum fails with a message instead of reading an empty optional.
    ui::qt::HostedView::ScrollPosition transcriptPosition() const {
        return host->scrollPosition(transcriptID).value_or(ui::qt::HostedView::ScrollPosition{-1, -1});
    }
    /// Scrolls the transcript as the user would, and lets the window follow.
    void scrollTranscriptTo(double offset) {
        // A failed ASSERT leaves this helper, not the calling test, which goes on with the failure
        // recorded.
        ASSERT_TRUE(host->scrollTo(transcriptID, offset));
        settle();
    }
    static std::filesystem::path artefacts() {
        auto dir = zentrova::testing::TestEnvironment::buildDir() / "artifacts";
        std::filesystem::create_directories(dir);
        return dir;
    }
};

// Sets id, kind and text; the other fields keep their defaults, and a test that needs a sourceID
// adds it afterwards.
SessionWindowMessage hostMessage(std::int64_t id, SessionWindowMessage::Kind kind, std::string text) {
    SessionWindowMessage m;
    m.id = id;
    m.kind = kind;
    m.text = std::move(text);
    return m;
}

TEST_F(SessionWindowHostTest, ListColumnKeeps260AndTheConversationTakesTheRest) {
    provider->setItems({row("a"), row("b")});
    build();
    refreshNow();
    hostWindow({900, 580});
    for (const ui::Size size : {ui::Size{720, 460}, ui::Size{900, 580}, ui::Size{1400, 900}}) {
        // Adds the width to each failure message, as the same checks run for three sizes.
        SCOPED_TRACE(size.width);
        host->resize(size);
        settle();
        const auto list = host->frameOf("zentrova.sessions.sidebar");
        const auto detail = host->frameOf("zentrova.sessions.detail");
        ASSERT_TRUE(list && detail);
        EXPECT_DOUBLE_EQ(list->width, 260);
        EXPECT_NEAR(detail->maxX(), size.width, 0.5);
        // Beside the 260 of the list this leaves less than 2 points for whatever separates the
        // columns. At a width of 720 the conversation must be wider than 458 and end within half a
        // point of 720.
        EXPECT_GT(detail->width, size.width - 262);
    }
}

TEST_F(SessionWindowHostTest, TranscriptOpensAtItsEnd) {
    SessionWindowTranscript transcript;
    // Ids run from 0 to 59, even ones from the user and odd ones from the agent, so the last
    // message is the agent's.
    for (int i = 0; i < 60; ++i)
        transcript.messages.push_back(
            hostMessage(i, i % 2 ? SessionWindowMessage::Kind::agent : SessionWindowMessage::Kind::user,
                        "message number " + std::to_string(i)));
    SessionItem item = row("long", SessionSource::terminal, Status::done);
    item.transcript = file("long", transcript);
    provider->setItems({item});
    build();
    refreshNow();
    select("long");
    hostWindow({900, 580});
    ASSERT_FALSE(view->transcriptScroll().requests().empty());
    // The opening scroll must aim at the last of the 60 messages, index 59; an earlier request in
    // the list does not matter.
    EXPECT_EQ(view->transcriptScroll().requests().back().identity, "index:59");
    EXPECT_TRUE(view->reading().atBottom);
    const auto transcriptFrame = host->frameOf("zentrova.sessions.transcript");
    ASSERT_TRUE(transcriptFrame);
    // The pill for new messages has no place while the reader is already at the end.
    EXPECT_FALSE(host->frameOf("zentrova.sessions.new"));
}

TEST_F(SessionWindowHostTest, AFolderOfHundredsRealisesOnlyTheRowsNearTheListsViewport) {
    constexpr int count = 300;
    std::vector<SessionItem> items;
    for (int i = 0; i < count; ++i) {
        auto item = row("s" + std::to_string(i));
        // Each row is one second older than the one before, which gives the list a definite order
        // with s0 as the newest. That row is measured below, so it must be among those near the
        // top.
        item.lastActivity -= std::chrono::seconds(i);
        items.push_back(std::move(item));
    }
    provider->setItems(std::move(items));
    build();
    refreshNow();
    hostWindow({900, 580});
    // A row that was not realised has no frame, so an empty result is what tells the two kinds
    // apart in the count.
    auto rowFrame = [&](int i) {
        return host->frameOf(std::string(SessionRowView::identifierPrefix) + "s" + std::to_string(i));
    };
    const auto sidebar = host->frameOf("zentrova.sessions.sidebar");
    const auto first = rowFrame(0);
    // The height is the divisor in the bounds below, so a zero must stop the test here.
    ASSERT_TRUE(sidebar && first && first->height > 0);
    std::size_t realised = 0;
    for (int i = 0; i < count; ++i)
        if (rowFrame(i))
            ++realised;
    // The rows in the column and the overscan below it, and half a column more: the list realises a
    // folder's part whole, so a part must be small beside the column.
    const double band = sidebar->height + ui::LayoutEngine::lazyOverscan;
    // Rounded up for the upper bound, while the next line rounds down. For example, a column of
    // 580, rows of 50 and an overscan of 200 give 780 / 50 = 15.6, so 16, and 580 / 50 = 11.6, so
    // 11; between 5 and 21 realised rows would then pass.
    const auto rowsInBand = static_cast<std::size_t>(std::ceil(band / first->height));
    const auto rowsInColumn = static_cast<std::size_t>(sidebar->height / first->height);
    EXPECT_GE(realised, rowsInColumn / 2);
    EXPECT_LE(realised, rowsInBand + rowsInColumn / 2);
}

struct SessionWindowHostTrashTest : SessionWindowHostTest {
    store::fixtures::StoreDatabase store;
    // The deleter does nothing because store owns the connection; the shared pointer merely lends
    // it to the model. It is set in the constructor so that it is in place before the test calls
    // build().
    SessionWindowHostTrashTest() {
        database = std::shared_ptr<db::KXDB>(&store.db, [](db::KXDB*) {});
    }
};

// Follows the whole path: a row goes to the trash, the button raises an alert, and its confirming
// answer empties the trash.
TEST_F(SessionWindowHostTrashTest, EmptyingTheTrashAsksFirst) {
    clock.setWallTime(std::chrono::system_clock::now());
    store.conversation("conv-x", "m1", "claude", "x");
    store.session("x", "conv-x");
    store.db.execute("UPDATE session SET active = 0 WHERE conversation_id = 'conv-x'");
    // The alias ties the session value x to conv-x, the same name that row("x") carries when it is
    // moved to the trash below.
    store.db.execute(
        "INSERT INTO conversation_alias (kind, value, conversation_id, source, created_ms) VALUES "
        "('session', 'x', 'conv-x', 'mac_mirror', 1)");
    build();
    run([this] { return model->moveToTrash(row("x")); });
    run([this] { return model->refreshTrashRows(); });
    // The button clicked below disappears once the trash is empty, so there has to be a row before
    // the window is hosted.
    ASSERT_EQ(model->trashRows().size(), 1u);
    hostWindow({900, 580});
    ASSERT_TRUE(host->click("zentrova.trash.empty"));
    settle();
    // Comparing the whole list also rules out a second alert. The title goes through tr() as in
    // the window, so the check does not depend on the language.
    ASSERT_EQ(host->presentedAlertTitles(), std::vector<std::string>{tr("清空回收站？")});
    ASSERT_TRUE(host->answerAlert(tr("清空")));
    settle();
    EXPECT_TRUE(model->trashRows().empty());
    // The view's own flag has to fall back as well as the rows; left set, it would still ask for a
    // confirmation that was already given.
    EXPECT_FALSE(view->confirmsEmptyTrash());
    EXPECT_FALSE(host->frameOf("zentrova.trash.empty"));
}

TEST_F(SessionWindowHostTest, RendersBothAppearances) {
    SessionWindowTranscript transcript;
    // One message of each of four kinds, with a fenced code block in the agent's text, so that one
    // image covers their different layouts.
    transcript.messages = {
        hostMessage(0, SessionWindowMessage::Kind::user, "Can you add a retry to the upload?"),
        hostMessage(1, SessionWindowMessage::Kind::agent,
                    "Here is the change:\n```cpp\nfor (int attempt = 0; attempt < 3; ++attempt)\n    "
                    "upload();\n```\nIt "
                    "retries three times."),
        hostMessage(2, SessionWindowMessage::Kind::deliveredFile, "/home/me/reports/upload-retry-notes.md"),
        hostMessage(3, SessionWindowMessage::Kind::notice, "The session was resumed."),
    };
    SessionItem item = row("w", SessionSource::terminal, Status::waiting);
    item.agentName = "Claude Code";
    item.title = "Upload retries";
    item.terminal = terminalOf("sess-w");
    item.transcript = file("w", transcript);
    // What the fake injector answers when the terminal is observed: a prompt waiting for approval
    // with two options. The approval card checked below depends on it.
    TerminalObservation observation;
    observation.state = kit::TerminalInjectState::waitingApproval;
    observation.approvalPrompt = "Claude wants to edit upload.cpp";
    observation.screenHash = "screen";
    observation.options = {{"1", "Yes"}, {"2", "No, and tell Claude what to do differently (esc)"}};
    injector->observations.answer = observation;
    SessionItem other = row("r", SessionSource::terminal, Status::running);
    other.title = "Running task";
    provider->setItems({item, other});
    build();
    refreshNow();
    select("w");
    ASSERT_TRUE(model->showApprovalCard());
    // A draft keeps the editor up under the card.
    model->setDraft("Please also log each retry");
    for (bool dark : {false, true}) {
        hostWindow({900, 580}, dark);
        const auto file = artefacts() / (dark ? "sessions-window-dark.png" : "sessions-window-light.png");
        ASSERT_TRUE(host->saveImage(file));
        // Nothing is compared pixel by pixel; the size is a rough floor against an empty picture,
        // and the frames below show that the card and the editor are really laid out.
        EXPECT_GT(std::filesystem::file_size(file), 10000u);
        EXPECT_TRUE(host->frameOf("zentrova.sessions.approval"));
        EXPECT_TRUE(host->frameOf("zentrova.sessions.composer"));
    }
}

/// A transcript of `count` messages for the item "long", read by the fake reader.
SessionWindowTranscript hostTranscript(int count) {
    SessionWindowTranscript transcript;
    // Ids and texts depend on the index alone, so a transcript of 61 repeats the one of 60 and
    // adds a single message at its end. The tests use this to let a message arrive.
    for (int i = 0; i < count; ++i)
        transcript.messages.push_back(
            hostMessage(i, i % 2 ? SessionWindowMessage::Kind::agent : SessionWindowMessage::Kind::user,
                        "message number " + std::to_string(i)));
    return transcript;
}

TEST_F(SessionWindowHostTest, NewMessagesWhileReadingFurtherUpRaiseThePillThatScrollsDown) {
    SessionItem item = row("long", SessionSource::terminal, Status::done);
    item.transcript = file("long", hostTranscript(60));
    provider->setItems({item});
    build();
    refreshNow();
    select("long");
    hostWindow({900, 580});
    // Leaves room to scroll up by 300 below. It also proves the transcript is there: with the
    // fallback of -1 for both values, atEnd() would compute a distance of 0 and pass.
    ASSERT_GT(transcriptPosition().maximum, 400);
    // The last row's bottom at the viewport's: only the content's bottom padding stays below.
    auto atEnd = [&] { return transcriptPosition().maximum - transcriptPosition().offset <= 16.5; };
    EXPECT_TRUE(atEnd()) << "opens at its end";

    // Read further up, then a message comes: the transcript stays, the pill shows.
    scrollTranscriptTo(transcriptPosition().maximum - 300);
    EXPECT_FALSE(view->reading().atBottom);
    // Kept to show that content added below does not move what is being read, not even by a
    // fraction.
    const double reading = transcriptPosition().offset;
    // Puts a longer transcript under the same url and has the model read it again. The count is
    // the new total, so 61 after 60 means one new message.
    auto more = [&](int count) {
        reader->files[item.transcript->url] = hostTranscript(count);
        run([this] { return model->retryDetail(); });
        settle();
    };
    more(61);
    EXPECT_EQ(transcriptPosition().offset, reading);
    ASSERT_TRUE(host->frameOf("zentrova.sessions.new"));
    EXPECT_NE(host->accessibleDescription("zentrova.sessions.new").value_or("").find(tr("新消息")),
              std::string::npos);

    // Back within 44 points of the end by hand: the pill goes (30 points up, as the new row is
    // measured only once it comes near the viewport and may move the end by a few points).
    scrollTranscriptTo(transcriptPosition().maximum - 30);
    EXPECT_TRUE(view->reading().atBottom);
    EXPECT_FALSE(host->frameOf("zentrova.sessions.new"));

    // Up again and news again: the pill scrolls to the end and goes.
    scrollTranscriptTo(transcriptPosition().maximum - 300);
    more(62);
    // Clicking must both scroll and clear the pill, so the two are checked separately after the
    // window has settled.
    ASSERT_TRUE(host->click("zentrova.sessions.new"));
    settle();
    EXPECT_TRUE(atEnd());
    EXPECT_FALSE(host->frameOf("zentrova.sessions.new"));

    // At the end, a new message is followed without a pill.
    more(63);
    // The new row makes the maximum larger, so staying at the end means the offset was moved along
    // with it.
    EXPECT_TRUE(atEnd());
    EXPECT_FALSE(host->frameOf("zentrova.sessions.new"));
}

TEST_F(SessionWindowHostTest, TheMinuteTickTurnsAQuietRunningRowPossiblyStuck) {
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    clock.setWallTime(start);
    SessionItem item = row("quiet", SessionSource::terminal, Status::running);
    // Quiet for 29 minutes at the start, which still counts as running; the one-minute tick makes
    // it 30, where the label is expected to change.
    item.lastActivity = start - 29min;
    provider->setItems({item});
    build();
    refreshNow();
    hostWindow({900, 580});
    // From here the host takes its time from the fake clock and sleeper, so advancing the sleeper
    // is what brings the minute tick.
    host->setTimeSource(clock, sleeper);
    settle();
    const std::string id = std::string(SessionRowView::identifierPrefix) + "quiet";
    // Both labels come from the item itself, so the test follows the wording and language the row
    // uses.
    const auto running = item.statusLabel(SessionStatus::running());
    const auto stuck = item.statusLabel(SessionStatus::possiblyStuck());
    // The row is one element: its texts are what assistive technology reads as its description.
    const auto name = host->accessibleDescription(id);
    ASSERT_TRUE(name);
    EXPECT_NE(name->find(running), std::string::npos) << *name;

    // No model change: only the clock moves on by a minute and the tick builds the rows again.
    sleeper.advance(1min);
    settle();
    const auto later = host->accessibleDescription(id);
    ASSERT_TRUE(later);
    EXPECT_NE(later->find(stuck), std::string::npos) << *later;
    // The old label must be gone too; finding the new one alone would also pass if the row showed
    // both.
    EXPECT_EQ(later->find(running), std::string::npos) << *later;
}

TEST_F(SessionWindowHostTest, TheEditorGrowsFromOneLineToFiveThenScrolls) {
    SessionItem item = row("ready", SessionSource::terminal, Status::done);
    item.terminal = terminalOf("sess-ready");
    item.transcript = file("ready", hostTranscript(3));
    provider->setItems({item});
    build();
    refreshNow();
    select("ready");
    hostWindow({900, 580});
    // Types the text, checks that it replaced the former draft as a whole, and returns the
    // editor's height. EXPECT is used because an ASSERT needs a function returning void; a missing
    // editor makes value() throw and ends the test.
    auto heightFor = [&](const char* text) {
        EXPECT_TRUE(host->typeText("zentrova.sessions.composer", text));
        settle();
        EXPECT_EQ(model->draft(), text);
        return host->frameOf("zentrova.sessions.composer").value().height;
    };
    const double one = heightFor("a");
    const double two = heightFor("a\nb");
    EXPECT_GT(two, one);
    EXPECT_DOUBLE_EQ(heightFor("a\n"), two) << "a trailing line break opens the next line";
    const double five = heightFor("1\n2\n3\n4\n5");
    // The step for a line is two - one, and five lines are four steps above one. With heights of
    // 20 and 37, for example, five lines should come to about 88, give or take 1 point.
    EXPECT_NEAR(five - one, 4 * (two - one), 1.0);
    EXPECT_DOUBLE_EQ(heightFor("1\n2\n3\n4\n5\n6\n7"), five) << "past five lines it scrolls";
    // The height no longer grows, so the two lines beyond the fifth must be reachable by
    // scrolling; a maximum of 0 would mean they are cut off.
    EXPECT_GT(host->scrollPosition("zentrova.sessions.composer").value().maximum, 0);
}

TEST_F(SessionWindowHostTest, AShownReplyIsReportedAfterItsDwellOnlyWhileKeyAndExposed) {
    accountReader = std::make_shared<testing::FakeAccountReader>();
    accountReader->reads.answer = SessionWindowTranscript{};
    SessionWindowTranscript transcript = hostTranscript(4);
    // Must equal the target's rowID below: that is what links the row on screen to the reply to be
    // reported.
    transcript.messages.back().sourceID = "reply";
    AccountTranscriptVersion version;
    version.id = "relay-t";
    version.sequence = 7;
    transcript.accountVersion = version;
    kit::ReplyReadTarget target;
    target.rowID = "reply";
    // Matches the version's sequence of 7, just as the version's id matches the item's
    // peltoSessionId, so the target belongs to exactly the transcript being shown.
    target.through = 7;
    target.isLatestInConversation = true;
    transcript.accountReadTarget = target;
    SessionItem item = row("t", SessionSource::terminal, Status::done);
    item.peltoSessionId = "relay-t";
    item.transcript = file("t", transcript);
    provider->setItems({item});
    build();
    refreshNow();
    select("t");
    // Built by hand instead of through hostWindow(), because the test needs a real window that can
    // be brought to the front and closed. The fixture's host stays null, so its settle() cannot be
    // used here and settleWindow() takes its place.
    view = std::make_unique<SessionWindowView>(model, SessionWindowView::Options{queue.executor(), &sleeper});
    ui::qt::DesktopWindow window(
        "Sessions", [this](const ui::Environment& e) { return view->body(e); },
        ui::qt::DesktopWindow::Style{}, ui::Size{900, 580});
    // The callback refers to a window local to this test, so the registration has to be cancelled
    // before the test returns.
    observer = model->registrar().observe([&window] { window.view().setNeedsUpdate(); });
    auto settleWindow = [&] {
        for (int i = 0; i < 5; ++i) {
            pump();
            window.view().update();
            ui::qt::DesktopApplication::processEvents(10);
        }
    };
    // Moves the fake time first and then settles, so that work falling due has run before the
    // checks that follow.
    auto wait = [&](std::chrono::milliseconds time) {
        sleeper.advance(time);
        settleWindow();
    };
    settleWindow();
    // A full second is longer than the 0.4 s dwell, so it is the hidden window and not a short
    // wait that holds the report back.
    wait(1s);
    EXPECT_TRUE(accountReader->reports.empty()) << "the window is not shown";

    window.front();
    settleWindow();
    // The reply's end is on screen.
    ASSERT_TRUE(view->visibleReply());
    wait(300ms);
    EXPECT_TRUE(accountReader->reports.empty()) << "nothing before 0.4 s";
    // Closed during the wait: the window is no longer exposed, and nothing is reported.
    window.close();
    settleWindow();
    // With the 300 ms before closing this makes 400 ms, a complete dwell. A wait that survived the
    // closing would report here.
    wait(100ms);
    EXPECT_TRUE(accountReader->reports.empty()) << "closed";
    // Shown and key again: after a whole new wait, one report.
    window.front();
    settleWindow();
    // The earlier 300 ms must not count: 399 ms after reopening is still too short, and the next
    // millisecond completes the 400.
    wait(399ms);
    EXPECT_TRUE(accountReader->reports.empty());
    wait(1ms);
    ASSERT_EQ(accountReader->reports.size(), 1u);
    EXPECT_EQ(accountReader->reports.front().rowID, "reply");
    model->registrar().cancel(*observer);
    // Emptied so that the fixture's destructor does not cancel the same registration again.
    observer.reset();
}

TEST_F(SessionWindowHostTest,
       TheDraftIsSavedOncePerTypedChangeNeverForALoadedOneAndAtOnceOnAnotherSelection) {
    drafts = std::make_shared<testing::FakeDraftStore>();
    // A draft stored beforehand, so selecting the row fills the editor without anyone typing.
    drafts->drafts["ready"] = "kept";
    SessionItem item = row("ready", SessionSource::terminal, Status::done);
    item.terminal = terminalOf("sess-ready");
    item.transcript = file("ready", hostTranscript(3));
    SessionItem other = row("other", SessionSource::terminal, Status::done);
    other.transcript = file("other", hostTranscript(2));
    provider->setItems({item, other});
    build();
    refreshNow();
    select("ready");
    hostWindow({900, 580});
    ASSERT_EQ(model->draft(), "kept");
    sleeper.advance(1s);
    settle();
    // (Selecting saved the draft of the row selected first; the window's opening saves nothing.)
    drafts->saves.erase(std::remove_if(drafts->saves.begin(), drafts->saves.end(),
                                       [](const auto& save) { return save.first != "ready"; }),
                        drafts->saves.end());
    EXPECT_TRUE(drafts->saves.empty()) << "the opening draft is no change";

    // Each typed change is saved once its wait is over: one save per change.
    const std::vector<std::string> typed{"kept a", "kept ab", "kept abc"};
    for (std::size_t i = 0; i < typed.size(); ++i) {
        ASSERT_TRUE(host->typeText("zentrova.sessions.composer", typed[i]));
        settle();
        // Uses the model's own delay, so the test keeps pace if that value changes.
        sleeper.advance(SessionsWindowModel::draftSaveDelay);
        settle();
        // The exact count catches a missing save as well as a doubled one: after the second
        // change, for instance, there must be two.
        ASSERT_EQ(drafts->saves.size(), i + 1);
        EXPECT_EQ(drafts->saves.back(), (std::pair<std::string, std::string>{"ready", typed[i]}));
    }
    sleeper.advance(1s);
    settle();
    EXPECT_EQ(drafts->saves.size(), typed.size()) << "a rebuild without typing saves nothing";

    // Typed, and another row selected before the wait is over: the draft is saved at once.
    ASSERT_TRUE(host->typeText("zentrova.sessions.composer", "kept abcd"));
    settle();
    // The sleeper is not advanced between the typing and the selection, so a save counted from
    // here can come from the selection alone.
    const std::size_t before = drafts->saves.size();
    select("other");
    settle();
    ASSERT_EQ(drafts->saves.size(), before + 1);
    // The text must go under the row it was typed in, although another row is selected by the time
    // it is checked.
    EXPECT_EQ(drafts->saves[before], (std::pair<std::string, std::string>{"ready", "kept abcd"}));
    // The other row's draft came with the selection: it was not typed, and nothing saves it.
    sleeper.advance(1s);
    settle();
    // This also covers the wait begun by the last typing: the draft was saved on the selection,
    // and its delay running out must not save it a second time.
    EXPECT_EQ(drafts->saves.size(), before + 1);
}

} // namespace
} // namespace zentrova::app::sessionwindow
