// The sessions window's tree over the window model and its fakes: layout, list column, trash, the
// conversation column, the approval card, the composer and the transcript's scroll rules.

#include "app/UI/SessionsWindow/SessionWindowView.hpp"

#include "app/UI/Kit/SessionWindowColors.hpp"
#include "app/UI/SessionsWindow/SessionRowView.hpp"
#include "app/tests/SessionWindowModelTestSupport.hpp"
#include "platform/ui/Task.hpp"
#include "platform/ui/ViewInspector.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"
#include "store/tests/StoreDatabase.hpp"

namespace zentrova::app::sessionwindow {
namespace {

using namespace std::chrono_literals;
using ui::Node;
using ui::ViewInspector;

// One minute after the lastActivity that row() gives, so the ages of rows are fixed.
const SessionItem::Date windowViewNow{std::chrono::seconds(1'800'000'060)};

// Adds the view to the model fixture. A test changes the model or a fake, then asks for the tree
// again and reads the result from it; the tree is a snapshot and does not follow later changes.
struct SessionWindowViewTest : SessionWindowFixture {
    std::unique_ptr<SessionWindowView> view;
    ui::Environment env;
    std::unique_ptr<ViewInspector> tree;

    // The robots' pictures need the desktop application (the offscreen one here).
    static void SetUpTestSuite() { ui::qt::OffscreenDesktop::use(); }
    SessionWindowViewTest() {
        // The model's clock and the view's environment are separate sources of time, so both are
        // set to the same moment. A test that moves one has to decide about the other.
        clock.setWallTime(windowViewNow);
        env.now = windowViewNow;
        env.window = {true, true, true};
    }

    // Keeps a model that was built before, so a test can load rows or a draft first and open the
    // window on them. The view gets the fixture's executor and sleeper, which puts its own waits
    // in virtual time as well.
    SessionsWindowModel& open() {
        if (!model)
            build();
        view = std::make_unique<SessionWindowView>(model,
                                                   SessionWindowView::Options{queue.executor(), &sleeper});
        return *model;
    }
    /// The tree as the host would build it now.
    const ViewInspector& inspect() {
        // Replaces the previous tree, so a reference from an earlier inspect() ends here, also
        // when the call comes through has(), shows() or textsOf(). Tests that compare two builds
        // keep inspectors of their own.
        tree = std::make_unique<ViewInspector>(Node(*view), env);
        return *tree;
    }
    bool has(std::string_view id) { return inspect().find(id).has_value(); }
    std::vector<std::string> textsOf(std::string_view id) { return inspect().get(id).texts(); }
    bool shows(const std::string& text) {
        const auto all = inspect().texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    // Follows env, so after a change of colorScheme it gives the colours of the new appearance.
    const SessionWindowColors& colors() const { return SessionWindowColors::of(MenuBarPalette{env.dark()}); }

    // Replaces the whole listing and refreshes to the end, so the rows are in the model on return.
    // With reachable false the listing says that the daemon could not be reached.
    void listItems(std::vector<SessionItem> items, bool reachable = true) {
        provider->setItems(std::move(items), reachable);
        if (!model)
            build();
        refreshNow();
    }
};

// A finished terminal row whose conversation can be loaded: the messages are registered with the
// fake reader under the row's id, so selecting the row shows them.
SessionItem terminalRowWithFile(SessionWindowViewTest& t, const std::string& id,
                                std::vector<SessionWindowMessage> messages) {
    SessionItem item = row(id, SessionSource::terminal, Status::done);
    item.agentName = "Claude Code";
    SessionWindowTranscript transcript;
    transcript.messages = std::move(messages);
    item.transcript = t.file(id, transcript);
    return item;
}

SessionWindowMessage viewTestMessage(std::int64_t id, SessionWindowMessage::Kind kind, std::string text) {
    SessionWindowMessage m;
    m.id = id;
    m.kind = kind;
    m.text = std::move(text);
    return m;
}

TEST_F(SessionWindowViewTest, LayoutFixesTheListColumnAndPaintsBothAppearances) {
    open();
    for (bool dark : {false, true}) {
        env.colorScheme = dark ? ui::ColorScheme::dark : ui::ColorScheme::light;
        const auto& root = inspect().root();
        ASSERT_EQ(root.frame()->minWidth, 720);
        EXPECT_EQ(root.frame()->minHeight, 460);
        auto stacks = root.findAll(ui::NodeKind::hstack);
        // The checks that guard an index or a dereference are ASSERTs: they end the test, where an
        // EXPECT would go on into the missing element.
        ASSERT_FALSE(stacks.empty());
        // The outermost stack holds the list, a divider and the conversation. The list has a fixed
        // width of 260 and the conversation takes what is left.
        const auto columns = stacks[0].children();
        ASSERT_EQ(columns.size(), 3u);
        EXPECT_EQ(columns[0].frame()->width, 260);
        EXPECT_EQ(columns[1].kind(), ui::NodeKind::divider);
        EXPECT_EQ(columns[2].frame()->maxWidth, ui::infinity);
        const auto fill = [](const ViewInspector::Element& e) {
            return e.node().modifiers().backgrounds.at(0).contentAs<ui::ShapeContent>()->fill;
        };
        EXPECT_EQ(fill(columns[0]), colors().sidebarTint);
        EXPECT_EQ(fill(columns[2]), colors().windowBackground);
    }
    // The loop compares the view with the palette; these two values pin the palette itself, so a
    // palette that gave one colour for both appearances would fail here.
    EXPECT_EQ(SessionWindowColors::of({false}).windowBackground, ui::Color::white());
    EXPECT_EQ(SessionWindowColors::of({true}).windowBackground, ui::Color::rgb(0.12, 0.12, 0.135));
}

TEST_F(SessionWindowViewTest, ListShowsLoadingOverGroupsThenTheListThenTheEmptyTexts) {
    open();
    // Loading over an existing list needs rows first. The archived listing supplies one, and the
    // held listing below then keeps the refresh open while that group is still in the model.
    provider->archived.answer = std::vector<SessionItem>{row("old")};
    model->setShowArchived(true);
    pump();
    ASSERT_FALSE(model->groups().empty());
    provider->lists.hold = true;
    model->refresh();
    pump();
    ASSERT_TRUE(model->isLoading());
    EXPECT_TRUE(shows(tr("正在加载会话…")));
    EXPECT_FALSE(has("zentrova.sessions.row.old")) << "loading wins over the groups";
    // Answers the held request with an empty, reachable listing. The hold is lifted afterwards, so
    // that refreshNow() below is answered at once and does not run into its time limit.
    provider->lists.release(testing::FakeSessionListProvider::Listing{{}, true});
    pump();
    provider->lists.hold = false;
    model->setShowArchived(false);

    provider->setItems({});
    refreshNow();
    EXPECT_TRUE(shows(tr("还没有会话")));
    EXPECT_TRUE(shows(tr("在手机上发起一个任务，或在终端里运行 claude，会话就会出现在这里。")));

    listItems({row("a")});
    EXPECT_TRUE(has("zentrova.sessions.row.a"));
    // The row is still in the model, just filtered out, so the text has to be the one about no
    // match and not the one about having no sessions.
    model->setSearchText("no such words");
    EXPECT_FALSE(has("zentrova.sessions.row.a"));
    EXPECT_TRUE(shows(tr("没有匹配的会话")));
    EXPECT_TRUE(shows(tr("换个关键词或筛选条件试试。")));
}

// The rows share one project and so form one folder, which the view cuts into sections of
// sessionRowsPerPart. Were a part 10 rows, count would be 2 * 10 + 5 = 25 and the sections would
// hold 10, 10 and 5.
TEST_F(SessionWindowViewTest, AFolderOfManySessionsReachesTheListInPartsUnderOneHeader) {
    open();
    // Two whole parts and a short one.
    const int part = static_cast<int>(SessionWindowView::sessionRowsPerPart);
    const int count = 2 * part + part / 2;
    std::vector<SessionItem> items;
    for (int i = 0; i < count; ++i) {
        auto item = row("s" + std::to_string(i));
        // Makes each row one second older than the one before, so the order by activity is known:
        // s0 is the newest and comes first.
        item.lastActivity -= std::chrono::seconds(i);
        items.push_back(std::move(item));
    }
    listItems(std::move(items));
    const auto list = inspect().root().findAll(ui::NodeKind::list).at(0);
    const auto sections = list.findAll(ui::NodeKind::section);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[2].children().size(), static_cast<std::size_t>(part / 2));
    std::vector<std::string> ids;
    // Inside this loop part is the index of a section and hides the row count of the same name.
    for (std::size_t part = 0; part < sections.size(); ++part) {
        const auto* content = sections[part].node().contentAs<ui::SectionContent>();
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->hasHeader, part == 0) << "only the first part carries the folder's header";
        for (const auto& child : sections[part].children())
            if (const auto& identity = child.node().modifiers().identity)
                ids.push_back(*identity);
    }
    // The ids are gathered across the sections in tree order, so this and the loop below show that
    // no row is lost, doubled or moved where one part ends and the next begins.
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(ids[static_cast<std::size_t>(i)], "s" + std::to_string(i));
    // A row of a later part selects as any other.
    const auto* listContent = list.node().contentAs<ui::ListContent>();
    ASSERT_TRUE(listContent->selection);
    // The last row lies in the short third part. Its id goes through the list's own selection
    // binding, as a click in the host would send it.
    const std::string later = "s" + std::to_string(count - 1);
    listContent->selection->set(later);
    EXPECT_EQ(model->selectedID(), later);
}

// The title on the row can come from the conversation on display and not just from the listing.
// The provider goes on answering with the old title, so a new one in the row can have come from
// the transcript alone.
TEST_F(SessionWindowViewTest, TheKeptListFollowsTheAccountTranscriptThatRenamesTheSelectedRow) {
    SessionWindowTranscript shown = transcriptSaying("the answer");
    AccountTranscriptVersion version;
    version.server = *platform::Url::parse("https://relay.test");
    version.machine = "m1";
    version.id = "relay-1";
    version.sequence = 4;
    shown.accountVersion = version;
    accountReader = std::make_shared<testing::FakeAccountReader>();
    // Set together with the answer before open(), because build() hands the reader to the model.
    accountReader->clock = &clock;
    accountReader->reads.answer = shown;
    open();
    SessionItem daemon = row("daemon:1", SessionSource::daemon);
    // The same id as in the transcript's version, which ties the row to the conversation that the
    // account reader answers with.
    daemon.peltoSessionId = "relay-1";
    daemon.daemonOwned = true;
    listItems({daemon, row("other")});
    select("daemon:1");
    const std::string rowID = std::string(SessionRowView::identifierPrefix) + "daemon:1";
    // Reads the row alone: the header of the conversation may show the title too, and a search of
    // the whole window could not tell them apart.
    auto rowShows = [&](const std::string& text) {
        const auto texts = textsOf(rowID);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    EXPECT_TRUE(rowShows("title daemon:1")) << "a transcript without a title of its own renames nothing";
    // Changes the list does not read leave it as it was.
    model->setDraft("typed");
    pump();
    EXPECT_TRUE(rowShows("title daemon:1"));

    shown.accountTitle = "Named on the phone";
    // Sequence 5 after 4 makes the second answer a later version of the same conversation.
    shown.accountVersion->sequence = 5;
    accountReader->reads.answer = shown;
    // Reads the conversation again without refreshing the list, so the row has to follow the
    // detail by itself.
    run([this] { return model->retryDetail(); });
    EXPECT_TRUE(rowShows("Named on the phone")) << "the conversation on display renames the row";
    EXPECT_FALSE(rowShows("title daemon:1"));
}

TEST_F(SessionWindowViewTest, DaemonNoticeAndArchiveSwitch) {
    open();
    listItems({row("a")}, false);
    const std::string notice = tr("无法连接本机后台服务，手机发起的会话暂未列出");
    EXPECT_TRUE(shows(notice));
    listItems({row("a")}, true);
    EXPECT_FALSE(shows(notice));

    // The colour is a pointer to member, so one table entry is resolved against the palette in use
    // when it is checked.
    struct Expect {
        bool on;
        const char* symbol;
        ui::Color SessionWindowColors::*colour;
        const char* tooltip;
    };
    for (const Expect& e :
         {Expect{false, "archivebox", &SessionWindowColors::secondaryText, "显示已归档会话"},
          Expect{true, "archivebox.fill", &SessionWindowColors::accent, "显示进行中的会话"}}) {
        // The entries depend on their order: the tap at the end of the first turns the archive on,
        // as the second expects, and the second tap turns it off again for the check after the
        // loop.
        ASSERT_EQ(model->showArchived(), e.on);
        {
            // Both symbols draw one picture here: the list says which sessions it shows.
            const auto& shown = inspect();
            // Looked up with find() because the line is absent while the running sessions are
            // shown; get() is for elements that must be there.
            const auto shownLine = shown.find("zentrova.sessions.archived-shown");
            EXPECT_EQ(shownLine.has_value(), e.on);
            if (shownLine) {
                EXPECT_EQ(shownLine->texts(), std::vector<std::string>{tr("正在显示已归档会话")});
            }
        }
        auto button = inspect().get("zentrova.sessions.archived");
        EXPECT_EQ(button.node().modifiers().help, tr(e.tooltip));
        auto symbol = button.findAll(ui::NodeKind::symbol).at(0);
        EXPECT_EQ(symbol.node().contentAs<ui::SymbolContent>()->name, e.symbol);
        EXPECT_EQ(symbol.environment().foreground, colors().*e.colour);
        EXPECT_TRUE(button.tap());
        pump();
    }
    EXPECT_FALSE(model->showArchived());
}

TEST_F(SessionWindowViewTest, BackgroundSectionCountsWhileCollapsedAndSavesItsState) {
    open();
    SessionItem first = row("bg1");
    // A background reason moves a row out of the ordinary list into the background section,
    // whatever the reason says.
    first.backgroundReason = "subagent";
    SessionItem second = row("bg2");
    second.backgroundReason = "subagent";
    listItems({first, second});
    ASSERT_EQ(model->backgroundItems().size(), 2u);
    model->setBackgroundExpanded(false);
    // Collapsed, the section keeps its header and its count of 2, while the rows are not in the
    // tree at all.
    ViewInspector collapsed{Node(*view), env};
    auto toggle = collapsed.get("session-background-toggle");
    EXPECT_EQ(toggle.texts(), (std::vector<std::string>{tr("后台任务"), "2"}));
    EXPECT_FALSE(collapsed.find("zentrova.sessions.row.bg1"));
    EXPECT_EQ(toggle.findAll(ui::NodeKind::symbol).at(0).node().contentAs<ui::SymbolContent>()->name,
              "chevron.right");

    EXPECT_TRUE(toggle.tap());
    EXPECT_TRUE(model->backgroundExpanded());
    // Read from the defaults store and not from the model, to show that the tap was saved and did
    // not just change the state in memory.
    EXPECT_TRUE(defaults->boolValue(SessionsWindowModel::backgroundExpandedKey));
    EXPECT_TRUE(has("zentrova.sessions.row.bg1"));
    EXPECT_TRUE(has("zentrova.sessions.row.bg2"));
}

// Adds a real store database, since moving a session to the trash works on its conversation there
// and not on the listing.
struct SessionWindowTrashViewTest : SessionWindowViewTest {
    store::fixtures::StoreDatabase store;
    SessionWindowTrashViewTest() {
        // The empty deleter lends store.db to the model without giving it ownership; deleting a
        // member of store through this pointer would be an error.
        database = std::shared_ptr<db::KXDB>(&store.db, [](db::KXDB*) {});
    }
    // Writes what moveToTrash() needs to find the conversation behind a row. The alias leads from
    // the session id to the conversation, for example from t1 to conv-t1, and the move itself then
    // goes through the model as it does from the menu.
    void trash(const std::string& id) {
        store.conversation("conv-" + id, "m1", "claude", id);
        store.session(id, "conv-" + id);
        store.db.execute("UPDATE session SET active = 0 WHERE conversation_id = ?",
                         {db::SQLiteValue("conv-" + id)});
        store.db.execute(
            "INSERT INTO conversation_alias (kind, value, conversation_id, source, created_ms) VALUES "
            "('session', ?, ?, 'mac_mirror', 1)",
            {db::SQLiteValue(id), db::SQLiteValue("conv-" + id)});
        run([this, id] { return model->moveToTrash(row(id)); });
    }
};

TEST_F(SessionWindowTrashViewTest, RowsSelectAndTheirMenuMovesToTheTrash) {
    open();
    listItems({row("a"), row("b")});
    auto list = inspect().root().findAll(ui::NodeKind::list).at(0);
    const auto* content = list.node().contentAs<ui::ListContent>();
    ASSERT_TRUE(content->selection);
    content->selection->set("b");
    EXPECT_EQ(model->selectedID(), "b");

    // Matches on both the identity and a menu, because the test is about the element that carries
    // the menu; exactly one must remain.
    auto rowA = inspect().root().findAll([](const ViewInspector::Element& e) {
        return !e.node().modifiers().contextMenu.empty() &&
               e.node().modifiers().identity == std::optional<std::string>("a");
    });
    ASSERT_EQ(rowA.size(), 1u);
    const auto& menu = rowA[0].node().modifiers().contextMenu;
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].title, tr("移到回收站"));
    EXPECT_EQ(menu[0].symbol, "trash");
    // Runs the menu's action directly. No conversation was stored for this row, unlike the rows
    // made by trash(), so the move is refused.
    menu[0].action();
    pump();
    // Without a conversation in the local database the model says why.
    EXPECT_EQ(model->sendFeedback(), tr("这台电脑的本地库里没有该会话，无法移到回收站"));
}

TEST_F(SessionWindowTrashViewTest, TrashRowsAskBeforeEmptyingAndCancelDeletesNothing) {
    clock.setWallTime(std::chrono::system_clock::now());
    env.now = clock.now();
    open();
    trash("t1");
    run([this] { return model->refreshTrashRows(); });
    ASSERT_EQ(model->trashRows().size(), 1u);
    EXPECT_TRUE(has("zentrova.trash.row.t1"));
    EXPECT_TRUE(has("zentrova.trash.restore.t1"));
    EXPECT_TRUE(has("zentrova.trash.purge.t1"));
    EXPECT_TRUE(shows(tr("还没有会话"))) << "the empty list shows above a non-empty trash";

    // The tap does no more than raise the question. The alert belongs to the next build of the
    // tree, so inspect() is called again before it is read.
    EXPECT_TRUE(inspect().get("zentrova.trash.empty").tap());
    EXPECT_TRUE(view->confirmsEmptyTrash());
    ASSERT_EQ(inspect().presentedAlerts().size(), 1u);
    EXPECT_EQ(tree->presentedAlerts()[0].title, tr("清空回收站？"));
    EXPECT_EQ(tree->presentedAlerts()[0].message, tr("回收站里的会话会被永久删除，无法恢复。"));
    // Goes to the tree that inspect() built above, the one that presents the alert. The row must
    // still be there afterwards.
    tree->tapAlertButton(tr("取消"));
    pump();
    EXPECT_FALSE(view->confirmsEmptyTrash());
    EXPECT_EQ(model->trashRows().size(), 1u);
    EXPECT_TRUE(inspect().presentedAlerts().empty());

    // Asks a second time, now to confirm. Once the last row is gone the button that empties the
    // trash goes as well.
    inspect().get("zentrova.trash.empty").tap();
    inspect().tapAlertButton(tr("清空"));
    pump();
    EXPECT_FALSE(view->confirmsEmptyTrash());
    EXPECT_TRUE(model->trashRows().empty());
    EXPECT_FALSE(has("zentrova.trash.empty"));
}

TEST_F(SessionWindowTrashViewTest, TrashRowTellsTheDaysLeft) {
    const auto trashedAt = std::chrono::system_clock::now();
    clock.setWallTime(trashedAt);
    open();
    trash("t1");
    // At 6 days and one minute after the move the row tells of one day left; at 7 days and one
    // minute it says that it is due today, and it is still listed. The extra minute keeps the
    // check off the exact boundary.
    for (const auto& [later, text] : std::vector<std::pair<std::chrono::hours, std::string>>{
             {24h * 6, AppResources::tr("剩 %lld 天", {std::int64_t{1}})}, {24h * 7, tr("今天到期")}}) {
        clock.setWallTime(trashedAt + later + 1min);
        // The rows are read again after the clock has moved. The environment's time stays where it
        // was, so the days left follow the model's clock.
        run([this] { return model->refreshTrashRows(); });
        ASSERT_EQ(model->trashRows().size(), 1u);
        const auto texts = textsOf("zentrova.trash.row.t1");
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    }
}

// The subtitle is the agent and the last part of the folder: /work/project gives \"project\" after
// the dot. With an empty project the dot goes too and the agent stands alone.
TEST_F(SessionWindowViewTest, HeaderSubtitleTerminalButtonAndNoSelectionHint) {
    open();
    SessionItem withFolder =
        terminalRowWithFile(*this, "a", {viewTestMessage(0, SessionWindowMessage::Kind::agent, "hi")});
    withFolder.terminal = terminalOf("sess-a");
    // Neither a terminal nor a transcript is set, so this row has nothing to open and its detail
    // is unavailable.
    SessionItem noFolder = row("b", SessionSource::terminal, Status::idle);
    noFolder.agentName = "Codex";
    noFolder.project = "";
    listItems({withFolder, noFolder});

    select("a");
    EXPECT_FALSE(shows(tr("选择左侧的会话查看对话")));
    EXPECT_TRUE(shows("Claude Code \u00B7 project"));
    ASSERT_TRUE(SessionsWindowModel::openInTerminalCommand(model->displayedItems()[0]));
    EXPECT_TRUE(has("zentrova.sessions.open-in-terminal"));

    select("b");
    EXPECT_TRUE(shows("Codex"));
    EXPECT_FALSE(has("zentrova.sessions.open-in-terminal"));
    // The card of the unavailable state has the agent and status rows only.
    auto card = inspect().get("zentrova.sessions.unavailable-card");
    EXPECT_EQ(card.children().size(), 2u);

    // Not pumped on purpose: the hint has to show at once, before queued work could put the detail
    // in order.
    model->setSelectedID("not listed");
    EXPECT_TRUE(shows(tr("选择左侧的会话查看对话")))
        << "an unlisted selection shows the hint, not a stale header";
}

TEST_F(SessionWindowViewTest, DetailStatesAndTheRetryButton) {
    open();
    SessionItem local = terminalRowWithFile(
        *this, "loaded", {viewTestMessage(0, SessionWindowMessage::Kind::agent, "answer")});
    SessionItem broken = row("broken", SessionSource::terminal);
    // The file exists and the reader knows it; listing its path as failing makes the read itself
    // fail, which is a different state from having no transcript.
    broken.transcript = file("broken", {});
    reader->failing.push_back(broken.transcript->url);
    // No account reader is set in this test, so a conversation that lives on the relay is
    // unavailable. The daemon row may try again; the terminal row below also has a relay id and
    // gets no button, so the id alone does not decide.
    SessionItem daemon = row("daemon", SessionSource::daemon);
    daemon.peltoSessionId = "relay-1";
    SessionItem terminalWithRelay = row("term", SessionSource::terminal);
    terminalWithRelay.peltoSessionId = "relay-2";
    listItems({local, broken, daemon, terminalWithRelay});

    select("loaded");
    EXPECT_TRUE(has("zentrova.sessions.transcript"));
    EXPECT_TRUE(shows("answer"));

    select("broken");
    EXPECT_TRUE(shows(tr("对话内容读取失败")));
    EXPECT_FALSE(has("zentrova.sessions.retry")) << "a failed read offers no action";

    select("daemon");
    ASSERT_TRUE(std::holds_alternative<SessionDetailState::Unavailable>(model->detail().value));
    EXPECT_TRUE(has("zentrova.sessions.retry"));
    EXPECT_FALSE(inspect().get("zentrova.sessions.retry").isDisabled());

    select("term");
    ASSERT_TRUE(std::holds_alternative<SessionDetailState::Unavailable>(model->detail().value));
    EXPECT_FALSE(has("zentrova.sessions.retry"));

    // Keeps the read open, so that the loading state, which would otherwise be over by the end of
    // the pump, can be seen.
    reader->reads.hold = true;
    select("loaded");
    ASSERT_TRUE(std::holds_alternative<SessionDetailState::Loading>(model->detail().value));
    EXPECT_TRUE(shows(tr("正在读取对话…")));
}

TEST_F(SessionWindowViewTest, ApprovalCardButtonsFollowThePickableOptions) {
    open();
    SessionItem item = row("w", SessionSource::terminal, Status::waiting);
    item.transcript = file("w", transcriptSaying("hi"));
    item.terminal = terminalOf("sess-w");
    using Opt = kit::TerminalInjectOption;
    struct Case {
        std::vector<Opt> options;
        bool reject;
        bool approve;
    };
    // With yes, yes-always and no, both buttons show. With \"Something else\" in place of a no,
    // approving is left. With two options that both read \"Yes\" there is no single one to pick,
    // so neither button shows although the card does.
    const std::vector<Case> table{
        {{{"1", "Yes"},
          {"2", "Yes, and don't ask again for this folder"},
          {"3", "No, and tell Claude what to do differently (esc)"}},
         true,
         true},
        {{{"1", "Yes"}, {"2", "Something else"}}, false, true},
        {{{"1", "Yes"}, {"2", "Yes"}}, false, false},
    };
    listItems({item});
    for (const Case& c : table) {
        SCOPED_TRACE(c.options.size());
        TerminalObservation observation;
        observation.state = kit::TerminalInjectState::waitingApproval;
        observation.approvalPrompt = "Allow this edit?";
        observation.screenHash = "screen";
        observation.options = c.options;
        injector->observations.answer = observation;
        // Leaves the row and returns to it, so that the model observes the terminal again and
        // takes up the options of this case.
        select(std::nullopt);
        select("w");
        ASSERT_TRUE(model->showApprovalCard());
        // The card offers what the model would answer with (its word rules are its own tests').
        const bool reject = SessionsWindowModel::rejectOption(c.options).has_value();
        const bool approve = SessionsWindowModel::approveOption(c.options).has_value();
        EXPECT_EQ(reject, c.reject);
        EXPECT_EQ(approve, c.approve);
        EXPECT_EQ(has("zentrova.sessions.reject"), reject);
        EXPECT_EQ(has("zentrova.sessions.approve"), approve);
        // The note explains a missing button, so one missing is enough for it to show.
        EXPECT_EQ(has("zentrova.sessions.approval-note"), !(reject && approve));
        EXPECT_TRUE(shows("Allow this edit?"));
        EXPECT_EQ(inspect().get("zentrova.sessions.approval-prompt").frame()->maxHeight, 94);
    }
    // With the card up and an empty draft the composer shows neither the editor nor the reason.
    EXPECT_FALSE(has("zentrova.sessions.input"));
    EXPECT_FALSE(has("zentrova.sessions.block-reason"));
}

TEST_F(SessionWindowViewTest, ComposerRowsFollowTheBlockReasonAndTheDraft) {
    open();
    SessionItem ready =
        terminalRowWithFile(*this, "ready", {viewTestMessage(0, SessionWindowMessage::Kind::agent, "hi")});
    ready.terminal = terminalOf("sess-ready");
    SessionItem waiting = row("waiting", SessionSource::terminal, Status::waiting);
    waiting.terminal = terminalOf("sess-waiting");
    SessionItem phoneRow = row("phone", SessionSource::daemon, Status::done);
    phoneRow.peltoSessionId = "relay-9";
    SessionItem phoneless = row("phoneless", SessionSource::daemon, Status::done);
    listItems({ready, waiting, phoneRow, phoneless});

    // An empty draft on a waiting row leaves the reason alone, but a typed one keeps the editor
    // beside it, so text already written does not vanish. The two daemon rows differ by their
    // relay id, and the button for the phone needs one.
    struct Case {
        const char* id;
        std::string draft;
        bool input;
        bool reason;
        bool phoneButton;
    };
    for (const Case& c :
         {Case{"ready", "", true, false, false}, Case{"ready", "hello", true, false, false},
          Case{"waiting", "", false, true, false}, Case{"waiting", "typed", true, true, false},
          Case{"phone", "", false, true, true}, Case{"phoneless", "", false, true, false}}) {
        SCOPED_TRACE(std::string(c.id) + " '" + c.draft + "'");
        select(c.id);
        // Set after the selection because a draft belongs to the row that is selected, and cleared
        // at the end of the pass while that row is still selected.
        model->setDraft(c.draft);
        EXPECT_EQ(has("zentrova.sessions.input"), c.input);
        EXPECT_EQ(has("zentrova.sessions.block-reason"), c.reason);
        EXPECT_EQ(has("zentrova.sessions.continue-on-phone"), c.phoneButton);
        if (c.input) {
            EXPECT_EQ(has("zentrova.sessions.placeholder"), c.draft.empty());
            auto send = inspect().get("zentrova.sessions.send");
            // Compared with the model and not with the table: whether a draft can be sent is the
            // model's rule, and the button has to follow it.
            EXPECT_EQ(send.isDisabled(), !model->canSend());
            EXPECT_EQ(send.node().modifiers().help, tr("发送 (Ctrl+↩)"));
            EXPECT_EQ(send.node().modifiers().shortcut,
                      (ui::KeyboardShortcut{"return", ui::KeyboardShortcut::command}));
            const auto symbol = send.findAll(ui::NodeKind::symbol).at(0);
            EXPECT_EQ(symbol.environment().foreground,
                      model->canSend() ? colors().accent : colors().secondaryText.opacity(0.5));
        }
        model->setDraft("");
    }

    select("ready");
    // The placeholder looks at whether the draft is empty, sending at whether it has more than
    // blanks. This draft has three characters, so the placeholder is gone and the button is still
    // disabled.
    model->setDraft(" \n ");
    EXPECT_FALSE(has("zentrova.sessions.placeholder"));
    EXPECT_TRUE(inspect().get("zentrova.sessions.send").isDisabled()) << "only blanks cannot be sent";

    model->setDraft("ship it");
    // Holds the send open so that the state in between can be seen: the button is disabled against
    // a second tap and shows progress.
    injector->sends.hold = true;
    EXPECT_TRUE(inspect().get("zentrova.sessions.send").tap());
    pump();
    ASSERT_TRUE(model->isSending());
    auto sending = inspect().get("zentrova.sessions.send");
    EXPECT_TRUE(sending.isDisabled());
    EXPECT_EQ(sending.findAll(ui::NodeKind::progress).size(), 1u);
    // Lets the held send finish, so that it does not stay open past the end of the test.
    injector->sends.release(TerminalInjectOutcome::sent());
    pump();
}

TEST_F(SessionWindowViewTest, TheEditorsFocusWidensItsBorderAndTintsIt) {
    open();
    SessionItem ready =
        terminalRowWithFile(*this, "ready", {viewTestMessage(0, SessionWindowMessage::Kind::agent, "hi")});
    ready.terminal = terminalOf("sess-ready");
    listItems({ready});
    select("ready");
    // Builds the tree anew and returns a copy, so the value stays good after the next build has
    // replaced the tree it came from.
    auto border = [&] {
        return *inspect().get("zentrova.sessions.composer-border").node().contentAs<ui::ShapeContent>();
    };
    EXPECT_EQ(border().lineWidth, 1);
    EXPECT_EQ(border().stroke, colors().primaryText.opacity(0.12));
    const auto* field = inspect().get("zentrova.sessions.composer").node().contentAs<ui::FieldContent>();
    ASSERT_TRUE(field && field->focused);
    field->focused->set(true); // as the editor's focus does in the host
    // The focus is state of the view and outlasts a build, which is why the border taken from the
    // next tree has changed.
    EXPECT_TRUE(view->editingDraft());
    EXPECT_EQ(border().lineWidth, 1.5);
    EXPECT_EQ(border().stroke, colors().accent);
    // Fetched again, since border() has replaced the tree that field points into.
    inspect().get("zentrova.sessions.composer").node().contentAs<ui::FieldContent>()->focused->set(false);
    EXPECT_EQ(border().lineWidth, 1);
}

TEST_F(SessionWindowViewTest, ContinueOnPhoneIsDisabledWhilePushing) {
    open();
    SessionItem phoneRow = row("phone", SessionSource::daemon, Status::done);
    phoneRow.peltoSessionId = "relay-9";
    listItems({phoneRow});
    select("phone");
    // Keeps the push open. Without it the tap and the pump would run through to the notice and the
    // disabled button would not be seen.
    phone->pushes.hold = true;
    EXPECT_TRUE(inspect().get("zentrova.sessions.continue-on-phone").tap());
    pump();
    EXPECT_TRUE(inspect().get("zentrova.sessions.continue-on-phone").isDisabled());
    phone->pushes.release(SessionPhoneContinueResult::delivered);
    pump();
    EXPECT_TRUE(has("zentrova.sessions.phone-notice"));
}

TEST_F(SessionWindowViewTest, DraftChangesAreForwardedButNotTheOpeningDraft) {
    drafts = std::make_shared<testing::FakeDraftStore>();
    // Stored before the model is built and the row selected, so the selection brings the draft in.
    drafts->drafts["a"] = "stored";
    build();
    SessionItem a =
        terminalRowWithFile(*this, "a", {viewTestMessage(0, SessionWindowMessage::Kind::agent, "hi")});
    a.terminal = terminalOf("sess-a");
    listItems({a});
    select("a");
    ASSERT_EQ(model->draft(), "stored");
    // Opens the window last, on a model that already has the draft; this is the case that must not
    // count as typing.
    open();
    ViewInspector first{Node(*view), env};
    first.appearAll();
    ViewInspector same{Node(*view), env};
    // Compares this build with the earlier one and returns how many change actions ran. Nothing
    // changed between the two, so saving the stored draft again is not set off.
    EXPECT_EQ(same.runChanges(first), 0u) << "the draft the window opened with is no change";

    model->setDraft("stored!");
    ViewInspector typed{Node(*view), env};
    EXPECT_EQ(typed.runChanges(same), 1u);
    // The sleeper has not been advanced, so the save found below cannot come from the delay after
    // typing; it comes from the view going away.
    EXPECT_TRUE(typed.root().disappear());
    ASSERT_FALSE(drafts->saves.empty());
    EXPECT_EQ(drafts->saves.back(), (std::pair<std::string, std::string>{"a", "stored!"}))
        << "closing flushes the draft at once";
}

// Keeps the conversation in messages between builds. A test adds or edits a message, calls show()
// to bring it into the model, then compares two trees to run the view's change actions.
struct SessionWindowTranscriptViewTest : SessionWindowViewTest {
    std::vector<SessionWindowMessage> messages;
    SessionItem item;

