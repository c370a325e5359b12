// Trash and restore through a migrated database, the reopen command and its decision, the process
// scan that never holds up the main queue, and continue-on-phone.

#include "app/tests/SessionWindowModelTestSupport.hpp"
#include "platform/Log.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/runtime/Runtime.hpp"
#include "store/tests/StoreDatabase.hpp"

#include <cstdio>
#include <future>

namespace zentrova::app::sessionwindow {
namespace {

using namespace std::chrono_literals;

struct TrashTest : SessionWindowFixture {
    store::fixtures::StoreDatabase store;
    // Set before a test calls build(); store keeps ownership of the connection, hence the empty
    // deleter.
    TrashTest() {
        database = std::shared_ptr<db::KXDB>(&store.db, [](db::KXDB*) {});
    }
};

// moveToTrash() gets an item that carries just the session id; the session and alias rows tie it
// to conv-1, which the trash row then names as its conversation.
TEST_F(TrashTest, TrashAndRestoreGoThroughTheStore) {
    store.conversation("conv-1", "m1", "claude", "sess-1");
    store.session("sess-1", "conv-1");
    store.db.execute("UPDATE session SET active = 0 WHERE conversation_id = 'conv-1'");
    store.db.execute(
        "INSERT INTO conversation_alias (kind, value, conversation_id, source, created_ms) VALUES "
        "('session', 'sess-1', 'conv-1', 'mac_mirror', 1)");
    clock.setWallTime(std::chrono::system_clock::now());
    build();
    run([this] { return model->moveToTrash(row("sess-1")); });
    // The store stamps the trash with the real clock; a minute later the row counts seven whole days.
    clock.setWallTime(std::chrono::system_clock::now() + 1min);
    // With the clock one minute past the stamp, 6 days 23 h 59 min are left and round up to 7. A
    // clock a little behind the stamp would leave more than seven days and count 8.
    run([this] { return model->refreshTrashRows(); });
    ASSERT_EQ(model->trashRows().size(), 1u);
    const TrashRow trashed = model->trashRows()[0];
    EXPECT_EQ(trashed.id, "sess-1");
    EXPECT_EQ(trashed.conversationID, "conv-1");
    EXPECT_EQ(trashed.remainingDays, 7) << "a fresh trash row has the whole week left";

    run([this] { return model->restoreTrash(model->trashRows()[0]); });
    EXPECT_TRUE(model->trashRows().empty());

    run([this] { return model->moveToTrash(row("sess-1")); });
    run([this] { return model->emptyTrash(); });
    EXPECT_TRUE(model->trashRows().empty());
    // Emptying does not delete the conversation row: it stays in the table as a tombstone.
    EXPECT_EQ(store.count("SELECT count(*) FROM conversation WHERE lifecycle = 'tombstone'"), 1);
}

TEST_F(TrashTest, AnUnknownSessionIsNotTrashedAndNotRefreshed) {
    build();
    run([this] { return model->moveToTrash(row("nobody")); });
    EXPECT_EQ(model->sendFeedback(), tr("这台电脑的本地库里没有该会话，无法移到回收站"));
    EXPECT_TRUE(provider->lists.requests.empty());
    database.reset();
    run([this] { return model->emptyTrash(); });
    EXPECT_TRUE(provider->lists.requests.empty()) << "without a database nothing happens";
}

using TerminalTest = SessionWindowFixture;

TEST_F(TerminalTest, TheReopenCommandQuotesTheFolderForTheShell) {
    SessionItem item = row("t");
    const std::string session = "0f8fad5b-d9cb-469f-a165-70867728950e";
    item.transcript = SessionTranscriptRef{SessionTranscriptKind::claude, "/x.jsonl", session};
    const std::string folder = "/tmp/it's a \"dir\" $HOME";
    item.project = folder;
    const std::optional<std::string> command = SessionsWindowModel::openInTerminalCommand(item);
    ASSERT_TRUE(command);
    const std::string resume = *TerminalAgent::claude().resumeCommand(session);
    // Inside single quotes the shell leaves spaces, double quotes and $HOME alone. A single quote
    // cannot be escaped there, so it becomes '\'': close the string, add an escaped quote, open it
    // again.
    EXPECT_EQ(*command, "cd '/tmp/it'\\''s a \"dir\" $HOME' && " + resume);

    // The shell sees the folder unchanged.
    const std::filesystem::path script = dir / "probe.sh";
    // Cuts the quoted folder out of the command: the 3 skips "cd ", and the length stops before "
    // && ". printf %s adds no newline, so the output can be compared byte for byte.
    std::ofstream(script) << "printf %s " << command->substr(3, command->find(" && ") - 3) << "\n";
    FILE* shell = ::popen(("/bin/sh " + script.string()).c_str(), "r");
    ASSERT_NE(shell, nullptr);
    char buffer[256] = {};
    // One fread is enough, as it goes on until the count is reached or the shell closes the pipe;
    // the folder is far shorter than the 255 bytes asked for.
    const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, shell);
    ::pclose(shell);
    EXPECT_EQ(std::string(buffer, got), folder);

