// The sessions window model's list: polling in virtual time, refreshes, the remap of a folded
// selection, the first selection, the archive switch, trash rows and the observation gate.

#include "app/tests/SessionWindowModelTestSupport.hpp"
#include "store/Conversations/ConversationTrashStore.hpp"
#include "store/tests/StoreDatabase.hpp"

namespace zentrova::app::sessionwindow {
namespace {

using namespace std::chrono_literals;

using ModelListTest = SessionWindowFixture;

// Virtual time steps around the interval on both sides: 9 s brings no request, the tenth second
// brings exactly one. A start alone asks for nothing, since the loop sleeps before its first
// refresh.
TEST_F(ModelListTest, PollingRefreshesOneIntervalAfterStartAndStopsInItsSleep) {
    build();
    model->startPolling();
    model->startPolling();
    pump();
    EXPECT_EQ(sleeper.sleeperCount(), 1u) << "two starts make one task";
    EXPECT_TRUE(provider->lists.requests.empty());
    sleeper.advance(9s);
    pump();
    EXPECT_TRUE(provider->lists.requests.empty());
    sleeper.advance(1s);
    pump();
    EXPECT_EQ(provider->lists.requests.size(), 1u);
    model->stopPolling();
    // This pump lets the cancelled sleeper wake and leave before time moves. The 30 s that follow
    // span three intervals, so a loop that had survived the cancel would show up as a further
    // request.
    pump();
    sleeper.advance(30s);
    pump();
    EXPECT_EQ(provider->lists.requests.size(), 1u) << "a cancel in the sleep ends the loop";
    EXPECT_EQ(sleeper.sleeperCount(), 0u);
}

TEST_F(ModelListTest, WithoutAnIntervalStartingOnlyEnablesAccountWork) {
    // The interval has to be cleared before build(), so that the model is made without one;
    // startPolling() then still turns account reads on but creates no task.
    interval.reset();
    build();
    model->closeAccountDetail();
    model->startPolling();
    pump();
    EXPECT_TRUE(model->accountReadsEnabled());
    EXPECT_FALSE(model->pollTask().isPresent());
}

TEST_F(ModelListTest, LoadingShowsOnlyWhileAnEmptyListRefreshesAndAnOverlapDoesNothing) {
    build();
    // Holding the provider's answer keeps the refresh in flight, which makes the states between
    // request and answer observable.
    provider->lists.hold = true;
    model->refresh();
    pump();
    EXPECT_TRUE(model->isLoading());
    EXPECT_TRUE(model->refreshInFlight());
    model->refresh();
    pump();
    EXPECT_EQ(provider->lists.requests.size(), 1u) << "an overlapping refresh returns at once";
    provider->lists.release({{row("a")}, false});
    pump();
    EXPECT_FALSE(model->isLoading());
    EXPECT_FALSE(model->daemonReachable());
    EXPECT_EQ(model->selectedID(), "a") << "the first item of the first group";

    model->refresh();
    pump();
    EXPECT_FALSE(model->isLoading()) << "a populated list refreshes without loading";
    provider->lists.release({{row("a")}, true});
    pump();
}

// The two items share one transcript, so the list folds them into one item led by the daemon row.
// The selected term:x then has no row of its own, and the selection follows it to daemon:s.
TEST_F(ModelListTest, ASelectionFoldedIntoAChainMovesToItsOwnerWithoutADraftHandOver) {
    drafts = std::make_shared<testing::FakeDraftStore>();
    build();
    SessionItem terminal = row("term:x");
    terminal.agentId = "claude";
    terminal.transcript = file("x", transcriptSaying("hello"));
    terminal.terminal = terminalOf("x");
    provider->setItems({terminal});
    refreshNow();
    ASSERT_EQ(model->selectedID(), "term:x");
    ASSERT_TRUE(model->loadedDetail());
    // Forget what the first selection may have saved, so that the later check covers the remap
    // alone.
    drafts->saves.clear();

    SessionItem daemon = row("daemon:s", SessionSource::daemon);
    daemon.agentId = "claude";
    daemon.transcript = terminal.transcript;
    daemon.createdAt = terminal.lastActivity + 1s;
    terminal.createdAt = terminal.lastActivity - 1h;
    provider->setItems({terminal, daemon});
    refreshNow();
    ASSERT_EQ(model->items().size(), 1u);
    EXPECT_EQ(model->selectedID(), "daemon:s");
    EXPECT_TRUE(drafts->saves.empty()) << "the remap keeps the draft where it is";

    // The same pair arrives again with the archive shown. term:x is set by hand after the switch,
    // because switching clears the selection.
    model->setShowArchived(true);
    pump();
    provider->archived.answer = std::vector<SessionItem>{terminal};
    model->setSelectedID("term:x");
    provider->setItems({terminal, daemon});
    refreshNow();
    EXPECT_EQ(model->selectedID(), "term:x") << "no remap in the archive";
}

TEST_F(ModelListTest, AVanishedSelectionNobodyOwnsStays) {
    build();
    provider->setItems({row("a"), row("b")});
    refreshNow();
    select("b");
    provider->setItems({row("a")});
    refreshNow();
    EXPECT_EQ(model->selectedID(), "b");
    EXPECT_EQ(model->detail(), SessionDetailState::loading())
        << "an unlisted selection with a list shows loading";
}

TEST_F(ModelListTest, AnEmptyListSelectsNothingAndShowsAnEmptyUnavailableText) {
    build();
    refreshNow();
    EXPECT_FALSE(model->selectedID());
    EXPECT_EQ(model->detail(), SessionDetailState::unavailable(""));
}

TEST_F(ModelListTest, TheArchiveSwitchClearsTheSelectionAndSelectsTheFirstArchivedItem) {
    build();
    provider->setItems({row("live")});
    provider->archived.answer = std::vector<SessionItem>{row("gone")};
    refreshNow();
    ASSERT_EQ(model->selectedID(), "live");
    // No refresh is called here: the switch itself fetches the archive and selects from it.
    // Switching back selects nothing from the live list until the next refresh.
    model->setShowArchived(true);
    pump();
    EXPECT_EQ(model->selectedID(), "gone");
    EXPECT_EQ(model->displayedItems().size(), 1u);
    model->setShowArchived(false);
    pump();
    EXPECT_FALSE(model->selectedID()) << "switching off only clears the selection";
    refreshNow();
    EXPECT_EQ(model->selectedID(), "live");
}

TEST_F(ModelListTest, TrashRowsCountWholeDaysRoundedUp) {
    store::fixtures::StoreDatabase store;
    // The store object owns the connection, so the shared pointer gets a deleter that does
    // nothing; otherwise it would be destroyed twice.
    database = std::shared_ptr<db::KXDB>(&store.db, [](db::KXDB*) {});
    const std::int64_t nowMs = 1'800'000'000'000;
    clock.setWallTime(std::chrono::system_clock::time_point(std::chrono::milliseconds(nowMs)));
    struct Case {
        const char* id;
        std::int64_t purgeIn;
        std::int64_t days;
    };
    // Days are the time left divided by 86,400,000 ms, rounded up and not below zero: 1 ms gives
    // 1, 0 gives 0, -5 ms gives 0 and 604,800,000 ms gives exactly 7.
    const std::vector<Case> cases = {
        {"due-later", 1, 1}, {"due-now", 0, 0}, {"overdue", -5, 0}, {"week", 7 * 86'400'000LL, 7}};
    for (const Case& c : cases) {
        store.conversation(c.id, "m1", "claude", std::string("s-") + c.id);
        store.db.execute(
            "UPDATE conversation SET trashed_ms = ?, purge_after_ms = ? WHERE conversation_id = ?",
            {db::SQLiteValue(nowMs - 1), db::SQLiteValue(nowMs + c.purgeIn), db::SQLiteValue(c.id)});
    }
    build();
    run([this] { return model->refreshTrashRows(); });
    std::map<std::string, std::int64_t> days;
    for (const TrashRow& r : model->trashRows())
        days[r.conversationID] = r.remainingDays;
    for (const Case& c : cases)
        EXPECT_EQ(days[c.id], c.days) << c.id;
    // purge_after_ms is lowest for overdue, at nowMs - 5, ahead of due-now, due-later and week,
    // although it was inserted third.
    EXPECT_EQ(model->trashRows().front().id, "s-overdue") << "soonest purge first, named by its session";

    // The model was built with a database, yet the next refresh sees that it is gone and drops the
    // rows already loaded.
    database.reset();
    run([this] { return model->refreshTrashRows(); });
    EXPECT_TRUE(model->trashRows().empty());
}

TEST_F(ModelListTest, EqualAssignmentsNotifyNobodyButTheBackgroundDefaultIsWrittenEachTime) {
    build();
    int changes = 0;
    model->registrar().observe([&] { ++changes; });
    model->setFilter(SessionFilter::all);
    model->setSearchText("");
    model->setSelectedID(std::nullopt);
    model->setBackgroundExpanded(false);
    EXPECT_EQ(changes, 0);
    // setBackgroundExpanded(false) changed nothing and notified nobody, yet the key now holds
    // false: the write does not depend on a change.
    EXPECT_EQ(defaults->value(SessionsWindowModel::backgroundExpandedKey), platform::DefaultsValue(false));
    model->setBackgroundExpanded(true);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(build().backgroundExpanded()) << "a new model starts from the stored default";
}

} // namespace
} // namespace zentrova::app::sessionwindow
