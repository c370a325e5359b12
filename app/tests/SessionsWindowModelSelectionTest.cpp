// Selection and detail loading over the fakes: repeated and empty selections, two selections whose
// reads finish in either order, the unchanged-files shortcut, chains, failures and their texts.

#include "app/tests/SessionWindowModelTestSupport.hpp"

#include <sys/stat.h>
#include <sys/time.h>

namespace zentrova::app::sessionwindow {
namespace {

using namespace std::chrono_literals;

struct SelectionTest : SessionWindowFixture {
    // Uses the id for the file as well, so a row can be told apart by both its id and the text it
    // shows.
    SessionItem localRow(const std::string& id, const std::string& text) {
        SessionItem item = row(id);
        item.transcript = file(id, transcriptSaying(text));
        return item;
    }
    // Gives the last message of the transcript on display. Any other detail state, or a transcript
    // without messages, yields nullopt, so a comparison with a text fails cleanly instead of
    // reading a missing message.
    std::optional<std::string> shownText() const {
        const auto* transcript = std::get_if<SessionWindowTranscript>(&model->detail().value);
        if (!transcript || transcript->messages.empty())
            return std::nullopt;
        return transcript->messages.back().text;
    }
    // Sets access and modification time to a given second. Explicit times make a change certain,
    // where two quick writes could end up with the same timestamp.
    static void touch(const std::filesystem::path& path, std::int64_t seconds) {
        const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimes(path.c_str(), times), 0);
    }
};

TEST_F(SelectionTest, TheSameIdTwiceChangesNothing) {
    build();
    provider->setItems({localRow("a", "one")});
    refreshNow();
    // The refresh has already selected and loaded the only row, so the select below repeats the
    // current id. An unchanged ticket and read count show that no new load was started.
    const std::string ticket = model->selectionTicket();
    const std::size_t reads = reader->reads.requests.size();
    select("a");
    EXPECT_EQ(model->selectionTicket(), ticket);
    EXPECT_EQ(reader->reads.requests.size(), reads);
    EXPECT_EQ(shownText(), "one");
}

TEST_F(SelectionTest, TwoQuickSelectionsShowOnlyTheSecondWhateverOrderTheReadsFinish) {
    interval.reset();
    for (const bool firstFinishesFirst : {true, false}) {
        SCOPED_TRACE(firstFinishesFirst ? "first read ends first" : "second read ends first");
        build();
        provider->setItems({localRow("a", "from a"), localRow("b", "from b")});
        refreshNow();
        ASSERT_EQ(model->selectedID(), "a");
        // Holding starts only now, so the first load of "a" has run through and the two reads
        // below are the only ones waiting.
        reader->reads.hold = true;
        // "a" is already selected and choosing it again would do nothing, so the pair has to begin
        // with "b". The waiting reads are then b at index 0 and a at index 1.
        select("b");
        select("a");
        ASSERT_EQ(reader->reads.waiting(), 2u);
        const SessionWindowTranscript fromB = transcriptSaying("from b");
        const SessionWindowTranscript fromA = transcriptSaying("from a");
        if (firstFinishesFirst) {
            // Indexes count the reads still waiting: once b's read is released, a's moves from 1
            // to 0, which is why both calls here pass 0.
            reader->reads.release(fromB, 0);
            pump();
            EXPECT_EQ(model->detail(), SessionDetailState::loading())
                << "the first selection's read is stale";
            reader->reads.release(fromA, 0);
        } else {
            // Releasing index 1 first finishes the current selection's read; b's stays at 0 and
            // ends last, when it must not replace the text already shown.
            reader->reads.release(fromA, 1);
            pump();
            EXPECT_EQ(shownText(), "from a");
            reader->reads.release(fromB, 0);
        }
        pump();
        EXPECT_EQ(shownText(), "from a");
        // The reader is used again in the next round, whose first load would otherwise be held as
        // well.
        reader->reads.hold = false;
        model.reset();
        pump();
    }
}

TEST_F(SelectionTest, AnUnlistedSelectionShowsLoadingWhileTheListHasItems) {
    build();
    provider->setItems({localRow("a", "one")});
    refreshNow();
    // Checked first, so that the missing detail below is the result of the selection and not of a
    // load that never finished.
    ASSERT_TRUE(model->loadedDetail());
    select("not listed");
    EXPECT_EQ(model->detail(), SessionDetailState::loading());
    EXPECT_FALSE(model->loadedDetail());
}

TEST_F(SelectionTest, UnchangedFilesAreNotReadAgainAndATouchedMemberRereadsTheChain) {
    build();
    SessionItem daemon = row("daemon:s", SessionSource::daemon);
    // The two rows share the agent and the transcript's session id, and they are expected to be
    // listed as one item with a single chain member.
    daemon.agentId = "claude";
    daemon.transcript = file("d", transcriptSaying("daemon part"));
    daemon.transcript->sessionId = "shared";
    daemon.createdAt = daemon.lastActivity;
    SessionItem terminal = row("term:x");
    terminal.agentId = "claude";
    terminal.transcript = file("t", transcriptSaying("terminal part"));
    terminal.transcript->sessionId = "shared";
    // The terminal part begins an hour before the daemon part, so the two have a definite order in
    // time.
    terminal.createdAt = terminal.lastActivity - 1h;
    // Both files start from the same fixed time, which leaves the later touch as the only
    // difference between reloads.
    touch(daemon.transcript->url, 1'800'000'000);
    touch(terminal.transcript->url, 1'800'000'000);
    provider->setItems({terminal, daemon});
    refreshNow();
    ASSERT_EQ(model->items().size(), 1u);
    ASSERT_EQ(model->items().front().chainMembers.size(), 1u);
    const std::size_t afterFirst = reader->reads.requests.size();
    ASSERT_EQ(afterFirst, 2u) << "both members read for the merged transcript";
    refreshNow();
    EXPECT_EQ(reader->reads.requests.size(), afterFirst)
        << "a periodic reload with unchanged files reads nothing";
    // Only the modification time moves; the content stays the same. The count goes from 2 to 4,
    // because the untouched daemon file is read again too.
    touch(terminal.transcript->url, 1'900'000'000);
    refreshNow();
    EXPECT_EQ(reader->reads.requests.size(), afterFirst + 2) << "one touched member re-reads the whole chain";
}

TEST_F(SelectionTest, FailureTextsDependOnTheCacheGate) {
    // The state matters only when there is a gate; nullopt then means that the gate has no entry
    // for the session.
    struct Case {
        const char* name;
        bool gate;
        std::optional<store::DetailCacheState> state;
        bool offlineText;
    };
    const std::vector<Case> cases = {
        {"no gate", false, std::nullopt, false},
        {"gate knows nothing", true, std::nullopt, true},
        {"gate says none", true, store::DetailCacheState::none, true},
        {"gate says full", true, store::DetailCacheState::full, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The gate has to be in place before build(), so each case sets it anew or clears it.
        detailCache = c.gate ? std::make_shared<testing::FakeDetailCacheGate>() : nullptr;
        if (c.gate && c.state)
            detailCache->states["a"] = c.state;
        build();
        SessionItem item = localRow("a", "unused");
        // The file itself is valid; the reader is told to fail for this path, so every case meets
        // the same read error.
        reader->failing = {item.transcript->url};
        provider->setItems({item});
        refreshNow();
        // The offline text needs a gate that does not report the session as full. With no gate at
        // all, or with "full", the same error counts as a plain read failure.
        if (c.offlineText)
            EXPECT_EQ(model->detail(), SessionDetailState::unavailable(tr("未加载，联网后加载")));
        else
            EXPECT_EQ(model->detail(), SessionDetailState::failed(tr("对话内容读取失败")));
        // The fake reader outlives the model, so the failure is cleared before the next case.
        reader->failing.clear();
        model.reset();
        pump();
    }
}

TEST_F(SelectionTest, OneFailingMemberFailsTheWholeChain) {
    build();
    SessionItem daemon = row("daemon:s", SessionSource::daemon);
    daemon.agentId = "claude";
    daemon.transcript = file("daemon-copy", transcriptSaying("daemon part"));
    daemon.transcript->sessionId = "shared";
    daemon.createdAt = daemon.lastActivity;
    SessionItem terminal = row("term:x");
    terminal.agentId = "claude";
    terminal.transcript = file("terminal-copy", transcriptSaying("terminal part"));
    terminal.transcript->sessionId = "shared";
    terminal.createdAt = terminal.lastActivity - 1h;
    provider->setItems({terminal, daemon});
    // Only the daemon's file fails. The failure is set before the refresh so that the very first
    // load of the chain meets it.
    reader->failing = {daemon.transcript->url};
    refreshNow();
    ASSERT_EQ(model->items().size(), 1u);
    ASSERT_EQ(model->items().front().chainMembers.size(), 1u);
    EXPECT_EQ(model->detail(), SessionDetailState::failed(tr("对话内容读取失败")))
        << "the terminal member read fine, but nothing partial is shown";

    reader->failing.clear();
    // The files have not changed since the failure, so the retry is requested explicitly instead
    // of through another refresh.
    run([this] { return model->retryDetail(); });
    const auto* merged = std::get_if<SessionWindowTranscript>(&model->detail().value);
    // Stops the test if the detail is not a transcript, since the pointer is dereferenced next.
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->messages.size(), 2u) << "both members merged";
}

TEST_F(SelectionTest, AnEmptyLocalFileShowsAnEmptyTranscriptForTerminalRows) {
    build();
    SessionItem item = row("t");
    // The file exists but holds no messages, which must count as loaded and not as unavailable or
    // failed.
    item.transcript = file("t", SessionWindowTranscript{});
    provider->setItems({item});
    refreshNow();
    EXPECT_EQ(model->detail(), SessionDetailState::loaded(SessionWindowTranscript{}));
    ASSERT_TRUE(model->loadedDetail());
    EXPECT_EQ(model->loadedDetail()->id, "t");
}

// The text depends on the row's source alone here: three sources share the wording about this
// computer lacking the content, and daemon rows get only the hint to use the phone.
TEST_F(SelectionTest, UnavailableTextsBySource) {
    for (const auto source : {SessionSource::terminal, SessionSource::codex, SessionSource::dsh})
        EXPECT_EQ(SessionsWindowModel::unavailableText(row("x", source)),
                  tr("本机没有该会话的对话内容，请在手机上查看完整对话。"));
    EXPECT_EQ(SessionsWindowModel::unavailableText(row("x", SessionSource::daemon)),
              tr("请在手机上查看完整对话。"));
}

} // namespace
} // namespace zentrova::app::sessionwindow