    item.project.clear();
    EXPECT_EQ(SessionsWindowModel::openInTerminalCommand(item), resume);
    item.transcript.reset();
    EXPECT_FALSE(SessionsWindowModel::openInTerminalCommand(item)) << "no session id";
}

TEST_F(TerminalTest, TheReopenDecisionFollowsTheScan) {
    const std::string session = "0f8fad5b-d9cb-469f-a165-70867728950e";
    struct Case {
        const char* name;
        ResumeScan scan;
        bool opens;
        std::optional<std::string> feedback;
    };
    // The terminal opens only when the scan gave a list and no entry holds the session id, whether
    // as a separate word or after an equals sign. A scan without a list also blocks it, because a
    // running copy of the session cannot be ruled out.
    const std::vector<Case> cases = {
        {"clean", {std::vector<std::string>{"zsh", "vim notes", "bash -l"}, ""}, true, std::nullopt},
        {"a word",
         {std::vector<std::string>{"zsh", "node agent " + session, "bash"}, ""},
         false,
         tr("这个会话已经在终端里运行，没有再开一个窗口。请切换到那个终端窗口。")},
        {"=id",
         {std::vector<std::string>{"zsh", "agent --session=" + session, "bash"}, ""},
         false,
         tr("这个会话已经在终端里运行，没有再开一个窗口。请切换到那个终端窗口。")},
        {"--resume id",
         {std::vector<std::string>{"zsh", "claude --resume " + session, "bash"}, ""},
         false,
         tr("这个会话已经在终端里运行，没有再开一个窗口。请切换到那个终端窗口。")},
        {"ps failed",
         {std::nullopt, "ps-failed"},
         false,
         tr("暂时查不清这个会话是否已在运行，没有打开终端。请稍后再试。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResumeScan scan = c.scan;
        resumeScan = [scan]() -> platform::Async<ResumeScan> { co_return scan; };
        opener->opened.clear();
        build();
        SessionItem item = row("t");
        item.transcript = file("t", transcriptSaying("x"));
        item.transcript->sessionId = session;
        provider->setItems({item});
        refreshNow();
        run([this] { return model->performOpenSelectedInTerminal(); });
        EXPECT_EQ(opener->opened.size(), c.opens ? 1u : 0u);
        EXPECT_EQ(model->sendFeedback(), c.feedback);
        // Drops the model and lets its queued work run before the next case swaps the stub and
        // builds anew.
        model.reset();
        pump();
    }
    resumeScan = []() -> platform::Async<ResumeScan> {
        co_return ResumeScan{std::vector<std::string>{"a", "b", "c"}, ""};
    };
    // This scan finds no match, so the failure comes from the opener; the user gets a general
    // text, not the opener's own message.
    opener->failure = "no terminal";
    build();
    SessionItem item = row("t");
    item.transcript = file("t", transcriptSaying("x"));
    item.transcript->sessionId = session;
    provider->setItems({item});
    refreshNow();
    run([this] { return model->performOpenSelectedInTerminal(); });
    EXPECT_EQ(model->sendFeedback(), tr("无法打开终端"));
}

/// A process table whose read blocks until the test lets it go.
struct StalledTable final : platform::ProcessListing {
    std::shared_ptr<std::promise<void>> gate = std::make_shared<std::promise<void>>();
    // Initialised from gate, so it must be declared after it. A shared future lets several reads
    // wait on the one gate.
    std::shared_future<void> opened = gate->get_future().share();
    std::vector<platform::ProcessEntry> snapshot() const override {
        // This blocks the calling thread itself instead of suspending a coroutine, so a scan that
        // read the table on the main queue would stop that queue.
        opened.wait();
        return {};
    }
    std::optional<std::string> workingDirectory(std::int32_t) const override { return std::nullopt; }
    std::optional<std::vector<std::string>> environment(std::int32_t) const override { return std::nullopt; }
};

TEST_F(TerminalTest, AStalledProcessTableLeavesTheMainQueueFreeAndCountsAsUnreadable) {
    auto table = std::make_shared<StalledTable>();
    std::optional<ResumeScan> scan;
    platform::Runtime::spawn(queue.executor(), [&]() -> platform::Async<void> {
        scan = co_await SessionsWindowModel::defaultResumeScan(table, sleeper, platform::Runtime::pool(), 5s);
    });
    bool ticked = false;
    queue.post([&] { ticked = true; });
    pump();
    EXPECT_TRUE(ticked) << "the main queue runs while the table read blocks";
    EXPECT_FALSE(scan);
    // Virtual time reaches the 5 s limit while the read is still blocked, so the result is the
    // timeout's. It carries the same ps-failed that makes the reopen decision refuse.
    sleeper.advance(5s);
    ASSERT_TRUE(queue.runUntil([&] { return scan.has_value(); }, 10s));
    EXPECT_EQ(scan->unavailable, "ps-failed");
    EXPECT_FALSE(scan->listed);
    // Released only after the checks, since an earlier release would let the read finish first;
    // without it the blocked thread would go on waiting.
    table->gate->set_value();
}

// Uses the real process table, the system sleeper and the default time limit, so it needs at least
// three processes visible to the test.
TEST_F(TerminalTest, TheDefaultScanListsTheRealProcessTable) {
    std::optional<ResumeScan> scan;
    platform::Runtime::spawn(queue.executor(), [&]() -> platform::Async<void> {
        scan = co_await SessionsWindowModel::defaultResumeScan(
            std::make_shared<platform::SystemProcessTable>(), platform::SystemSleeper::shared(),
            platform::Runtime::pool());
    });
    ASSERT_TRUE(queue.runUntil([&] { return scan.has_value(); }, 10s));
    ASSERT_TRUE(scan->listed);
    EXPECT_GE(scan->listed->size(), 3u);
}

using PhoneTest = SessionWindowFixture;

TEST_F(PhoneTest, NoticesByResult) {
    struct Case {
        SessionPhoneContinueResult result;
        std::string notice;
    };
    const std::vector<Case> cases = {
        {SessionPhoneContinueResult::delivered, tr("已推送到手机，点按通知即可继续这个会话")},
        {SessionPhoneContinueResult::suppressed,
         tr("手机的通知设置（或免打扰时段）拦截了这条提醒，请在手机上直接打开该会话")},
        {SessionPhoneContinueResult::notPaired, tr("这台电脑还未配对账号，无法推送到手机")},
        {SessionPhoneContinueResult::failed, tr("推送失败，请检查网络后重试")},
    };
    SessionItem relayed = row("r", SessionSource::daemon);
    relayed.peltoSessionId = "relay-1";
    for (const Case& c : cases) {
        build();
        provider->setItems({relayed});
        refreshNow();
        phone->pushes.answer = c.result;
        model->continueOnPhone();
        pump();
        EXPECT_EQ(model->phoneContinueNotice(), c.notice);
        model.reset();
        pump();
    }
}

TEST_F(PhoneTest, ADoublePressSendsOnePushAndASelectionChangeLeavesNoNotice) {
    build();
    SessionItem relayed = row("r", SessionSource::daemon);
    relayed.peltoSessionId = "relay-1";
    provider->setItems({relayed, row("plain")});
    refreshNow();
    select("r");
    // Holding the answer keeps the first push in flight, so the second press meets a busy model
    // and is dropped.
    phone->pushes.hold = true;
    model->continueOnPhone();
    model->continueOnPhone();
    pump();
    EXPECT_EQ(phone->pushes.requests, (std::vector<std::string>{"relay-1"}));
    EXPECT_TRUE(model->isNotifyingPhone());
    // The selection moves while the push is out. Its late success then belongs to an item no
    // longer selected: the notice is withheld, but the busy flag is still cleared.
    select("plain");
    phone->pushes.release(SessionPhoneContinueResult::delivered);
    pump();
    EXPECT_FALSE(model->phoneContinueNotice());
    EXPECT_FALSE(model->isNotifyingPhone());

    model->continueOnPhone();
    pump();
    EXPECT_EQ(phone->pushes.requests.size(), 1u) << "an item without a relay session id sends nothing";
}

} // namespace
} // namespace zentrova::app::sessionwindow
