/*
 * Tests reading the conversation list: which view a conversation falls into, how a row is decoded,
 * filtered and paged, and how the counts are summed over it. Each test inserts rows straight into
 * a temporary SQLite database, then reads them back through the reader, or through the counts
 * built on that reader. Activity times double as the expected order, newest first, so changing one
 * can reorder a result. The page limit, the total limit and the running cutoff are checked at or
 * around their edges.
 */
#include "store/Conversations/ConversationListReader.hpp"

#include "db/KXDB.hpp"
#include "store/Conversations/ConversationCounts.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdio>

using namespace zentrova;
using namespace zentrova::store;
using db::SQLiteValue;
using View = ConversationListView;

namespace {

// Declaration order matters: the database file lives in dir and the reader refers to the database,
// so they are built in that order and destroyed in reverse, the directory last.
struct ReaderFixture : ::testing::Test {
    zentrova::testing::TempDir dir{"reader"};
    db::KXDB database{dir / "kx.sqlite3", false, false};
    ConversationListReader reader{database};

    // Values for an optional conversation_state row. Unset flags are 0, and a set deletedMs marks
    // the state row itself as deleted, not the conversation.
    struct State {
        int archived = 0, hidden = 0, purged = 0, needsUser = 0, pinned = 0;
        std::optional<std::int64_t> deletedMs{};
    };