    // The id is the index in the list, so the first message gets the key index:0. The reference
    // returned holds until the next add(), which may move the vector's elements.
    SessionWindowMessage& add(std::string text,
                              SessionWindowMessage::Kind kind = SessionWindowMessage::Kind::agent) {
        messages.push_back(
            viewTestMessage(static_cast<std::int64_t>(messages.size()), kind, std::move(text)));
        return messages.back();
    }
    // Takes the messages from the fixture and the other fields from the argument, so a caller can
    // pass a mark or the truncated flag but not rows.
    void show(SessionWindowTranscript transcript = {}) {
        transcript.messages = messages;
        item = row("t", SessionSource::terminal, Status::done);
        item.peltoSessionId = "relay-t";
        item.transcript = file("t", transcript);
        listItems({item});
        // The first call selects the row. Later the row is already selected, so the conversation
        // is read again explicitly to pick up the replaced file.
        if (model->selectedID() != "t")
            select("t");
        else
            run([this] { return model->retryDetail(); });
    }
    /// Reports the transcript's viewport and content bottom as the host would after a layout.
    void layout(const ViewInspector& at, double viewport, double contentBottom) {
        auto scroll = at.root().findAll(ui::NodeKind::scrollView).at(0);
        ASSERT_TRUE(scroll.reportFrame({0, 0, 400, viewport}));
        auto content = at.root().findAll(ui::NodeKind::lazyVStack).at(0);
        // The content is 800 points high and is placed by its lower end. With a viewport of 300
        // and contentBottom 345 it starts at -455 and ends 45 points below the viewport, which is
        // the distance the scroll rules work on.
        ASSERT_TRUE(content.reportFrame({0, contentBottom - 800, 400, 800}));
    }
    std::vector<ui::ScrollProxy::Request> scrolls() const { return view->transcriptScroll().requests(); }
};

TEST_F(SessionWindowTranscriptViewTest, FollowsTheEndUnlessTheUserReadsFurtherUp) {
    open();
    add("one");
    add("two");
    show();
    const ViewInspector& first = inspect();
    first.appearAll();
    ASSERT_FALSE(scrolls().empty());
    // The second message has id 1 and no source id, hence this key. Appearing scrolls to the end
    // without a change having happened.
    EXPECT_EQ(scrolls().back(), (ui::ScrollProxy::Request{"index:1", ui::VerticalAlignment::bottom}));
    EXPECT_TRUE(view->reading().atBottom);

    // More than 44 points up, a new message raises the pill instead of scrolling.
    layout(first, 300, 300 + 45);
    EXPECT_FALSE(view->reading().atBottom);
    // The trees before and after the new message are kept side by side, because the change action
    // runs on the difference between them.
    ViewInspector before{Node(*view), env};
    add("three");
    show();
    ViewInspector after{Node(*view), env};
    // Counted just before the change action, so an equal count afterwards shows that the new
    // message caused no scroll.
    const auto made = scrolls().size();
    EXPECT_EQ(after.runChanges(before), 1u);
    EXPECT_EQ(scrolls().size(), made);
    EXPECT_TRUE(view->reading().hasUpdate);
    EXPECT_TRUE(has("zentrova.sessions.new"));

    // Scrolling back by hand to within 44 points hides it.
    layout(inspect(), 300, 300 + 44);
    EXPECT_TRUE(view->reading().atBottom);
    EXPECT_FALSE(has("zentrova.sessions.new"));

    // Up again, news again; the pill scrolls down.
    layout(inspect(), 300, 300 + 200);
    ViewInspector before2{Node(*view), env};
    add("four");
    show();
    ViewInspector after2{Node(*view), env};
    after2.runChanges(before2);
    ASSERT_TRUE(has("zentrova.sessions.new"));
    EXPECT_TRUE(inspect().get("zentrova.sessions.new").tap());
    // The fourth message. The tap scrolls to the newest row and takes the pill away without
    // waiting for a new layout.
    EXPECT_EQ(scrolls().back().identity, "index:3");
    EXPECT_FALSE(has("zentrova.sessions.new"));
}

TEST_F(SessionWindowTranscriptViewTest, GrowingTextFollowsAtTheBottomAndASameKeyTailDoesNothing) {
    open();
    // The source id gives the row a key that does not depend on its index, so the grown message is
    // recognised as the same row.
    add("partial").sourceID = "row-1";
    show();
    inspect().appearAll();
    // The content ends exactly where the viewport does, a distance of 0, so the view counts as
    // being at the bottom.
    layout(*tree, 300, 300);
    ViewInspector before{Node(*view), env};
    messages.back().text = "partial and more";
    show();
    ViewInspector grown{Node(*view), env};
    const auto made = scrolls().size();
    EXPECT_EQ(grown.runChanges(before), 1u);
    EXPECT_EQ(scrolls().size(), made + 1) << "at the bottom the growing message is followed";
    EXPECT_EQ(scrolls().back().identity, "row:row-1");

    // A local id changes neither the key nor the text, so the tail counts as the same: no scroll
    // follows, and no pill either.
    messages.back().accountLocalID = "local-2";
    show();
    ViewInspector relabelled{Node(*view), env};
    relabelled.runChanges(grown);
    EXPECT_EQ(scrolls().size(), made + 1);
    EXPECT_FALSE(view->reading().hasUpdate);
}

TEST_F(SessionWindowTranscriptViewTest, EmptyListDoesNotScrollAndTruncationOrEarlierButton) {
    open();
    SessionWindowTranscript truncated;
    truncated.truncated = true;
    // Truncated but without a message: there is no last row to scroll to, and the notice stands in
    // place of the button for earlier messages.
    show(truncated);
    inspect().appearAll();
    EXPECT_TRUE(scrolls().empty());
    EXPECT_TRUE(has("zentrova.sessions.truncated"));
    EXPECT_FALSE(has("zentrova.sessions.earlier"));
    EXPECT_FALSE(has("zentrova.sessions.new"));
}

struct SessionWindowReplyViewTest : SessionWindowTranscriptViewTest {
    // Set in the constructor so that the reader is there when open() builds the model. The reports
    // that the view sends end up in it.
    SessionWindowReplyViewTest() {
        accountReader = std::make_shared<testing::FakeAccountReader>();
        accountReader->reads.answer = SessionWindowTranscript{};
    }
    // A transcript whose reply can be reported as read. The target names the row whose source id
    // is \"reply\", so a test has to add a message with that id, and it reaches through 7, the
    // sequence of the version.
    SessionWindowTranscript marked() {
        SessionWindowTranscript t;
        AccountTranscriptVersion version;
        version.id = "relay-t";
        version.sequence = 7;
        t.accountVersion = version;
        kit::ReplyReadTarget target;
        target.rowID = "reply";
        target.through = 7;
        target.isLatestInConversation = true;
        t.accountReadTarget = target;
        return t;
    }
    /// Reports the reply row's frame.
    void replyAt(ui::Rect frame) {
        auto rows = inspect().root().findAll([](const ViewInspector::Element& e) {
            return e.node().modifiers().frameReport && e.kind() == ui::NodeKind::hstack;
        });
        // The reply is told from the other rows by its frame report. Exactly one must match, or
        // the frame would go to the wrong row.
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_TRUE(rows[0].reportFrame(frame));
    }
};

TEST_F(SessionWindowReplyViewTest, ReplyCountsVisibleOnlyWithItsEndInView) {
    open();
    add("question", SessionWindowMessage::Kind::user);
    add("the answer").sourceID = "reply";
    show(marked());
    inspect().appearAll();
    layout(*tree, 300, 300);
    struct Case {
        ui::Rect frame;
        bool visible;
    };
    // The viewport is 300 high and the row 40. At 260.5 the row ends at 300.5 and still counts, at
    // 260.6 it ends at 300.6 and does not, so half a point is tolerated. At -18 its end is 22
    // points into view and counts; at -19 it is 21 and does not. The row's top may be out of view.
    for (const Case& c : {Case{{0, 260.5, 400, 40}, true}, Case{{0, 260.6, 400, 40}, false},
                          Case{{0, -18, 400, 40}, true}, Case{{0, -19, 400, 40}, false}}) {
        SCOPED_TRACE(c.frame.y);
        replyAt(c.frame);
        EXPECT_EQ(view->visibleReply().has_value(), c.visible);
    }
}

TEST_F(SessionWindowReplyViewTest, ReportAfterTheDwellOnlyInAKeyVisibleActiveWindow) {
    open();
    add("the answer").sourceID = "reply";
    show(marked());
    inspect().appearAll();
    layout(*tree, 300, 300);
    replyAt({0, 100, 400, 40});
    ASSERT_TRUE(view->visibleReply());

    // Reports add up in the fake reader, so the case that must send none comes first. There the
    // window is key but the application is not active: the task has a key and runs, yet reports
    // nothing.
    for (const ui::WindowState window :
         {ui::WindowState{true, false, false}, ui::WindowState{true, true, true}}) {
        env.window = window;
        const auto* task =
            inspect()
                .root()
                .findAll([](const ViewInspector::Element& e) { return e.node().modifiers().task != nullptr; })
                .at(0)
                .task();
        ASSERT_NE(task, nullptr);
        EXPECT_FALSE(task->key.empty());
        bool done = false;
        // The test starts the task's body itself, as the host would when the window appears, and
        // follows it to its end through done.
        platform::Runtime::spawn(queue.executor(), task->body, [&](std::exception_ptr) { done = true; });
        // Lets the body reach its wait before time moves. The 300 ms and then 100 ms below add up
        // to the 0.4 s of the dwell, so the first step has to fall short and the second has to
        // complete it.
        pump();
        EXPECT_TRUE(accountReader->reports.empty()) << "nothing before 0.4 s";
        sleeper.advance(300ms);
        pump();
        EXPECT_TRUE(accountReader->reports.empty());
        sleeper.advance(100ms);
        ASSERT_TRUE(queue.runUntil([&] { return done; }, std::chrono::seconds(5)));
        EXPECT_EQ(accountReader->reports.size(), window.applicationActive ? 1u : 0u);
    }

    // Not the key window: nothing to report, the task has no key.
    env.window.key = false;
    // In contrast to the inactive application above, a window that is not key is ruled out before
    // the task starts, which shows in the empty key.
    const auto* idle =
        inspect()
            .root()
            .findAll([](const ViewInspector::Element& e) { return e.node().modifiers().task != nullptr; })
            .at(0)
            .task();
    EXPECT_TRUE(idle->key.empty());
}

TEST_F(SessionWindowReplyViewTest, TheWindowLetsGoOfItsModelOnceItsViewAndTreeAreGone) {
    // What the window keeps between builds (the transcript's rows among it) must not keep the
    // window's own state, and with it the model, alive.
    open();
    add("question", SessionWindowMessage::Kind::user);
    add("a notice", SessionWindowMessage::Kind::notice);
    add("the answer").sourceID = "reply";
    show(marked());
    inspect().appearAll();
    layout(*tree, 300, 300);
    // The frames and the visible reply fill what the view keeps between builds. Released in its
    // initial state, the window would show nothing about references held from there.
    replyAt({0, 100, 400, 40});
    ASSERT_TRUE(view->visibleReply());
    ASSERT_FALSE(inspect().texts().empty());
    // Watches the model without keeping it alive; the strong references of the fixture are dropped
    // one by one below.
    const std::weak_ptr<SessionsWindowModel> weak = model;
    tree.reset();
    view.reset();
    model.reset();
    // Work still on the queue may hold the model as well, so it is run before the check.
    pump();
    EXPECT_TRUE(weak.expired());
}

} // namespace
} // namespace zentrova::app::sessionwindow