    // Inserts the machine on first use, then the conversation, and a state row only when state is
    // given, so a test can tell "no state row" from "a row of zeros". Trashing is held on the
    // conversation (trashed_ms 5, purge_after_ms 9), not in State.
    void conversation(const std::string& id, std::int64_t activity, const std::string& machine = "m1",
                      const std::string& lifecycle = "live",
                      std::optional<std::string> outcome = std::nullopt,
                      std::optional<State> state = std::nullopt, bool trashed = false) {
        // The machine must exist before the conversation that refers to it; OR IGNORE lets many
        // conversations share one machine.
        database.execute("INSERT OR IGNORE INTO machine (machine_id) VALUES (?)", {machine});
        database.execute(
            "INSERT INTO conversation (conversation_id, machine_id, agent_id, lifecycle, last_turn_outcome, "
            "created_ms, updated_ms, last_activity_ms, trashed_ms, purge_after_ms) VALUES (?, ?, 'claude', "
            "?, ?, 1, "
            "1, ?, ?, ?)",
            {id, machine, lifecycle, outcome, activity,
             trashed ? SQLiteValue(std::int64_t{5}) : SQLiteValue(),
             trashed ? SQLiteValue(std::int64_t{9}) : SQLiteValue()});
        if (state)
            database.execute(
                "INSERT INTO conversation_state (conversation_id, archived, archive_reason, hidden, purged, "
                "needs_user, pinned, deleted_ms, created_ms, updated_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, "
                "1)",
                {id, std::int64_t{state->archived}, state->archived ? SQLiteValue("user") : SQLiteValue(),
                 std::int64_t{state->hidden}, std::int64_t{state->purged}, std::int64_t{state->needsUser},
                 std::int64_t{state->pinned}, state->deletedMs});
    }
    // Reads in pages of 200 with a total limit far above any test here, so the result is the whole
    // view in list order.
    std::vector<std::string> ids(View view) {
        std::vector<std::string> out;
        for (const auto& row : reader.all(view, std::nullopt, std::nullopt, std::nullopt, 200, 100'000))
            out.push_back(row.conversationID);
        return out;
    }
};

} // namespace

TEST_F(ReaderFixture, ViewsFollowTheStateFlags) {
    conversation("plain", 10);
    // Carries two flags to settle precedence: archived wins over hidden, so it shows up in the
    // archived view and not in the hidden one. In the same way the trashed row below is also
    // archived, yet is listed under trash alone.
    conversation("archived-hidden", 9, "m1", "ended", std::nullopt, State{.archived = 1, .hidden = 1});
    conversation("hidden", 8, "m1", "live", std::nullopt, State{.hidden = 1});
    conversation("trashed", 7, "m1", "live", std::nullopt, State{.archived = 1}, true);
    conversation("purged", 6, "m1", "live", std::nullopt, State{.purged = 1});
    // A deleted state row counts as none.
    conversation("stale-state", 5, "m1", "live", std::nullopt, State{.archived = 1, .deletedMs = 3});
    database.connection().executeScript("PRAGMA foreign_keys = OFF;");
    database.execute(
        "INSERT INTO conversation (conversation_id, machine_id, agent_id, created_ms, updated_ms, "
        "last_activity_ms) VALUES ('orphan', 'nowhere', 'claude', 1, 1, 11)");
    database.connection().executeScript("PRAGMA foreign_keys = ON;");

    // The orphan has the latest activity, 11, and would come first if it were listed; the purged
    // conversation is in none of the four views.
    EXPECT_EQ(ids(View::active), (std::vector<std::string>{"plain", "stale-state"}));
    EXPECT_EQ(ids(View::archived), (std::vector<std::string>{"archived-hidden"}));
    EXPECT_EQ(ids(View::hidden), (std::vector<std::string>{"hidden"}));
    EXPECT_EQ(ids(View::trash), (std::vector<std::string>{"trashed"}));

    auto rows = reader.page(View::active, std::nullopt, std::nullopt, std::nullopt, 10);
    ASSERT_EQ(rows.size(), 2u);
    // Shows the defaults of a bare conversation: an empty primary session id where none is stored,
    // and a fixed title where no title source has text.
    EXPECT_EQ(rows[1], (ConversationListRow{.conversationID = "stale-state",
                                            .primarySessionID = "",
                                            .machineID = "m1",
                                            .agentID = "claude",
                                            .title = "会话",
                                            .lifecycle = "live",
                                            .lastActivityMs = 5}));
    auto counts = ConversationCounts::query(reader, View::active, std::nullopt, std::nullopt, 100);
    EXPECT_EQ(counts.runningByMachine.count("nowhere"), 0u);
}

TEST_F(ReaderFixture, RowsAreDecodedByThePositionsOfTheSelectList) {
    // Each value differs from its neighbours (the flags alternate), so a decoder a column off fails.
    conversation("full", 42, "m1", "ended", "failed", State{.hidden = 1, .needsUser = 1});
    database.execute(
        "UPDATE conversation SET primary_session_id = 'session', title_summary = 'Summary' WHERE "
        "conversation_id = 'full'");
    // State has no unread member, so the flag is set on the row afterwards.
    database.execute("UPDATE conversation_state SET unread = 1 WHERE conversation_id = 'full'");
    database.execute(
        "INSERT INTO conversation_preview (conversation_id, first_user_text, last_agent_text, updated_ms) "
        "VALUES ('full', 'first', 'last', 1)");
    auto rows = reader.page(View::hidden, std::nullopt, std::nullopt, std::nullopt, 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (ConversationListRow{.conversationID = "full",
                                            .primarySessionID = "session",
                                            .machineID = "m1",
                                            .agentID = "claude",
                                            .title = "Summary",
                                            .lifecycle = "ended",
                                            .lastActivityMs = 42,
                                            .lastTurnOutcome = "failed",
                                            .pendingApprovalCount = 1,
                                            .pinned = false,
                                            .unread = true,
                                            .archived = false,
                                            .hidden = true,
                                            .trashed = false,
                                            .previewFirst = "first",
                                            .previewLast = "last"}));
}

TEST_F(ReaderFixture, FiltersTitlesAndLimits) {
    conversation("a", 10, "m1", "live", "running");
    conversation("b", 9, "m2", "ended", "failed");
    conversation("c", 8, "m1", "live", std::nullopt, State{.needsUser = 1});
    // An empty user title must not win: the reader skips '' and takes the native title "Build".
    database.execute(
        "UPDATE conversation SET title_user = '', title_native = 'Build' WHERE conversation_id = 'a'");
    // Passes an empty string as the third argument on each call, which must filter nothing, just
    // as an empty machine does.
    auto only = [&](std::optional<std::string> machine, std::optional<ConversationListStatus> status) {
        std::vector<std::string> out;
        for (const auto& row : reader.page(View::active, machine, std::string(), status, 50))
            out.push_back(row.conversationID);
        return out;
    };
    EXPECT_EQ(only("", std::nullopt), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(only("m1", std::nullopt), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(only(std::nullopt, ConversationListStatus::running), (std::vector<std::string>{"a"}));
    EXPECT_EQ(only(std::nullopt, ConversationListStatus::needsYou), (std::vector<std::string>{"c"}));
    // The statuses overlap: b has ended and its last turn failed, so it answers to both done and
    // failed.
    EXPECT_EQ(only(std::nullopt, ConversationListStatus::done), (std::vector<std::string>{"b"}));
    EXPECT_EQ(only(std::nullopt, ConversationListStatus::failed), (std::vector<std::string>{"b"}));
    EXPECT_EQ(reader.page(View::active, std::nullopt, std::nullopt, std::nullopt, 5)[0].title, "Build");
    // A page limit of 0 is raised to 1. Limits are clamped at the top as well: the paging test
    // asks for 1'000 and gets 500.
    EXPECT_EQ(reader.page(View::active, std::nullopt, std::nullopt, std::nullopt, 0).size(), 1u);
    EXPECT_EQ(conversationListStatus("needs_you"), ConversationListStatus::needsYou);
    // Status names are matched exactly, case included; an unknown name gives nullopt.
    EXPECT_EQ(conversationListStatus("Needs_You"), std::nullopt);
    EXPECT_EQ(conversationListView("trash"), View::trash);
}

TEST_F(ReaderFixture, KeysetPagesWalkEveryRowOnce) {
    // One transaction spares a commit for each of the 1'200 conversations.
    database.transaction([&](db::KXDB&) {
        for (int i = 0; i < 1'200; ++i) {
            char id[16];
            // Padding to four digits makes text order equal number order, which the id comparison
            // below relies on; without it "c10" would sort before "c2".
            std::snprintf(id, sizeof id, "c%04d", i);
            // Integer division gives c0000 and c0001 the time 1'000, c0002 and c0003 the time 999,
            // down to 401 for the last pair.
            conversation(id, 1'000 - i / 2); // pairs share their activity time
        }
    });
    // Equal times come in id order, and a cursor on the first of a pair starts the next page at the
    // second.
    auto first = reader.page(View::active, std::nullopt, std::nullopt, std::nullopt, 1);
    ASSERT_EQ(first[0].conversationID, "c0000");
    // The cursor needs the id as well as the time. By time alone, the next page would either
    // repeat c0000 or skip c0001, since both are at 1'000.
    auto next = reader.page(View::active, std::nullopt, std::nullopt, std::nullopt, 1,
                            ConversationListCursor{first[0].lastActivityMs, first[0].conversationID});
    EXPECT_EQ(next[0].conversationID, "c0001");
    EXPECT_EQ(reader.page(View::active, std::nullopt, std::nullopt, std::nullopt, 1'000).size(), 500u);

    // Asks for pages of 800, above the 500 that a single page returns. A page shorter than
    // requested must therefore not be taken for the end, or the walk would stop before 1'200.
    auto everything = reader.all(View::active, std::nullopt, std::nullopt, std::nullopt, 800, 100'000);
    ASSERT_EQ(everything.size(), 1'200u);
    // Strictly rising ids rule out repeats, and together with the size they show that no row was
    // skipped.
    for (std::size_t i = 1; i < everything.size(); ++i)
        EXPECT_LT(everything[i - 1].conversationID, everything[i].conversationID);
    // The last argument limits the total, not the page: 450 cuts into the third page of 200. Here
    // 0 really means no rows, unlike the limit of a single page.
    EXPECT_EQ(reader.all(View::active, std::nullopt, std::nullopt, std::nullopt, 200, 450).size(), 450u);
    EXPECT_TRUE(reader.all(View::active, std::nullopt, std::nullopt, std::nullopt, 200, 0).empty());

    // Looks for the index name in any line of the query plan, so a change to the query's order or
    // filters that stops SQLite from using it fails here.
    bool namesIndex = false;
    for (const auto& line : reader.explainPageQuery(View::active, 200))
        namesIndex = namesIndex || line.find("conversation_activity") != std::string::npos;
    EXPECT_TRUE(namesIndex);
}

TEST_F(ReaderFixture, CountsApplyTheRunningCutoffAndKeepZeroMachines) {
    // With now at 10'000'000, the cutoff is 1'800'000 ms (30 minutes). This row is 1'799'999 ms
    // old and counts as running; the next is exactly 1'800'000 ms old and does not. An activity
    // time of 0 means unknown and is still counted, which makes 2.
    conversation("fresh", 8'200'001, "m1", "live", "running", State{.needsUser = 1});
    conversation("stale", 8'200'000, "m1", "live", "running");
    conversation("unknown-time", 0, "m1", "live", "running");
    // An ended conversation adds nothing, even with a running outcome and needs_user set, but its
    // machine m2 must still appear with zeros.
    conversation("ended", 5, "m2", "ended", "running", State{.needsUser = 1});
    auto counts = ConversationCounts::query(reader, View::active, std::nullopt, std::nullopt, 10'000'000);
    EXPECT_EQ(counts, (ConversationCounts{.needsYou = 1,
                                          .running = 2,
                                          .pendingApprovalsTotal = 1,
                                          .needsYouByMachine = {{"m1", 1}, {"m2", 0}},
                                          .runningByMachine = {{"m1", 2}, {"m2", 0}},
                                          .pendingApprovalsByMachine = {{"m1", 1}, {"m2", 0}}}));
    // liveCounts carries the same numbers under other names: needsYou becomes waiting, and the
    // zero entries for m2 survive.
    EXPECT_EQ(counts.liveCounts(),
              (kit::LiveListCounts{.waiting = 1,
                                   .running = 2,
                                   .waitingByMachine = {{"m1", 1}, {"m2", 0}},
                                   .runningByMachine = {{"m1", 2}, {"m2", 0}},
                                   .pendingApprovals = 1,
                                   .pendingApprovalsByMachine = {{"m1", 1}, {"m2", 0}}}));
    EXPECT_EQ(ConversationCounts::query(reader, View::active, "m2", std::nullopt, 10'000'000).running, 0);
}
